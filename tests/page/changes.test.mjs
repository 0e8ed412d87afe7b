// Change sets between whole states: order versions drawn row by row, the
// same rows whatever the batching, and nothing drawn for a session the
// user has left.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected } from './harness.mjs';
import { snapshot, order, quote, metrics, position } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

/** Every body row as its texts, its class and whether it has a Cancel button. */
function orderRows(screen) {
  return screen.page.$$eval('#orders-body tr', (trs) => trs.map((tr) => ({
    cells: [...tr.cells].map((td) => `${td.textContent}|${td.className}`),
    cls: tr.className,
    cancel: tr.querySelector('.btn-cancel') !== null,
  })));
}

const at = (minute) => `2024-03-01T14:${String(minute).padStart(2, '0')}:00Z`;

// Versions of five orders in arrival order: fills, a cancel, a time that
// moves a row, an order without a time, and a closing fill whose P&L
// depends on an opening fill that arrives after it.
const VERSIONS = [
  order('1', { status: 'WORKING', effect: 'OPENING', issueTime: at(10), quantity: 100, limitPrice: 10 }),
  order('2', { status: 'WORKING', effect: 'OPENING', issueTime: at(12), quantity: 50 }),
  order('3', { status: 'NEW', effect: 'CLOSING', side: 'SELL', quantity: 100 }),
  order('1', { status: 'PARTIALLY_FILLED', effect: 'OPENING', transactionTime: at(11), quantity: 100,
    filledQuantity: 40, averagePrice: 10 }),
  order('3', { status: 'FILLED', effect: 'CLOSING', side: 'SELL', transactionTime: at(20), quantity: 100,
    filledQuantity: 100, averagePrice: 12 }),
  order('2', { status: 'CANCELLED', effect: 'OPENING', transactionTime: at(13), quantity: 50 }),
  order('4', { status: 'WORKING', effect: 'OPENING', issueTime: at(11), quantity: 5 }),
  order('1', { status: 'FILLED', effect: 'OPENING', transactionTime: at(15), quantity: 100,
    filledQuantity: 100, averagePrice: 10.5 }),
  order(null, { orderId: '77', status: 'WORKING', issueTime: at(14) }),
  order('4', { status: 'FILLED', effect: 'OPENING', transactionTime: at(9), quantity: 5,
    filledQuantity: 5, averagePrice: 9 }),
];

/** Sends VERSIONS as change sets of the given sizes (revisions count versions). */
async function sendInSplits(screen, sizes, { revision = 0 } = {}) {
  let next = 0;
  for (const size of sizes) {
    const part = VERSIONS.slice(next, next + size);
    const orders = part.map((v, i) => [revision + next + i + 1, v]);
    await screen.emit('state-changes', { from: revision + next, to: revision + next + size, orders });
    next += size;
  }
  assert.equal(next, VERSIONS.length);
}

test('the same order versions give the same rows in any split into change sets', async (t) => {
  // The reference: every version as its own whole state, drawn from scratch.
  const whole = await openConnected(env, snapshot({ orders: [] }));
  for (const v of VERSIONS) await whole.emit('state-update', { state: snapshot({ orders: [v] }) });
  const want = await orderRows(whole);
  await whole.close();
  assert.equal(want.length, 5);
  assert.match(want.map((r) => r.cells[6]).join(), /\+157\.50/, 'the closing fill is matched');

  const splits = {
    'one by one': VERSIONS.map(() => 1),
    'all in one': [VERSIONS.length],
    'pairs': [2, 2, 2, 2, 2],
    'uneven': [3, 1, 4, 2],
    'fill apart from its order': [4, 6],
  };
  for (const [name, sizes] of Object.entries(splits)) {
    await t.test(name, async () => {
      const screen = await openConnected(env, snapshot({ orders: [] }));
      await sendInSplits(screen, sizes);
      assert.deepEqual(await orderRows(screen), want);
      assert.equal(await screen.text('#ord-count'), '5');
      await screen.close();
    });
  }
});

