// Prices an order is sent at, from a quote { bid, ask, last }. Pure.

import { toNumber } from './values.js';
import { roundCents } from './format.js';

// A buy is priced up from the bid and a sell down from the ask; the last
// trade stands in when that side of the book is empty or zero. Null without
// a usable price.
export function limitPrice(quote, side, offset) {
  if (!quote) return null;
  const off = toNumber(offset) ?? 0;
  let base = toNumber(side === 'BUY' ? quote.bid : quote.ask);
  if (!base) base = toNumber(quote.last);
  if (base === null) return null;
  return roundCents(side === 'BUY' ? base + off : base - off);
}

// The far side of the spread, so that a manual order fills: the ask for a
// buy, the bid for a sell, else the last trade.
export function marketablePrice(quote, side) {
  if (!quote) return null;
  let price = toNumber(side === 'BUY' ? quote.ask : quote.bid);
  if (!price) price = toNumber(quote.last);
  return price;
}

// The side that closes a position of `quantity` (signed) shares.
export const closingSide = (quantity) => ((quantity ?? 0) > 0 ? 'SELL' : 'BUY');

// Shares a close sends for `held` shares: all, or half rounded up to at
// least one and at most all.
export const closeQuantity = (held, half) => (half ? Math.min(held, Math.max(1, Math.ceil(held * 0.5))) : held);
