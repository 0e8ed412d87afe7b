// The session's order history as the orders table lists it, in Node
// without a browser: merge by key, newest first, incremental changes that
// land where a rebuild would put them, and the P&L column's text.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { OrderHistory, newOrderVersions } from '../../../gui/page/order_history.js';
import { order } from '../fixtures.mjs';

const at = (minute) => (minute === null ? null : `2024-03-01T14:${String(minute).padStart(2, '0')}:00Z`);
const working = (id, minute, extra = {}) => order(id, { transactionTime: at(minute), ...extra });
const fill = (id, effect, side, qty, price, minute, extra = {}) => order(id, {
  effect, side, filledQuantity: qty, averagePrice: price, status: 'FILLED', transactionTime: at(minute), ...extra,
});

function built(orders) {
  const history = new OrderHistory();
  history.mergeAll(orders);
  history.rebuild();
  return history;
}

test('newest first; equal times keep first-seen order and orders without a time sink to the end', () => {
  const history = built([
    working('a', 1), working('b', null), working('c', 3), working('d', 1), working('e', null), working('f', 2),
  ]);
  assert.deepEqual(history.rowOrder, ['c', 'f', 'a', 'd', 'b', 'e']);
});

test('merging: the same version changes nothing, a new one replaces its order in place of first sight', () => {
  const history = built([working('a', 1), working('b', 2)]);
  history.merge(working('a', 1));
  assert.equal(history.changed.size, 0, 'an identical version is no change');
  history.merge(working('a', 1, { version: 7, clientOrderId: 'x-1', orderCode: 'c', tif: 'GTC', issueTime: at(0) }));
  assert.equal(history.changed.size, 0, 'a version that changes nothing the table reads is no change');
  history.merge(working('b', null, { issueTime: at(2) }));
  assert.deepEqual([...history.changed], ['b'], 'without a transaction time the issue time is kept');
  assert.deepEqual(history.applyChanges(), new Set(['b']));
  assert.deepEqual(history.rowOrder, ['b', 'a']);
  for (const junk of [null, 'x', [], order(null)]) history.merge(junk);
  assert.equal(history.changed.size, 0, 'records without a key are skipped');
  history.merge(working('a', 2, { status: 'FILLED' }));
  assert.deepEqual([...history.changed], ['a']);
  assert.deepEqual(history.applyChanges(), new Set(['a']));
  assert.deepEqual(history.rowOrder, ['a', 'b'], 'same time: a was seen first');
  assert.equal(history.orders.get('a').status, 'FILLED');
  assert.equal(history.changed.size, 0);
});

test('the same order versions give the same rows and P&L in any split into change sets', () => {
  const versions = [
    fill('o1', 'OPENING', 'BUY', 100, 10, 0),
    working('w1', 4),
    fill('o2', 'OPENING', 'BUY', 100, 11, 1, { instrument: 'MSFT' }),
    working('c1', 5, { side: 'SELL', legs: [{ positionEffect: 'CLOSING' }] }),
    fill('c1', 'CLOSING', 'SELL', 60, 12, 2),
    working('t1', null),
    fill('o3', 'OPENING', 'BUY', 100, 9, 3),
    working('w1', 1, { status: 'CANCELLED' }),
    fill('c2', 'CLOSING', 'SELL', 100, 12, 6, { instrument: 'MSFT' }),
    fill('c3', 'CLOSING', 'SELL', 100, 8, 7),
    fill('o1', 'OPENING', 'BUY', 100, 10.5, 0),
    working('t2', 4),
  ];
  const whole = built(versions);
  const splits = { 'one by one': 1, pairs: 2, threes: 3, 'all in one': versions.length };
  for (const [name, size] of Object.entries(splits)) {
    const history = built([]);
    for (let i = 0; i < versions.length; i += size) {
      history.mergeAll(versions.slice(i, i + size));
      history.applyChanges();
    }
    assert.deepEqual(history.rowOrder, whole.rowOrder, `${name}: rows`);
    const texts = (h) => h.rowOrder.map((key) => `${key} ${h.pnlText(key)}`);
    assert.deepEqual(texts(history), texts(whole), `${name}: P&L`);
  }
  assert.equal(whole.pnlText('c1'), '+90.00', 'c1 sells 60 of the lot bought at 10.5');
  assert.equal(whole.pnlText('c3'), '-160.00', 'c3 sells the remaining 40 @ 10.5 and 60 of 100 @ 9');
  assert.equal(whole.pnlText('c2'), '+100.00');
  assert.equal(whole.pnlText('w1'), '--');
});

test('only the instruments whose fills changed are matched again', () => {
  const history = built([fill('o1', 'OPENING', 'BUY', 100, 10, 0), fill('c1', 'CLOSING', 'SELL', 100, 12, 1)]);
  history.merge(working('w1', 2, { instrument: 'MSFT' }));
  assert.equal(history.pnlInstruments.size, 0, 'a working order leaves the matching alone');
  history.merge(fill('c1', 'CLOSING', 'SELL', 100, 11, 1));
  assert.deepEqual([...history.pnlInstruments], ['AAPL']);
  history.applyChanges();
  assert.equal(history.pnlText('c1'), '+100.00');
  history.merge(working('c1', 1, { status: 'WORKING' }));
  assert.deepEqual([...history.pnlInstruments], ['AAPL'], 'a fill that went away also matches again');
  history.applyChanges();
  assert.equal(history.pnlText('c1'), '--');
});

test('P&L text only for orders with a chain id', () => {
  const history = built([
    fill(null, 'OPENING', 'BUY', 100, 10, 0, { orderId: 'x1' }),
    fill(null, 'CLOSING', 'SELL', 100, 12, 1, { orderId: 'x2' }),
  ]);
  assert.equal(history.pnl.get('x2'), 200, 'matched by order id');
  assert.equal(history.pnlText('x2'), '--', 'but not shown');
});

test('the history follows one account and starts afresh for another', () => {
  const history = built([working('a', 1)]);
  history.followAccount({ id: 'ACC-1' });
  history.followAccount(null);
  history.followAccount({ id: '' });
  history.followAccount({ id: 'ACC-1' });
  assert.equal(history.orders.size, 1, 'the same account or none keeps the history');
  assert.equal(history.stale, false);
  history.followAccount({ id: 'ACC-2' });
  assert.equal(history.orders.size, 0, 'another account empties it');
  assert.equal(history.stale, true, 'and the table is built afresh');
  history.merge(working('b', 2));
  history.rebuild();
  assert.deepEqual(history.rowOrder, ['b']);
});

test('a change set gives its order versions newer than the page revision, in arrival order', () => {
  const changes = { orders: [[3, 'a'], [5, 'b'], [4, 'c'], [6], 'junk', [7, 'd', 'x'], [8, 'e']] };
  assert.deepEqual(newOrderVersions(changes, 4), ['b', 'e']);
  assert.deepEqual(newOrderVersions(changes, null), ['a', 'b', 'c', 'e']);
  assert.deepEqual(newOrderVersions({}, 1), []);
  assert.deepEqual(newOrderVersions({ orders: 'x' }, 1), []);
});