test('one order version replaces only its own row', async () => {
  const many = [];
  for (let i = 0; i < 300; i++) {
    many.push(order(String(1000 + i), { issueTime: `2024-03-01T10:${String(i % 60).padStart(2, '0')}:${String(Math.floor(i / 60)).padStart(2, '0')}Z` }));
  }
  const screen = await openConnected(env, snapshot({ orders: many }));
  await screen.page.evaluate(() => {
    for (const tr of document.querySelectorAll('#orders-body tr')) tr.wasThere = true;
    window.bodyChanges = [];
    new MutationObserver((records) => {
      for (const r of records) window.bodyChanges.push([r.addedNodes.length, r.removedNodes.length]);
    }).observe(document.getElementById('orders-body'), { childList: true });
  });
  const changed = { ...many[123], status: 'FILLED', transactionTime: '2024-03-01T11:00:00Z' };
  await screen.emit('state-changes', { from: 0, to: 1, orders: [[1, changed]] });

  const after = await screen.page.$$eval('#orders-body tr', (trs) => trs.map((tr) => ({
    kept: tr.wasThere === true, status: tr.cells[7].textContent, symbolCell: tr.cells[0].textContent,
  })));
  // Only the rows in view are drawn; the table still lists all 300.
  assert.equal(await screen.text('#ord-count'), '300');
  assert.ok(after.length > 5 && after.length < 100, `${after.length} rows drawn`);
  // The filled order moved to the top (newest), as a new row; all others are the same elements.
  assert.deepEqual(after[0], { kept: false, status: 'FILLED', symbolCell: 'AAPL' });
  assert.equal(after.slice(1).every((r) => r.kept && r.status === 'WORKING'), true);
  // Its old row was not in view: one row in, the one pushed out of view out.
  const mutations = await screen.page.evaluate(() => window.bodyChanges);
  const added = mutations.reduce((n, [a]) => n + a, 0);
  const removed = mutations.reduce((n, [, r]) => n + r, 0);
  assert.deepEqual([added, removed], [1, 1]);
  await screen.close();
});

// Order i is issued i seconds after 10:00, so row r (newest first) shows order N-1-r.
function manyOrders(count) {
  return Array.from({ length: count }, (_, i) => order(`K${i}`, {
    issueTime: new Date(Date.UTC(2024, 2, 1, 10, 0, i)).toISOString(),
    instrument: `S${i}`, status: i % 3 === 0 ? 'FILLED' : 'WORKING',
  }));
}

/** Scrolls the orders section to `top`, waits for the page to draw the new view and answers where it went. */
function scrollOrders(screen, top) {
  return screen.page.evaluate((px) => new Promise((resolve) => {
    const section = document.getElementById('orders-section');
    const was = section.scrollTop;
    const done = () => resolve(section.scrollTop);
    section.addEventListener('scroll', done, { once: true }); // after the page's own listener
    section.scrollTop = px;
    if (section.scrollTop === was) done();
  }), top);
}

/** The drawn rows, and the keys of the rows at the top and the bottom edge of the view. */
function drawnView(screen) {
  return screen.page.evaluate(() => {
    const section = document.getElementById('orders-section');
    const box = section.getBoundingClientRect();
    const head = document.querySelector('#orders-table th').getBoundingClientRect(); // sticky
    const rowAt = (y) => {
      const hit = document.elementFromPoint(box.left + 20, y);
      return hit?.closest('#orders-body tr')?.dataset.key ?? hit?.closest('tbody')?.id ?? null;
    };
    return {
      rows: [...document.querySelectorAll('#orders-body tr')].map((tr) => ({
        key: tr.dataset.key, symbol: tr.cells[0].textContent, status: tr.cells[7].textContent,
        cancel: tr.querySelector('.btn-cancel') !== null, final: tr.classList.contains('final'),
      })),
      top: rowAt(Math.max(head.bottom, box.top) + 2),
      bottom: rowAt(box.top + section.clientHeight - 2),
    };
  });
}

test('with 2,000 orders only the rows in view are drawn, and scrolling draws the rows there', async () => {
  const N = 2000;
  const screen = await openConnected(env, snapshot({ orders: manyOrders(N) }));
  assert.equal(await screen.text('#ord-count'), String(N));

  const rowOf = (i, status = i % 3 === 0 ? 'FILLED' : 'WORKING') => ({
    key: `K${i}`, symbol: `S${i}`, status, cancel: status === 'WORKING', final: status === 'FILLED',
  });
  const expectRows = (view, changed = new Map()) => {
    // The drawn rows are consecutive rows of the whole newest-first table, each
    // drawn from its own order.
    const first = N - 1 - Number(view.rows[0].key.slice(1));
    view.rows.forEach((row, r) => {
      const i = N - 1 - (first + r);
      assert.deepEqual(row, changed.get(i) ?? rowOf(i));
    });
    assert.ok(view.rows.length < 80, `${view.rows.length} rows drawn of ${N}`);
    // Both edges of the view show drawn rows, not a spacer.
    assert.match(String(view.top), /^K\d+$/, JSON.stringify([view.top, view.bottom, view.rows.length]));
    assert.match(view.bottom, /^K\d+$/);
    return first;
  };

  let view = await drawnView(screen);
  assert.equal(expectRows(view), 0);
  assert.equal(view.top, `K${N - 1}`);

  const rowPx = await screen.page.$eval('#orders-body tr', (tr) => tr.getBoundingClientRect().height);
  for (const row of [1000, 1500, N - 3, 7]) {
    const scrolled = await scrollOrders(screen, row * rowPx);
    view = await drawnView(screen);
    const first = expectRows(view);
    const topIndex = N - 1 - Number(view.top.slice(1));
    assert.ok(first <= topIndex && topIndex < first + view.rows.length);
    // The row at the top of the view is the one the scroll position puts there
    // (within the header's height): no drift between spacers and rows.
    const scrolledRows = scrolled / rowPx;
    assert.ok(Math.abs(topIndex - scrolledRows) <= 2, `row ${topIndex} at the top, scrolled ${scrolledRows} rows`);
  }
  // The scroll to the end stopped at the last row.
  await scrollOrders(screen, N * rowPx);
  assert.equal((await drawnView(screen)).bottom, 'K0');

  // A version landing in view redraws that row; the window stays a screenful.
  await scrollOrders(screen, 1000 * rowPx);
  view = await drawnView(screen);
  const i = [...view.rows].map((r) => Number(r.key.slice(1))).find((k) => k % 3 !== 0);
  const filled = { ...manyOrders(N)[i], status: 'FILLED', finalStatus: true };
  await screen.emit('state-changes', { from: 0, to: 1, orders: [[1, filled]] });
  view = await drawnView(screen);
  expectRows(view, new Map([[i, rowOf(i, 'FILLED')]]));
  assert.ok(view.rows.some((r) => r.key === `K${i}`));
  await screen.close();
});

