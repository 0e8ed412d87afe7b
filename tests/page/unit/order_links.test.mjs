// Linked orders in the session's history, in Node without a browser: a
// bracket's children and a held stop sit under their entry whatever order
// the versions come in, and the incremental listing is the one a rebuild
// makes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { OrderHistory, heldKey } from '../../../gui/page/order_history.js';
import { order } from '../fixtures.mjs';

const at = (minute) => `2024-03-01T14:${String(minute).padStart(2, '0')}:00Z`;
const versions = [
  order('T', { parentId: '40', side: 'SELL', issueTime: at(1) }),
  order('X', { issueTime: at(3) }),
  order('40', { issueTime: at(0) }),
  order('S', { parentId: '40', side: 'SELL', type: 'STOP', issueTime: at(2) }),
  order('Y', { issueTime: at(5) }),
  order('40', { status: 'FILLED', transactionTime: at(4) }),
  order('Z', { parentId: '999', issueTime: at(6) }), // its parent is not listed: in its own place
];
const held = { id: 'h1', account: 'ACC-1', symbol: 'AAPL', side: 'SELL', entryChainId: '40', text: 'stop 1.00 held by this window' };

function incrementally(split) {
  const history = new OrderHistory();
  history.followAccount({ id: 'ACC-1' });
  history.rebuild();
  for (const [i, v] of versions.entries()) {
    history.merge(v);
    if (i === 2) history.setHeldStops([held]);
    if (split(i)) history.applyChanges();
  }
  history.applyChanges();
  return history.rowOrder;
}

test('children and held stops follow their entry in any split into change sets, as a rebuild lists them', () => {
  const expected = ['Z', 'Y', '40', 'T', 'S', heldKey('h1'), 'X'];
  for (const [name, split] of [['each', () => true], ['none', () => false], ['odd', (i) => i % 2 === 1]]) {
    assert.deepEqual(incrementally(split), expected, name);
  }
  const rebuilt = new OrderHistory();
  rebuilt.followAccount({ id: 'ACC-1' });
  rebuilt.mergeAll(versions);
  rebuilt.setHeldStops([held]);
  rebuilt.rebuild();
  assert.deepEqual(rebuilt.rowOrder, expected);
});

test('held stops are replaced whole, kept through a clear, and left out for another account', () => {
  const history = new OrderHistory();
  history.followAccount({ id: 'ACC-1' });
  history.setHeldStops([held, { ...held, id: 'h2', account: 'ACC-2' }]);
  history.rebuild();
  assert.deepEqual(history.rowOrder, [heldKey('h1')]);
  history.clear();
  history.rebuild();
  assert.deepEqual(history.rowOrder, [heldKey('h1')], 'a cleared history still lists the stops held');
  history.followAccount({ id: 'ACC-2' });
  history.rebuild();
  assert.deepEqual(history.rowOrder, [heldKey('h2')]);
  history.setHeldStops([]);
  history.applyChanges();
  assert.deepEqual(history.rowOrder, []);
});
