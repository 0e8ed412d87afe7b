// Quotes on the screen: the positions' Last and P&L, drawn row by row as
// quotes flow; the "delayed" tag of a delayed quote; market-data notices in
// the order bar's status line.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected, openScreen } from './harness.mjs';
import { snapshot, position, quote } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

/** Symbol, Last, P&L and the P&L cell's class of every positions row. */
function marketCells(screen) {
  return screen.page.$$eval('#positions-body tr', (trs) => trs.map((tr) => [
    tr.cells[0].textContent, tr.cells[4].textContent, tr.cells[5].textContent, tr.cells[5].className,
  ]));
}

/** Whether the row of `symbol` and the order bar show a visible "delayed" tag. */
function delayedTags(screen, symbol) {
  return screen.page.evaluate((sym) => {
    const shown = (node) => node !== null && node.textContent === 'delayed' && node.getClientRects().length > 0;
    const row = [...document.querySelectorAll('#positions-body tr')].find((tr) => tr.cells[0].textContent === sym);
    return {
      row: shown(row.querySelector('.delayed-tag')),
      rowSays: row.textContent.includes('delayed'),
      bar: shown(document.querySelector('#ob-quote .delayed-tag')),
      barSays: document.getElementById('ob-quote').textContent.includes('delayed'),
    };
  }, symbol);
}

const POSITIONS = [
  position('LONG', 100, { cost: 18500, costBasis: 185 }),
  position('SHORT', -50, { cost: -12012.5, costBasis: 240.25 }),
  position('LOSS', 10, { costBasis: 20 }),
  position('MID', 100, { costBasis: 10 }),
  position('NOBASIS', 5),
  position('NOQUOTE', 5, { costBasis: 1 }),
];
const PRICES = {
  LONG: quote('LONG', 186, 186.2, 186.12),
  SHORT: quote('SHORT', 238.9, 239.05, 239),
  LOSS: quote('LOSS', 19, 19.1, 19.5),
  MID: quote('MID', 10.1, 10.2, null),
  NOBASIS: quote('NOBASIS', 9, 9.2, 9.1),
};
const WANT = [
  ['LONG', '186.12', '+112.00', 'num pnl positive'],
  ['SHORT', '239.00', '+62.50', 'num pnl positive'],
  ['LOSS', '19.50', '-5.00', 'num pnl negative'],
  ['MID', '10.15', '+15.00', 'num pnl positive'],
  ['NOBASIS', '9.10', '--', 'num'],
  ['NOQUOTE', '--', '--', 'num'],
];

test('positions show Last and open P&L from the snapshot\'s quotes', async (t) => {
  await t.test('from a state-update', async () => {
    const screen = await openConnected(env, snapshot({ positions: POSITIONS, prices: PRICES }));
    assert.deepEqual(await marketCells(screen), WANT);
    assert.deepEqual(await screen.texts('#positions-table th'),
      ['Symbol', 'Qty', 'Cost', 'Cost Basis', 'Last', 'P&L', 'Action']);

    // A fill patches the row: its P&L follows the new quantity at the kept quote.
    const filled = POSITIONS.map((p) => (p.symbol === 'LONG' ? { ...p, quantity: 200 } : p));
    await screen.emit('state-changes', { from: 0, to: 1, positions: filled });
    assert.deepEqual((await marketCells(screen))[0], ['LONG', '186.12', '+224.00', 'num pnl positive']);
    // Positions and a quote in one set: the P&L is at the new quote.
    await screen.emit('state-changes', { from: 1, to: 2, positions: POSITIONS,
      prices: { LONG: quote('LONG', 184, 184.1, 184) } });
    assert.deepEqual((await marketCells(screen))[0], ['LONG', '184.00', '-100.00', 'num pnl negative']);
    await screen.close();
  });

  await t.test('from the session restored at start-up', async () => {
    const screen = await openScreen(env, { answers: {
      get_state: { connected: true, account: 'ACC-1', state: snapshot({ positions: POSITIONS, prices: PRICES }) },
    } });
    await screen.settle();
    assert.deepEqual(await marketCells(screen), WANT);
    await screen.close();
  });
});

