// A position row's Last and P&L figures, in Node without a browser.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { positionFigures } from '../../../gui/page/position_figures.js';
import { quote } from '../fixtures.mjs';

test('Last and open P&L of a position at its quote', () => {
  const cases = [
    { name: 'long in profit', qty: 100, basis: 185, q: quote('A', 186, 186.2, 186.12),
      want: { last: '186.12', pnl: '+112.00', sign: 'positive', delayed: false } },
    { name: 'long at a loss', qty: 10, basis: 20, q: quote('A', 19, 19.1, 19.5),
      want: { last: '19.50', pnl: '-5.00', sign: 'negative', delayed: false } },
    { name: 'short gains when the price falls', qty: -50, basis: 240.25, q: quote('A', 238.9, 239.05, 239),
      want: { last: '239.00', pnl: '+62.50', sign: 'positive', delayed: false } },
    { name: 'short loses when the price rises', qty: -10, basis: 10, q: quote('A', 11, 11.2, 11.1),
      want: { last: '11.10', pnl: '-11.00', sign: 'negative', delayed: false } },
    { name: 'at cost is a zero gain, shown with a plus', qty: 7, basis: 12.5, q: quote('A', 12, 13, 12.5),
      want: { last: '12.50', pnl: '+0.00', sign: 'positive', delayed: false } },
    { name: 'a loss below half a cent is no minus zero', qty: -1, basis: 10, q: quote('A', null, null, 10.004),
      want: { last: '10.00', pnl: '+0.00', sign: 'positive', delayed: false } },
    { name: 'no quote', qty: 100, basis: 185, q: undefined,
      want: { last: '--', pnl: '--', sign: null, delayed: false } },
    { name: 'a quote without any price', qty: 100, basis: 185, q: quote('A', null, null, null),
      want: { last: '--', pnl: '--', sign: null, delayed: false } },
    { name: 'no cost basis: the Last, no P&L', qty: 100, basis: null, q: quote('A', 9, 9.2, 9.1),
      want: { last: '9.10', pnl: '--', sign: null, delayed: false } },
    { name: 'unreadable cost basis', qty: 100, basis: 'n/a', q: quote('A', 9, 9.2, 9.1),
      want: { last: '9.10', pnl: '--', sign: null, delayed: false } },
    { name: 'no last trade: the midpoint, and the P&L at it', qty: 100, basis: 10, q: quote('A', 10.1, 10.2, null),
      want: { last: '10.15', pnl: '+15.00', sign: 'positive', delayed: false } },
    { name: 'a zero last is no trade: the midpoint', qty: 1, basis: 10, q: quote('A', 10, 11, 0),
      want: { last: '10.50', pnl: '+0.50', sign: 'positive', delayed: false } },
    { name: 'one side only and no last: no figure', qty: 100, basis: 10, q: quote('A', 10.1, null, null),
      want: { last: '--', pnl: '--', sign: null, delayed: false } },
    { name: 'a zero bid is no side for the midpoint', qty: 100, basis: 10, q: quote('A', 0, 10.2, null),
      want: { last: '--', pnl: '--', sign: null, delayed: false } },
    { name: 'prices as text are read', qty: '2', basis: '10', q: quote('A', '9', '9.5', '10.5'),
      want: { last: '10.50', pnl: '+1.00', sign: 'positive', delayed: false } },
    { name: 'a delayed quote', qty: 100, basis: 185, q: quote('A', 186, 186.2, 186.12, { delayed: true }),
      want: { last: '186.12', pnl: '+112.00', sign: 'positive', delayed: true } },
    { name: 'a delayed quote without prices still says delayed', qty: 1, basis: 1, q: quote('A', null, null, null, { delayed: true }),
      want: { last: '--', pnl: '--', sign: null, delayed: true } },
    { name: 'delayed absent or null is live', qty: 1, basis: 1, q: { bid: 1, ask: 2, last: 1.5, delayed: null },
      want: { last: '1.50', pnl: '+0.50', sign: 'positive', delayed: false } },
    { name: 'only true is delayed', qty: 1, basis: 1, q: { last: 1.5, delayed: 'true' },
      want: { last: '1.50', pnl: '+0.50', sign: 'positive', delayed: false } },
    { name: 'flat position', qty: 0, basis: 10, q: quote('A', 11, 12, 11.5),
      want: { last: '11.50', pnl: '+0.00', sign: 'positive', delayed: false } },
  ];
  for (const c of cases) assert.deepEqual(positionFigures(c.qty, c.basis, c.q), c.want, c.name);
});

test('the P&L is taken at the unrounded midpoint', () => {
  // Mid 10.005: shown as 10.01, while 1,000 shares gain 5.00, not 10.00.
  assert.deepEqual(positionFigures(1000, 10, quote('A', 10, 10.01, null)),
    { last: '10.01', pnl: '+5.00', sign: 'positive', delayed: false });
});
