// Orders as P&L sees them: their key, time and whether they filled, and the
// realised P&L of closing orders matched first in first out. Pure.

import { asList, isRecord, present, toNumber } from './values.js';

// Whether the order can change no more, as the native side decides it for
// either broker (finalStatus); the page never reads it from the status text.
export const isFinalOrder = (order) => order.finalStatus === true;

// A FIFO lot this small is float dust left over from matching.
const LOT_EPSILON = 0.0001;

// The chain id, else the order id; null for an order with neither.
export function orderKey(order) {
  if (present(order.orderChainId)) return String(order.orderChainId);
  if (present(order.orderId)) return String(order.orderId);
  return null;
}

// ISO text, so that text order is time order; '' for an order without one.
export function orderTime(order) {
  if (present(order.transactionTime)) return String(order.transactionTime);
  if (present(order.issueTime)) return String(order.issueTime);
  return '';
}

export const compareText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

export const instrumentOf = (order) => String(order.instrument);

export function positionEffect(order) {
  const leg = asList(order.legs)[0];
  return isRecord(leg) ? leg.positionEffect : undefined;
}

export function isFilledFinal(order) {
  const filled = toNumber(order.filledQuantity);
  return present(order.instrument)
    && toNumber(order.averagePrice) !== null
    && filled !== null && filled !== 0
    && isFinalOrder(order);
}

// Realised P&L per closing order, matched first-in-first-out against the
// opening fills of the same instrument. Returns order key -> P&L.
export function computeFifoPnl(newestFirst) {
  const oldestFirst = [...newestFirst].sort((a, b) => compareText(orderTime(a), orderTime(b)));
  const lots = new Map();
  for (const order of oldestFirst) {
    if (positionEffect(order) !== 'OPENING' || !isFilledFinal(order)) continue;
    const instrument = String(order.instrument);
    if (!lots.has(instrument)) lots.set(instrument, []);
    lots.get(instrument).push({
      price: toNumber(order.averagePrice),
      remaining: Math.abs(toNumber(order.filledQuantity)),
    });
  }

  const pnl = new Map();
  for (const order of oldestFirst) {
    if (positionEffect(order) !== 'CLOSING' || !isFilledFinal(order)) continue;
    const queue = lots.get(String(order.instrument));
    if (!queue || queue.length === 0) continue;
    const fill = toNumber(order.averagePrice);
    const coversShort = order.side === 'BUY';
    let left = Math.abs(toNumber(order.filledQuantity));
    let sum = 0;
    while (left > 0 && queue.length > 0) {
      const lot = queue[0];
      const q = Math.min(left, lot.remaining);
      sum += coversShort ? (lot.price - fill) * q : (fill - lot.price) * q;
      lot.remaining -= q;
      left -= q;
      if (lot.remaining <= LOT_EPSILON) queue.shift();
    }
    pnl.set(orderKey(order), sum);
  }
  return pnl;
}
