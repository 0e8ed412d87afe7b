// The prices hotkeys, b/s and Close send at, in Node without a browser.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeQuantity, closingSide, limitPrice, marketablePrice } from '../../../gui/page/prices.js';
import { quote } from '../fixtures.mjs';

test('limit price: a buy from the bid up, a sell from the ask down, the last trade when that side is empty', () => {
  const cases = [
    { name: 'buy at the bid', quote: quote('A', 10, 10.1, 9), side: 'BUY', offset: null, want: 10 },
    { name: 'buy with an offset', quote: quote('A', 10, 10.1, 9), side: 'BUY', offset: 0.05, want: 10.05 },
    { name: 'sell with an offset', quote: quote('A', 10, 10.1, 9), side: 'SELL', offset: 0.05, want: 10.05 },
    { name: 'offset as text', quote: quote('A', 10, 10.1, 9), side: 'SELL', offset: '0.1', want: 10 },
    { name: 'unreadable offset is none', quote: quote('A', 10, 10.1, 9), side: 'BUY', offset: 'x', want: 10 },
    { name: 'zero bid falls back to the last', quote: quote('A', 0, 10.1, 9.5), side: 'BUY', offset: 0.05, want: 9.55 },
    { name: 'missing ask falls back to the last', quote: quote('A', 10, null, 9.5), side: 'SELL', offset: 0, want: 9.5 },
    { name: 'half cents round up', quote: quote('A', 10, 10.1, 9), side: 'BUY', offset: 0.005, want: 10.01 },
    { name: 'float sums come out in cents', quote: quote('A', 0.1, 1, 1), side: 'BUY', offset: 0.2, want: 0.3 },
    { name: 'no usable price', quote: quote('A', null, null, null), side: 'BUY', offset: 0.05, want: null },
    { name: 'a delayed quote without prices', quote: quote('A', null, null, null, { delayed: true }), side: 'SELL', offset: 0.05, want: null },
    { name: 'a quote without price fields', quote: { symbol: 'A' }, side: 'BUY', offset: 0.05, want: null },
    { name: 'zero bid and no last', quote: quote('A', 0, 1, null), side: 'BUY', offset: 0, want: null },
    { name: 'no quote', quote: undefined, side: 'SELL', offset: 0.05, want: null },
  ];
  for (const c of cases) assert.equal(limitPrice(c.quote, c.side, c.offset), c.want, c.name);
});

test('b/s price at the far side of the spread, the last trade when it is empty', () => {
  const cases = [
    { quote: quote('A', 10, 10.1, 9), side: 'BUY', want: 10.1 },
    { quote: quote('A', 10, 10.1, 9), side: 'SELL', want: 10 },
    { quote: quote('A', 10, 0, 9), side: 'BUY', want: 9 },
    { quote: quote('A', null, 10.1, 9), side: 'SELL', want: 9 },
    { quote: quote('A', null, null, null), side: 'SELL', want: null },
    { quote: { symbol: 'A', delayed: true }, side: 'BUY', want: null },
    { quote: undefined, side: 'BUY', want: null },
  ];
  for (const c of cases) assert.equal(marketablePrice(c.quote, c.side), c.want, JSON.stringify(c));
});

test('a close sells a long, buys back a short or nothing held, and halves round up', () => {
  assert.equal(closingSide(100), 'SELL');
  assert.equal(closingSide(-100), 'BUY');
  assert.equal(closingSide(0), 'BUY');
  assert.equal(closingSide(undefined), 'BUY');
  const halves = [[100, 50], [101, 51], [1, 1], [0.4, 0.4], [3, 2]];
  for (const [held, want] of halves) assert.equal(closeQuantity(held, true), want, `half of ${held}`);
  assert.equal(closeQuantity(101, false), 101);
});
