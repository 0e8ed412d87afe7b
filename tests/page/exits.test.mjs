// Exits attached to an entry, on the page: the orders table lists a
// bracket's children under their entry, named as its stop and target, and a
// stop this window holds as a row of its own kind with its Cancel; the order
// bar's exit fields and a binding's offsets go out with the entry.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected } from './harness.mjs';
import { snapshot, order, quote } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const at = (time) => `2024-03-01T${time}Z`;

/** Per row of the orders table: its key, its first three cells, and what it is linked under. */
function orderRows(screen) {
  return screen.page.$$eval('#orders-body tr', (trs) => trs.map((tr) => ({
    key: tr.dataset.key,
    cells: [...tr.cells].slice(0, 3).map((td) => td.textContent),
    parent: tr.dataset.parent ?? null,
  })));
}

const bracket = (parentTime) => [
  // The children come first in the list; the table still puts them under their entry.
  order('41', { side: 'SELL', limitPrice: 195, parentId: '40', status: 'PENDING', issueTime: at('14:00:01') }),
  order('42', { side: 'SELL', type: 'STOP', stopPrice: 180, parentId: '40', status: 'PENDING',
    issueTime: at('14:00:02') }),
  order('40', { limitPrice: 185, issueTime: at(parentTime) }),
  order('NEWER', { issueTime: at('14:05:00') }),
  order('OLDER', { issueTime: at('13:00:00') }),
];

test('a bracket\'s children are listed under their entry, as its target and its stop, and move with it', async () => {
  const screen = await openConnected(env, snapshot({ orders: bracket('14:00:00') }));
  assert.deepEqual((await orderRows(screen)).map((r) => r.key), ['NEWER', '40', '41', '42', 'OLDER']);
  const rows = await orderRows(screen);
  assert.deepEqual(rows[2], { key: '41', cells: ['AAPL', 'SELL', '\u21b3 target'], parent: '40' });
  assert.deepEqual(rows[3], { key: '42', cells: ['AAPL', 'SELL', '\u21b3 stop'], parent: '40' });
  assert.equal(await screen.page.getAttribute('#orders-body tr[data-key="42"] td:nth-child(3)', 'title'),
    'stop of #40 (STOP)');
  // A stop shows its trigger in the price column.
  assert.equal(await screen.text('#orders-body tr[data-key="42"] td:nth-child(5)'), '180.00');
  assert.equal(await screen.text('#orders-body tr[data-key="40"] td:nth-child(3)'), 'LIMIT');

  // The entry fills later than NEWER: it moves to the top with its children.
  await screen.emit('state-update', { state: snapshot({ orders: [
    order('40', { limitPrice: 185, status: 'FILLED', filledQuantity: 100, averagePrice: 185,
      transactionTime: at('14:10:00') }),
  ] }) });
  assert.deepEqual((await orderRows(screen)).map((r) => r.key), ['40', '41', '42', 'NEWER', 'OLDER']);
  await screen.close();
});

const heldStop = (fields = {}) => ({
  id: 'hs-1', account: 'ACC-1', symbol: 'AAPL', side: 'SELL', quantity: 10, stopPrice: 191.2, targetPrice: null,
  stopOffset: 0.5, targetOffset: null, phase: 'armed', entryChainId: 'E1', text: 'stop 191.20 held by this window',
  ...fields,
});

