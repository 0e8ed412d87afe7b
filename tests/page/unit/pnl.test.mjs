// Realised P&L matched first in first out, in Node without a browser.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computeFifoPnl, isFilledFinal, orderKey, orderTime } from '../../../gui/page/pnl.js';
import { order } from '../fixtures.mjs';

const filled = (id, effect, side, qty, price, time, extra = {}) => order(id, {
  effect, side, filledQuantity: qty, averagePrice: price, status: 'FILLED', transactionTime: time, ...extra,
});
const at = (minute) => `2024-03-01T14:${String(minute).padStart(2, '0')}:00Z`;

// The matcher takes the orders newest first, as the table lists them.
const pnlOf = (orders) => Object.fromEntries(computeFifoPnl([...orders].reverse()));

test('realised P&L of closing orders, first in first out', () => {
  const cases = [
    {
      name: 'closing SELL 150 @ 12 against lots 100 @ 10 and 100 @ 11; the rest of the lot serves the next close',
      orders: [
        filled('o1', 'OPENING', 'BUY', 100, 10, at(0)),
        filled('o2', 'OPENING', 'BUY', 100, 11, at(1)),
        filled('c1', 'CLOSING', 'SELL', 150, 12, at(2)),
        filled('c2', 'CLOSING', 'SELL', 50, 10, at(3)),
      ],
      want: { c1: 250, c2: -50 },
    },
    {
      name: 'closing BUY covers a short; quantities count by size whatever their sign',
      orders: [
        filled('s1', 'OPENING', 'SELL', -100, 10, at(0)),
        filled('b1', 'CLOSING', 'BUY', 100, 9, at(1)),
      ],
      want: { b1: 100 },
    },
    {
      name: 'losing cover gives a negative value',
      orders: [
        filled('s1', 'OPENING', 'SELL', 10, 10, at(0)),
        filled('b1', 'CLOSING', 'BUY', 10, 10.5, at(1)),
      ],
      want: { b1: -5 },
    },
    {
      name: 'instruments are matched apart; a close without a lot of its own gets nothing',
      orders: [
        filled('o1', 'OPENING', 'BUY', 100, 10, at(0), { instrument: 'MSFT' }),
        filled('c1', 'CLOSING', 'SELL', 100, 12, at(1)),
        filled('c2', 'CLOSING', 'SELL', 100, 11, at(2), { instrument: 'MSFT' }),
      ],
      want: { c2: 100 },
    },
    {
      name: 'lots are collected before matching, so an opening fill timed after the close still counts',
      orders: [
        filled('c1', 'CLOSING', 'SELL', 100, 12, at(0)),
        filled('o1', 'OPENING', 'BUY', 100, 10, at(1)),
      ],
      want: { c1: 200 },
    },
    {
      name: 'a close larger than every lot is matched against what there is',
      orders: [
        filled('o1', 'OPENING', 'BUY', 50, 10, at(0)),
        filled('c1', 'CLOSING', 'SELL', 80, 11, at(1)),
        filled('c2', 'CLOSING', 'SELL', 30, 11, at(2)),
      ],
      want: { c1: 50 },
    },
    {
      name: 'float dust left in a lot does not serve the next close',
      orders: [
        filled('o1', 'OPENING', 'BUY', 0.9, 10, at(0)),
        filled('c1', 'CLOSING', 'SELL', 0.3, 11, at(1)),
        filled('c2', 'CLOSING', 'SELL', 0.6, 11, at(2)), // 0.9 - 0.3 - 0.6 leaves 1e-16
        filled('c3', 'CLOSING', 'SELL', 1, 11, at(3)),
      ],
      want: { c1: 0.3, c2: 0.6 },
    },
    {
      name: 'unfinished, unfilled or unpriced orders neither open lots nor close them',
      orders: [
        filled('o1', 'OPENING', 'BUY', 100, 10, at(0), { status: 'WORKING' }),
        filled('o2', 'OPENING', 'BUY', 0, 10, at(0)),
        filled('o3', 'OPENING', 'BUY', 100, null, at(0)),
        filled('o4', 'OPENING', 'BUY', 100, 10, at(0), { finalStatus: false }),
        filled('o5', null, 'BUY', 100, 10, at(0)),
        filled('c1', 'CLOSING', 'SELL', 100, 12, at(1)),
        filled('c2', 'CLOSING', 'SELL', 100, 12, at(2), { status: 'PARTIAL' }),
      ],
      want: {},
    },
    {
      name: 'every final status counts as filled when the order has a fill',
      orders: [
        filled('o1', 'OPENING', 'BUY', 100, 10, at(0), { status: 'CANCELLED' }),
        filled('c1', 'CLOSING', 'SELL', 100, 12, at(1), { status: 'COMPLETED' }),
      ],
      want: { c1: 200 },
    },
  ];
  for (const c of cases) {
    const got = pnlOf(c.orders);
    assert.deepEqual(Object.keys(got).sort(), Object.keys(c.want).sort(), `${c.name}: which orders have a P&L`);
    for (const [key, value] of Object.entries(c.want)) {
      assert.ok(Math.abs(got[key] - value) < 1e-9, `${c.name}: ${key} is ${got[key]}, not ${value}`);
    }
  }
});

test('an order is known by its chain id, else its order id, and timed by its transaction, else its issue', () => {
  assert.equal(orderKey({ orderChainId: 7, orderId: 'x' }), '7');
  assert.equal(orderKey({ orderChainId: '', orderId: 'x' }), 'x');
  assert.equal(orderKey({ orderChainId: null, orderId: null }), null);
  assert.equal(orderTime({ transactionTime: at(1), issueTime: at(0) }), at(1));
  assert.equal(orderTime({ transactionTime: null, issueTime: at(0) }), at(0));
  assert.equal(orderTime({}), '');
});

test('filled final: an instrument, a price, a non-zero fill and a final status', () => {
  const base = filled('o1', 'OPENING', 'BUY', 100, 10, at(0));
  const cases = [
    [{}, true],
    [{ filledQuantity: -5 }, true],
    [{ filledQuantity: '5' }, true],
    [{ instrument: null }, false],
    [{ averagePrice: 'n/a' }, false],
    [{ filledQuantity: 0 }, false],
    [{ filledQuantity: null }, false],
    [{ status: 'WORKING', finalStatus: false }, false],
    [{ finalStatus: null }, false],
    [{ status: 'REJECTED' }, true],
  ];
  for (const [change, want] of cases) assert.equal(isFilledFinal({ ...base, ...change }), want, JSON.stringify(change));
});
