// What a position row shows of the market, from a quote { bid, ask, last,
// delayed }: the mark price, the open P&L at that mark and whether the quote
// is delayed. Pure.

import { toNumber } from './values.js';
import { roundCents, signedAmount } from './format.js';

// A price the market can stand at; zero and below are a feed's "no value".
const priceOf = (v) => {
  const n = toNumber(v);
  return n !== null && n > 0 ? n : null;
};

// Whether the quote says it is 10-15 minutes old.
export const isDelayed = (quote) => Boolean(quote) && quote.delayed === true;

// The last trade, else the bid/ask midpoint when both sides are there;
// null without either.
export function markPrice(quote) {
  if (!quote) return null;
  const last = priceOf(quote.last);
  if (last !== null) return last;
  const bid = priceOf(quote.bid);
  const ask = priceOf(quote.ask);
  return bid !== null && ask !== null ? (bid + ask) / 2 : null;
}

// The texts of a row's Last and P&L cells for a position of `quantity`
// (signed: a short is negative) bought at `costBasis` a share:
//   last    the mark with two decimals, or '--' without one;
//   pnl     (mark - costBasis) x quantity as "+1.00" / "-1.00", or '--'
//           without a mark or a cost basis;
//   sign    'positive' (zero included) or 'negative', null with pnl '--';
//   delayed the quote says it is 10-15 minutes old.
export function positionFigures(quantity, costBasis, quote) {
  const mark = markPrice(quote);
  const basis = toNumber(costBasis);
  const qty = toNumber(quantity) ?? 0;
  const delayed = isDelayed(quote);
  const last = mark === null ? '--' : roundCents(mark).toFixed(2);
  if (mark === null || basis === null) return { last, pnl: '--', sign: null, delayed };
  const pnl = roundCents((mark - basis) * qty) + 0; // + 0 turns -0 into 0
  return { last, pnl: signedAmount(pnl), sign: pnl >= 0 ? 'positive' : 'negative', delayed };
}