test('change sets replace only what they name and skip what the page already has', async () => {
  const screen = await openConnected(env, null);
  await screen.emit('state-update', {
    state: snapshot({ metrics: metrics({ equity: 5 }), positions: [position('AAPL', 3)],
      orders: [order('1', { status: 'WORKING' })], prices: { AAPL: quote('AAPL', 1, 2, 1.5) } }),
    revision: 10,
  });
  // Old news: a set the whole state already covers.
  await screen.emit('state-changes', { from: 8, to: 10, orders: [[9, order('1', { status: 'NEW' })]],
    metrics: metrics({ equity: 1 }) });
  assert.equal(await screen.text('#m-equity'), '5.00');
  assert.deepEqual((await orderRows(screen)).map((r) => r.cells[7]), ['WORKING|']);
  // A set that began before the state: only its newer versions count.
  await screen.emit('state-changes', { from: 9, to: 12,
    orders: [[10, order('1', { status: 'NEW' })], [12, order('2', { status: 'WORKING' })]],
    prices: { AAPL: quote('AAPL', 3, 4, 3.5) } });
  assert.deepEqual((await orderRows(screen)).map((r) => r.cells[7]), ['WORKING|', 'WORKING|']);
  // Positions and metrics untouched by the set stay as they were.
  assert.equal(await screen.text('#m-equity'), '5.00');
  assert.equal(await screen.text('#pos-count'), '1');
  // A gap: the page asks for the whole state.
  assert.equal(screen.calls('get_state').length, 1);
  await screen.emit('state-changes', { from: 20, to: 21, metrics: metrics({ equity: 7 }) });
  assert.equal(await screen.text('#m-equity'), '7.00');
  assert.equal(screen.calls('get_state').length, 2);
  await screen.close();
});

test('news of a session the user left does not reach the screen', async (t) => {
  await t.test('a footer stamp scheduled before the disconnect is not written after it', async () => {
    const screen = await openConnected(env, null);
    await screen.emit('state-update', { state: snapshot() });
    await screen.tick(500);
    await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
    await screen.tick(2000);
    assert.equal(await screen.text('#last-update'), '--');
    await screen.close();
  });

  await t.test('snapshots and change sets after the disconnect do not redraw the tables', async () => {
    const screen = await openConnected(env, snapshot({ orders: [order('1')], positions: [position('AAPL', 1)] }));
    await screen.click('#connect-btn'); // the user's disconnect
    await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
    await screen.emit('state-update', { state: snapshot({ orders: [order('2')], positions: [position('MSFT', 2)] }) });
    await screen.emit('state-changes', { from: 0, to: 1, orders: [[1, order('3')]],
      positions: [position('GME', 3)], metrics: metrics({ equity: 9 }) });
    assert.equal(await screen.text('#ord-count'), '0');
    assert.equal(await screen.text('#orders-body'), '');
    assert.equal(await screen.text('#pos-count'), '0');
    assert.equal(await screen.text('#m-equity'), '--');
    await screen.tick(2000);
    assert.equal(await screen.text('#last-update'), '--');
    // The next session starts with an empty history.
    await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
    await screen.emit('state-update', { state: snapshot({ orders: [order('4')] }) });
    assert.equal(await screen.text('#ord-count'), '1');
    await screen.close();
  });

  await t.test('news arriving between the disconnect click and its status is dropped', async () => {
    const screen = await openConnected(env, snapshot({ orders: [order('1')] }));
    await screen.click('#connect-btn');
    await screen.emit('state-changes', { from: 0, to: 1, orders: [[1, order('3')]] });
    await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
    await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
    await screen.emit('state-update', { state: snapshot({ orders: [] }) });
    assert.equal(await screen.text('#ord-count'), '0');
    await screen.close();
  });
});