test('a stop this window holds is a row of its own kind under its entry, cancelled from that row', async () => {
  const screen = await openConnected(env, snapshot({ orders: [
    order('E1', { status: 'FILLED', filledQuantity: 10, averagePrice: 191.7, transactionTime: at('14:20:00') }),
    order('LATER', { issueTime: at('14:30:00') }),
  ] }));
  await screen.emit('held-stops', { stops: [
    heldStop(),
    heldStop({ id: 'hs-2', account: 'ACC-2', text: 'stop 10.00 held by this window' }),
  ] });
  const cells = await screen.page.$$eval('#orders-body tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(cells.map((c) => c[0]), ['AAPL', 'AAPL', 'AAPL'], 'the other account\'s stop is not listed');
  assert.deepEqual(cells[2], ['AAPL', 'SELL', 'stop 191.20 held by this window', 'Cancel']);
  assert.deepEqual((await orderRows(screen)).map((r) => r.key), ['LATER', 'E1', 'held:hs-1']);
  assert.equal(await screen.hasClass('#orders-body tr[data-key="held:hs-1"]', 'held-stop'), true);

  await screen.click('#orders-body tr[data-key="held:hs-1"] button');
  assert.deepEqual(screen.calls('cancel_held_stop'), [{ id: 'hs-1' }]);
  await screen.emit('held-stops', { stops: [] });
  assert.deepEqual((await orderRows(screen)).map((r) => r.key), ['LATER', 'E1']);
  await screen.close();
});

const AAPL = { prices: { AAPL: quote('AAPL', 186.11, 186.14, 186.12) } };

async function send(screen, { type, price = '', stop = '', target = '' }) {
  await screen.page.fill('#ob-symbol', 'AAPL');
  await screen.page.selectOption('#ob-type', type);
  await screen.page.fill('#ob-qty', '10');
  if (type === 'LIMIT') await screen.page.fill('#ob-price', price);
  await screen.page.fill('#ob-stop-off', stop);
  await screen.page.fill('#ob-target-off', target);
  const before = screen.calls('place_order').length;
  await screen.click('#ob-send');
  await screen.waitForCall('place_order', before + 1);
  const { keyTime, keyAge, symbol, side, quantity, tif, ...rest } = screen.calls('place_order').at(-1);
  return rest;
}

test('the order bar\'s exit fields go with the entry; a market entry names the price it was priced from', async () => {
  const screen = await openConnected(env, snapshot(AAPL), { answers: { place_order: 'placed' } });
  assert.deepEqual(await send(screen, { type: 'LIMIT', price: '186', stop: '0.5' }),
    { orderType: 'LIMIT', price: 186, stopOffset: 0.5 });
  assert.deepEqual(await send(screen, { type: 'MARKET', stop: '0.25', target: '1.5' }),
    { orderType: 'MARKET', price: null, stopOffset: 0.25, targetOffset: 1.5, referencePrice: 186.14 });
  assert.deepEqual(await send(screen, { type: 'LIMIT', price: '186' }), { orderType: 'LIMIT', price: 186 },
    'empty fields attach nothing');
  await screen.close();
});

test('a binding\'s stop and target offsets go with its order', async () => {
  const bindings = [
    { key: 'Alt+A', action: 'market_buy', quantity: 5, price_offset: null, stop_offset: 0.3, target_offset: 0.6 },
    { key: 'Alt+S', action: 'limit_sell', quantity: 5, price_offset: null, stop_offset: 0.4 },
    { key: 'Alt+D', action: 'limit_buy', quantity: 5, price_offset: null },
  ];
  const screen = await openConnected(env, snapshot(AAPL), { answers: { get_hotkeys: bindings, place_order: 'placed' } });
  await screen.page.fill('#ob-symbol', 'AAPL');
  await screen.page.evaluate(() => document.activeElement.blur());
  const sent = [];
  for (const key of ['Alt+KeyA', 'Alt+KeyS', 'Alt+KeyD']) {
    await screen.press(key);
    const { keyTime, keyAge, symbol, quantity, tif, ...rest } = await screen.waitForCall('place_order', sent.length + 1);
    sent.push(rest);
  }
  assert.deepEqual(sent, [
    { side: 'BUY', orderType: 'MARKET', price: null, stopOffset: 0.3, targetOffset: 0.6, referencePrice: 186.14 },
    { side: 'SELL', orderType: 'LIMIT', price: 186.14, stopOffset: 0.4 },
    { side: 'BUY', orderType: 'LIMIT', price: 186.11 },
  ]);
  await screen.close();
});
