// Positions, the session's order history with its FIFO P&L, and the account
// description and selector.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected, fail } from './harness.mjs';
import { snapshot, position, order, quote, account } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

/** Cell texts of every body row of a table. */
function rows(screen, tableBody) {
  return screen.page.$$eval(`#${tableBody} tr`, (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
}

function column(screen, tableBody, index) {
  return screen.page.$$eval(`#${tableBody} tr`, (trs, i) => trs.map((tr) => tr.cells[i].textContent), index);
}

test('positions: symbol fallbacks, quantities, costs and the Close button', async () => {
  const screen = await openConnected(env, snapshot({
    positions: [
      position('AAPL', 200, { cost: 37000, costBasis: 185.5 }),
      position(null, -50, { positionKey: { instrumentId: '7', positionCode: 'TSLA.US' } }),
      position(null, 3, { positionKey: null }),
      position('FLAT', 0),
      position('NOQTY', null),
    ],
  }));
  assert.deepEqual(await rows(screen, 'positions-body'), [
    ['AAPL', '200.0', '37000.00', '185.50', '--', '--', 'Close'],
    ['TSLA.US', '-50.0', '--', '--', '--', '--', 'Close'],
    ['?', '3.0', '--', '--', '--', '--', 'Close'],
    ['FLAT', '0.0', '--', '--', '--', '--', ''],
    ['NOQTY', '0.0', '--', '--', '--', '--', ''],
  ]);
  assert.equal(await screen.text('#pos-count'), '5');
  assert.equal(await screen.isHidden('#positions-empty'), true);
  const qtyClasses = await screen.page.$$eval('#positions-body tr', (trs) => trs.map((tr) => tr.cells[1].className));
  assert.deepEqual(qtyClasses, ['num positive', 'num negative', 'num positive', 'num positive', 'num positive']);

  await screen.emit('state-update', { state: snapshot({ positions: [] }) });
  assert.equal(await screen.text('#pos-count'), '0');
  assert.equal(await screen.text('#positions-body'), '');
  assert.equal(await screen.isHidden('#positions-empty'), false);
  await screen.close();
});

test('Close prices the whole position 0.05 through the quote on the closing side', async (t) => {
  const screen = await openConnected(env, snapshot({
    positions: [position('LONG', 100), position('SHORT', -40), position('NOQ', 10)],
    prices: {
      LONG: quote('LONG', 10.0, 10.2, 10.1),
      SHORT: quote('SHORT', 20.0, 20.4, 20.2),
    },
  }));
  const cases = [
    { row: 0, symbol: 'LONG', price: 10.15 }, // SELL from the ask down
    { row: 1, symbol: 'SHORT', price: 20.05 }, // BUY from the bid up
    { row: 2, symbol: 'NOQ', price: null }, // no quote, no price
  ];
  for (const c of cases) {
    await t.test(c.symbol, async () => {
      const before = screen.calls('close_symbol_position').length;
      await screen.page.locator('#positions-body tr').nth(c.row).locator('.btn-close').click();
      await screen.waitForCall('close_symbol_position', before + 1);
      const { keyTime, keyAge, ...args } = screen.calls('close_symbol_position').at(-1);
      assert.ok(Number.isFinite(keyTime), 'the close carries the click\'s time stamp');
      assert.ok(Number.isFinite(keyAge), 'and the click\'s age');
      assert.deepEqual(args, { symbol: c.symbol, fraction: 1, price: c.price });
      assert.match(await screen.text('#ob-status'), new RegExp(`^Close sent ${c.symbol}`));
    });
  }
  screen.answers.close_symbol_position = fail('No position found for LONG');
  await screen.page.locator('#positions-body .btn-close').first().click();
  await screen.waitForCall('close_symbol_position', 4);
  assert.equal(await screen.text('#ob-status'), 'Error: No position found for LONG');
  await screen.close();
});

test('orders: history merge, newest first, final rows, Cancel only for live chained orders', async () => {
  const screen = await openConnected(env, snapshot({
    orders: [
      order('A', { status: 'WORKING', transactionTime: '2024-03-01T14:00:00Z', limitPrice: 10 }),
      order('B', { status: 'FILLED', transactionTime: '2024-03-01T14:05:00Z', averagePrice: 11.5, side: 'SELL' }),
      order(null, { orderId: 'ONLY-ID', status: 'WORKING', issueTime: '2024-03-01T14:02:00Z' }),
      order(null, { orderId: null, status: 'WORKING' }), // no key: skipped
      order('NOTIME', { status: 'WORKING', quantity: -25 }),
      order('T1', { status: 'WORKING', issueTime: '2024-03-01T13:00:00Z', instrument: 'FIRST' }),
      order('T2', { status: 'WORKING', issueTime: '2024-03-01T13:00:00Z', instrument: 'SECOND' }),
    ],
  }));
  assert.equal(await screen.text('#ord-count'), '6');
  assert.deepEqual(await rows(screen, 'orders-body'), [
    ['AAPL', 'SELL', 'LIMIT', '100.0', '--', '11.50', '--', 'FILLED', '2:05:00 PM', ''],
    ['AAPL', 'BUY', 'LIMIT', '100.0', '--', '--', '--', 'WORKING', '2:02:00 PM', ''],
    ['AAPL', 'BUY', 'LIMIT', '100.0', '10.00', '--', '--', 'WORKING', '2:00:00 PM', 'Cancel'],
    ['FIRST', 'BUY', 'LIMIT', '100.0', '--', '--', '--', 'WORKING', '1:00:00 PM', 'Cancel'],
    ['SECOND', 'BUY', 'LIMIT', '100.0', '--', '--', '--', 'WORKING', '1:00:00 PM', 'Cancel'],
    ['AAPL', 'BUY', 'LIMIT', '25.0', '--', '--', '--', 'WORKING', '--', 'Cancel'],
  ]);
  const rowClasses = await screen.page.$$eval('#orders-body tr', (trs) => trs.map((tr) => tr.className));
  assert.deepEqual(rowClasses, ['final', '', '', '', '', '']);
  const sideClasses = await screen.page.$$eval('#orders-body tr', (trs) => trs.map((tr) => tr.cells[1].className));
  assert.deepEqual(sideClasses, ['sell', 'buy', 'buy', 'buy', 'buy', 'buy']);

  // A new version of A moves it by its new time; an empty list keeps the history.
  await screen.emit('state-update', { state: snapshot({
    orders: [order('A', { status: 'CANCELLED', transactionTime: '2024-03-01T14:10:00Z' })],
  }) });
  await screen.emit('state-update', { state: snapshot({ orders: [] }) });
  assert.equal(await screen.text('#ord-count'), '6');
  const first = (await rows(screen, 'orders-body'))[0];
  assert.deepEqual(first, ['AAPL', 'BUY', 'LIMIT', '100.0', '--', '--', '--', 'CANCELLED', '2:10:00 PM', '']);
  await screen.close();
});

test('tables are rebuilt only when what they show changed', async () => {
  const base = {
    positions: [position('AAPL', 100, { cost: 1500 })],
    orders: [order('A', { status: 'WORKING', transactionTime: '2024-03-01T14:00:00Z' })],
  };
  const screen = await openConnected(env, snapshot({ ...base, prices: { AAPL: quote('AAPL', 15, 15.02, 15.01) } }));
  const firstRows = async () => ({
    pos: await screen.page.$('#positions-body tr'),
    ord: await screen.page.$('#orders-body tr'),
  });
  const attached = (handle) => handle.evaluate((tr) => tr.isConnected);
  const before = await firstRows();

  // New quotes, the same lists: the rows stay the very same elements.
  await screen.emit('state-update', { state: snapshot({ ...base, prices: { AAPL: quote('AAPL', 15.1, 15.12, 15.11) } }) });
  assert.equal(await attached(before.pos), true);
  assert.equal(await attached(before.ord), true);

  // A position's new figures are written into its own row; only the cells
  // that changed get new text, and the other table is not touched.
  const cellNodes = (tr) => tr.evaluate((row) => {
    window.__cells = [...row.cells].map((c) => c.firstChild);
  });
  await cellNodes(before.pos);
  const changed = { ...base, positions: [position('AAPL', 50, { cost: 750 })] };
  await screen.emit('state-update', { state: snapshot(changed) });
  assert.equal(await attached(before.pos), true);
  assert.equal(await attached(before.ord), true);
  assert.deepEqual(await column(screen, 'positions-body', 1), ['50.0']);
  assert.deepEqual(await before.pos.evaluate((row) => [...row.cells].map((c, i) => c.firstChild === window.__cells[i])),
    [true, false, false, true, true, true, true],
    'symbol, cost basis, Last, P&L and the Close button kept; quantity and cost rewritten');

  // Another symbol makes new rows.
  const other = { ...changed, positions: [position('MSFT', 5, { cost: 50 }), position('AAPL', 50, { cost: 750 })] };
  await screen.emit('state-update', { state: snapshot(other) });
  assert.equal(await attached(before.pos), false);
  assert.deepEqual(await column(screen, 'positions-body', 0), ['MSFT', 'AAPL']);
  await screen.emit('state-update', { state: snapshot(changed) });
  await screen.emit('state-update', { state: snapshot({
    ...changed, orders: [order('A', { status: 'CANCELED', transactionTime: '2024-03-01T14:01:00Z' })],
  }) });
  assert.equal(await attached(before.ord), false);
  assert.deepEqual(await column(screen, 'orders-body', 7), ['CANCELED']);

  // The disconnected screen empties both tables; the same lists after the
  // reconnection must fill them again.
  await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
  assert.deepEqual(await rows(screen, 'orders-body'), []);
  await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
  await screen.emit('state-update', { state: snapshot({
    ...changed, orders: [order('A', { status: 'CANCELED', transactionTime: '2024-03-01T14:01:00Z' })],
  }) });
  assert.deepEqual(await column(screen, 'positions-body', 1), ['50.0']);
  assert.deepEqual(await column(screen, 'orders-body', 7), ['CANCELED']);
  assert.equal(await screen.text('#ord-count'), '1');
  assert.deepEqual(screen.errors, []);
  await screen.close();
});

test('orders: missing fields show "?" and unreadable times "--"', async () => {
  const screen = await openConnected(env, snapshot({
    orders: [{ orderChainId: 42, transactionTime: 'not a time' }],
  }));
  assert.deepEqual(await rows(screen, 'orders-body'),
    [['?', '?', '?', '0.0', '--', '--', '--', '?', '--', 'Cancel']]);
  await screen.close();
});

test('Cancel sends the chain id and reports a failure', async () => {
  const screen = await openConnected(env, snapshot({ orders: [order('555', { status: 'WORKING' })] }));
  await screen.click('#orders-body .btn-cancel');
  assert.deepEqual(screen.calls('cancel_order'), [{ orderChainId: '555' }]);
  assert.equal(await screen.text('#ob-status'), '');
  screen.answers.cancel_order = fail('No account ID available');
  await screen.click('#orders-body .btn-cancel');
  assert.equal(await screen.text('#ob-status'), 'Cancel error: No account ID available');
  await screen.close();
});

const filled = (id, effect, side, qty, price, time, extra = {}) => order(id, {
  effect, side, filledQuantity: qty, averagePrice: price, status: 'FILLED', transactionTime: time, ...extra,
});

test('realised P&L of closing orders, first in first out', async (t) => {
  const cases = [
    {
      name: 'closing SELL 150 @ 12 against lots 100 @ 10 and 100 @ 11; the rest of the lot serves the next close',
      orders: [
        filled('o1', 'OPENING', 'BUY', 100, 10, '2024-03-01T14:00:00Z'),
        filled('o2', 'OPENING', 'BUY', 100, 11, '2024-03-01T14:01:00Z'),
        filled('c1', 'CLOSING', 'SELL', 150, 12, '2024-03-01T14:02:00Z'),
        filled('c2', 'CLOSING', 'SELL', 50, 10, '2024-03-01T14:03:00Z'),
      ],
      want: { c1: '+250.00', c2: '-50.00', o1: '--', o2: '--' },
    },
    {
      name: 'closing BUY covers a short',
      orders: [
        filled('s1', 'OPENING', 'SELL', -100, 10, '2024-03-01T14:00:00Z'),
        filled('b1', 'CLOSING', 'BUY', 100, 9, '2024-03-01T14:01:00Z'),
      ],
      want: { b1: '+100.00' },
    },
    {
      name: 'losing cover shows a negative value',
      orders: [
        filled('s1', 'OPENING', 'SELL', 10, 10, '2024-03-01T14:00:00Z'),
        filled('b1', 'CLOSING', 'BUY', 10, 10.5, '2024-03-01T14:01:00Z'),
      ],
      want: { b1: '-5.00' },
    },
    {
      name: 'closing order without an opening lot of its instrument',
      orders: [
        filled('o1', 'OPENING', 'BUY', 100, 10, '2024-03-01T14:00:00Z', { instrument: 'MSFT' }),
        filled('c1', 'CLOSING', 'SELL', 100, 12, '2024-03-01T14:01:00Z'),
      ],
      want: { c1: '--' },
    },
    {
      name: 'lots are collected before matching, so an opening fill timed after the close still counts',
      orders: [
        filled('c1', 'CLOSING', 'SELL', 100, 12, '2024-03-01T14:00:00Z'),
        filled('o1', 'OPENING', 'BUY', 100, 10, '2024-03-01T14:01:00Z'),
      ],
      want: { c1: '+200.00' },
    },
    {
      name: 'unfinished, unfilled or unpriced orders neither open lots nor close them',
      orders: [
        filled('o1', 'OPENING', 'BUY', 100, 10, '2024-03-01T14:00:00Z', { status: 'WORKING' }),
        filled('o2', 'OPENING', 'BUY', 0, 10, '2024-03-01T14:00:01Z'),
        filled('o3', 'OPENING', 'BUY', 100, null, '2024-03-01T14:00:02Z'),
        filled('o4', 'OPENING', 'BUY', 100, 10, '2024-03-01T14:00:03Z', { finalStatus: false }),
        filled('c1', 'CLOSING', 'SELL', 100, 12, '2024-03-01T14:01:00Z'),
        filled('c2', 'CLOSING', 'SELL', 100, 12, '2024-03-01T14:02:00Z', { status: 'PARTIAL' }),
      ],
      want: { c1: '--', c2: '--' },
    },
    {
      name: 'P&L is shown only for orders with a chain id',
      orders: [
        filled(null, 'OPENING', 'BUY', 100, 10, '2024-03-01T14:00:00Z', { orderId: 'x1' }),
        filled(null, 'CLOSING', 'SELL', 100, 12, '2024-03-01T14:01:00Z', { orderId: 'x2' }),
      ],
      want: { x2: '--' },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const screen = await openConnected(env, snapshot({ orders: c.orders }));
      const keys = await screen.page.$$eval('#orders-body tr', (trs) => trs.length);
      assert.equal(keys, c.orders.length);
      const history = await rows(screen, 'orders-body');
      // Rows are newest first; find each order by its time cell.
      for (const [id, pnl] of Object.entries(c.want)) {
        const o = c.orders.find((x) => (x.orderChainId ?? x.orderId) === id);
        const time = new Date(o.transactionTime).toLocaleTimeString('en-US', { timeZone: 'UTC' });
        const row = history.find((r) => r[8] === time);
        assert.equal(row[6], pnl, id);
      }
      const pnlClasses = await screen.page.$$eval('#orders-body td.pnl', (tds) => tds.map((td) => [td.textContent, td.className]));
      for (const [text, cls] of pnlClasses) {
        assert.equal(cls, `num pnl ${text.startsWith('+') ? 'positive' : 'negative'}`);
      }
      await screen.close();
    });
  }
});

test('account description and selector', async () => {
  const accounts = [
    account('ACC-1', { code: 'DX-1', paper: true, assets: ['STOCK', 'ETF'], currency: 'USD' }),
    account('ACC-2', { code: '', paper: false, assets: [], currency: '' }),
    account('ACC-3', { code: null, paper: null, assets: null, currency: null }),
  ];
  const screen = await openConnected(env, snapshot({ accounts, current_account: accounts[0] }));
  assert.equal(await screen.text('#account-desc'), 'DX-1 · Paper · STOCK/ETF · USD');
  assert.deepEqual(await screen.texts('#account-select option'),
    ['ACC-1 · DX-1 · Paper', 'ACC-2 · Live', 'ACC-3 · Live']);
  assert.equal(await screen.value('#account-select'), 'ACC-1');

  // Same ids: the options survive untouched; the selection follows the current account.
  await screen.page.$eval('#account-select option', (o) => { o.dataset.marker = 'kept'; });
  await screen.emit('state-update', { state: snapshot({ accounts, current_account: accounts[1] }) });
  assert.equal(await screen.page.$eval('#account-select option', (o) => o.dataset.marker), 'kept');
  assert.equal(await screen.value('#account-select'), 'ACC-2');
  assert.equal(await screen.text('#account-desc'), 'Live');

  // No current account: the description stays; no accounts: the selector stays.
  await screen.emit('state-update', { state: snapshot({ accounts: [], current_account: null }) });
  assert.equal(await screen.text('#account-desc'), 'Live');
  assert.equal(await screen.page.locator('#account-select option').count(), 3);

  // Another id list rebuilds it.
  await screen.emit('state-update', { state: snapshot({ accounts: accounts.slice(0, 2), current_account: accounts[0] }) });
  assert.equal(await screen.page.locator('#account-select option').count(), 2);
  assert.equal(await screen.page.$eval('#account-select option', (o) => o.dataset.marker ?? null), null);
  await screen.close();
});

test('a hostile symbol is shown as text and runs nothing', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const screen = await openConnected(env, snapshot({
    accounts: [account(evil, { code: evil })],
    positions: [position(evil, 1)],
    orders: [order(evil, { instrument: evil, status: evil, side: evil, type: evil })],
    prices: { [evil]: quote(evil, 1, 2, 3) },
  }));
  await screen.emit('short-locate-destinations', [evil]);
  await screen.emit('short-locate-update', { id: evil, symbol: evil, requestedQuantity: 1, status: 'QUOTED',
    quote: { availableQuantity: 1, ratePerShare: 0.01, totalCost: 0.01, expiresAt: '2030-01-01T00:00:00Z' },
    createdAt: evil });
  await screen.page.fill('#ob-symbol', evil);
  screen.answers.search_symbol = { symbol: evil, description: evil, borrow_status: evil };
  await screen.page.press('#ob-symbol', 'Enter');
  await screen.settle();

  assert.equal(await screen.page.locator('img').count(), 0);
  assert.equal(await screen.page.evaluate(() => window.__pwned ?? null), null);
  assert.equal((await rows(screen, 'positions-body'))[0][0], evil);
  assert.deepEqual((await rows(screen, 'orders-body'))[0].slice(0, 3), [evil, evil, evil]);
  assert.equal(await screen.text('#ob-symbol-name'), evil);
  assert.equal(await screen.text('#ob-borrow'), evil);
  assert.equal(await screen.text('#lq-symbol'), evil);
  assert.equal((await column(screen, 'locate-body', 0))[0], evil);
  assert.equal((await screen.texts('#loc-dest option'))[0], evil.replaceAll('_', ' '));
  assert.ok((await screen.text('#account-desc')).startsWith(evil));
  await screen.close();
});