test('a quote rewrites only its own row\'s Last and P&L, among 200 positions', async () => {
  const positions = Array.from({ length: 200 }, (_, i) => position(`S${i}`, 10, { costBasis: 100 }));
  const prices = Object.fromEntries(positions.map((p) => [p.symbol, quote(p.symbol, 99, 101, 100)]));
  const screen = await openConnected(env, snapshot({ positions, prices }));
  await screen.page.evaluate(() => {
    // Reading the other rows' figures at all would be walking the table:
    // their Last figures count every read.
    const text = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
    window.otherReads = 0;
    for (const tr of document.querySelectorAll('#positions-body tr')) {
      tr.wasThere = true;
      if (tr.cells[0].textContent === 'S123') continue;
      Object.defineProperty(tr.querySelector('.figure'), 'textContent', {
        get() { window.otherReads += 1; return text.get.call(this); },
        set(v) { text.set.call(this, v); },
      });
    }
    window.touchedRows = [];
    new MutationObserver((records) => {
      for (const r of records) {
        const node = r.target.nodeType === Node.TEXT_NODE ? r.target.parentElement : r.target;
        window.touchedRows.push(node.closest('tr')?.cells[0].textContent ?? 'body');
      }
    }).observe(document.getElementById('positions-body'),
      { childList: true, subtree: true, characterData: true, attributes: true });
  });
  const touched = () => screen.page.evaluate(() => window.touchedRows.splice(0));
  const before = await marketCells(screen);

  await screen.emit('state-changes', { from: 0, to: 1, prices: { S123: quote('S123', 101, 103, 102.5) } });
  const after = await marketCells(screen);
  assert.deepEqual(after[123], ['S123', '102.50', '+25.00', 'num pnl positive']);
  assert.deepEqual(after.filter((_, i) => i !== 123), before.filter((_, i) => i !== 123));
  const rows = await touched();
  assert.ok(rows.length > 0 && rows.every((r) => r === 'S123'), `touched: ${rows}`);
  assert.equal(await screen.page.$$eval('#positions-body tr', (trs) => trs.every((tr) => tr.wasThere)), true,
    'no row was rebuilt');
  assert.equal(await screen.page.evaluate(() => window.otherReads), 0, 'other rows were not even read');

  // The same figures again, a symbol not held, a quote falling to a loss.
  await screen.emit('state-changes', { from: 1, to: 2, prices: { S123: quote('S123', 101, 103, 102.5) } });
  await screen.emit('state-changes', { from: 2, to: 3, prices: { ELSE: quote('ELSE', 1, 2, 1.5) } });
  assert.deepEqual(await touched(), [], 'nothing to rewrite');
  await screen.emit('state-changes', { from: 3, to: 4, prices: { S7: quote('S7', 90, 91, 90.5) } });
  assert.deepEqual((await marketCells(screen))[7], ['S7', '90.50', '-95.00', 'num pnl negative']);
  assert.ok((await touched()).every((r) => r === 'S7'));
  await screen.close();
});

test('a delayed quote says "delayed" on the quote line and its position row, until it turns live', async () => {
  const screen = await openConnected(env, snapshot({
    positions: [position('AAPL', 100, { costBasis: 185 }), position('MSFT', 5, { costBasis: 400 })],
    prices: { AAPL: quote('AAPL', 186, 186.2, 186.12, { delayed: true }), MSFT: quote('MSFT', 410, 411, 410.5) },
  }), { answers: { search_symbol: { symbol: 'AAPL', description: 'Apple Inc.' } } });
  await screen.page.fill('#ob-symbol', 'aapl');
  await screen.press('Enter');
  assert.deepEqual(await delayedTags(screen, 'AAPL'), { row: true, rowSays: true, bar: true, barSays: true });
  assert.equal((await delayedTags(screen, 'MSFT')).rowSays, false, 'a live row says nothing');
  assert.equal(await screen.text('#positions-body tr:first-child td:nth-child(5) .figure'), '186.12');

  await screen.emit('state-changes', { from: 0, to: 1, prices: { AAPL: quote('AAPL', 186, 186.2, 186.3) } });
  assert.deepEqual(await delayedTags(screen, 'AAPL'), { row: false, rowSays: false, bar: false, barSays: false });
  assert.equal(await screen.text('#ob-quote'), '186.00 / 186.20Last: 186.30');

  await screen.emit('state-changes', { from: 1, to: 2, prices: { AAPL: quote('AAPL', 186, 186.2, 186.3, { delayed: true }) } });
  assert.deepEqual(await delayedTags(screen, 'AAPL'), { row: true, rowSays: true, bar: true, barSays: true });
  await screen.close();
});

test('a market-data notice is shown in the order bar\'s status line, as text', async () => {
  const screen = await openConnected(env, snapshot());
  const message = 'No market data for AAPL: Requested market data is not subscribed. Delayed market data is not enabled.';
  await screen.emit('quote-notice', { symbol: 'AAPL', message });
  assert.equal(await screen.text('#ob-status'), message);
  assert.equal(await screen.page.$eval('#ob-status', (el) => el.title), message);

  const evil = '<img src=x onerror="window.__pwned=1">';
  await screen.emit('quote-notice', { symbol: 'X', message: evil });
  assert.equal(await screen.text('#ob-status'), evil);
  assert.equal(await screen.page.locator('#ob-status img').count(), 0);

  // Malformed notices change nothing and break nothing.
  for (const payload of [null, 'text', {}, { symbol: 'AAPL' }, { message: null }, { message: '' }]) {
    await screen.emit('quote-notice', payload);
  }
  assert.equal(await screen.text('#ob-status'), evil);

  // A notice after the session ended is not news.
  await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
  await screen.emit('quote-notice', { symbol: 'AAPL', message });
  assert.equal(await screen.text('#ob-status'), '');
  await screen.close();
});