test('malformed payloads are skipped without a page error', async () => {
  const screen = await openConnected(env, snapshot({ positions: [position('AAPL', 5)], orders: [order('1')] }));
  const payloads = [
    ['state-update', { state: 'text' }],
    ['state-update', { state: { metrics: 'x', positions: 'x', orders: {}, accounts: 7, prices: [], instruments: 'x' } }],
    ['state-update', { state: { positions: [null, 3, 'x', { quantity: 'NaN' }], orders: [null, 5, { side: 1 }],
      accounts: [null, { id: null }], current_account: 'x', prices: { Q: null } } }],
    ['short-locate-update', null],
    ['short-locate-update', { id: 'L', status: 'QUOTED', quote: 'x' }],
    ['short-locate-destinations', { not: 'a list' }],
    ['hotkeys-updated', 42],
  ];
  for (const [event, payload] of payloads) await screen.emit(event, payload);
  // The positions list with junk kept only its one record; the order history kept its order.
  assert.deepEqual(await rows(screen, 'positions-body'), [['?', '0.0', '--', '--', '--', '--', '']]);
  assert.equal(await screen.text('#ord-count'), '1');
  assert.equal(await screen.isHidden('#locate-quote'), true);
  await screen.emit('connection-status', 'garbage');
  assert.equal(await screen.text('#status-text'), 'Disconnected', 'a garbage status counts as disconnected');
  await screen.close();
});
