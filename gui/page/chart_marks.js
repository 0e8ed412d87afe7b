// What the chart draws besides the candles, read from the session's orders
// and positions: the trader's fills of a symbol on one New York day
// (markers), the symbol's working orders (price lines at their limits) and
// the open position's cost basis; and the texts of the chart's times and
// prices. Pure: no page, no library, so Node can test it.

import { asList, isRecord, present, toNumber } from './values.js';
import { isFinalOrder, orderKey, orderTime } from './pnl.js';

const NEW_YORK = 'America/New_York';
const dayFormat = new Intl.DateTimeFormat('en-CA', { timeZone: NEW_YORK, year: 'numeric', month: '2-digit', day: '2-digit' });
const minuteFormat = new Intl.DateTimeFormat('en-US', { timeZone: NEW_YORK, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
const secondFormat = new Intl.DateTimeFormat('en-US', {
  timeZone: NEW_YORK, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23',
});
const dateFormat = new Intl.DateTimeFormat('en-US', { timeZone: NEW_YORK, month: 'short', day: 'numeric' });

// The New York calendar day of an epoch millisecond, "2024-03-01".
export const newYorkDay = (ms) => dayFormat.format(ms);
// "09:31" and "09:31:05" in New York time.
export const newYorkMinute = (ms) => minuteFormat.format(ms);
export const newYorkSecond = (ms) => secondFormat.format(ms);
export const newYorkDate = (ms) => dateFormat.format(ms);

// The epoch second where the minute of `ms` starts. New York is a whole
// number of hours off UTC, so its minutes start where UTC's do: this is
// the time of the one-minute bar the moment falls in.
export const minuteOf = (ms) => Math.floor(ms / 60000) * 60;

// Decimals a price of this tick size needs (0.01 -> 2, 0.0001 -> 4, 0.25 -> 2).
export function tickDecimals(tickSize) {
  for (let d = 0; d <= 8; d++) {
    const scaled = tickSize * 10 ** d;
    if (Math.abs(scaled - Math.round(scaled)) < 1e-7) return d;
  }
  return 8;
}

// The price axis of a symbol with this tick size; a missing or unusable
// tick size reads as a cent.
export function priceFormatFor(tickSize) {
  const tick = toNumber(tickSize);
  const minMove = tick !== null && tick > 0 ? tick : 0.01;
  return { type: 'price', precision: tickDecimals(minMove), minMove };
}

// Shares as the chart and the tape write them: whole numbers plainly,
// fractions to at most four places.
export function sizeText(v) {
  return Number.isInteger(v) ? String(v) : String(Number(v.toFixed(4)));
}

const sideOf = (order) => (order.side === 'SELL' ? 'SELL' : 'BUY');

// What the chart keeps of an order version: the fields the marks read.
export function chartOrder(version) {
  if (!isRecord(version)) return null;
  const key = orderKey(version);
  if (key === null || !present(version.instrument)) return null;
  return {
    key,
    symbol: String(version.instrument),
    side: sideOf(version),
    status: present(version.status) ? String(version.status) : '',
    final: isFinalOrder(version),
    quantity: toNumber(version.quantity),
    remaining: toNumber(version.remainingQuantity),
    filled: toNumber(version.filledQuantity),
    limitPrice: toNumber(version.limitPrice),
    averagePrice: toNumber(version.averagePrice),
    time: orderTime(version),
  };
}

// The fills of `symbol` on the New York day `day`, oldest first: one per
// order, its filled quantity at its average price, at the minute of its
// last execution. { id, time (epoch s of the bar), side, quantity, price }.
export function fillMarks(orders, symbol, day) {
  const marks = [];
  for (const order of orders) {
    if (order.symbol !== symbol || order.filled === null || order.filled === 0 || order.averagePrice === null) continue;
    const ms = Date.parse(order.time);
    if (!Number.isFinite(ms) || newYorkDay(ms) !== day) continue;
    marks.push({
      id: order.key, time: minuteOf(ms), ms, side: order.side, quantity: Math.abs(order.filled), price: order.averagePrice,
    });
  }
  return marks.sort((a, b) => a.ms - b.ms);
}

// The working orders of `symbol` that have a limit: { id, side, quantity
// (what is left to fill), price }.
export function workingLines(orders, symbol) {
  const lines = [];
  for (const order of orders) {
    if (order.symbol !== symbol || order.limitPrice === null || order.final) continue;
    const left = order.remaining ?? (order.quantity === null ? null : Math.abs(order.quantity) - Math.abs(order.filled ?? 0));
    if (left === null || left <= 0) continue;
    lines.push({ id: order.key, side: order.side, quantity: Math.abs(left), price: order.limitPrice });
  }
  return lines;
}

// The working lines as the chart draws them: one line per side and price
// (the quantities summed, `count` orders), at most `limit` of them, those
// nearest `reference` first. { levels, orders: how many lines came in }.
// Hundreds of lines would hide the candles and cost a redraw each.
export function orderLevels(lines, reference, limit) {
  const byLevel = new Map();
  for (const line of lines) {
    const key = `${line.side}@${line.price}`;
    const level = byLevel.get(key);
    if (level) {
      level.quantity += line.quantity;
      level.count += 1;
    } else {
      byLevel.set(key, { id: key, side: line.side, price: line.price, quantity: line.quantity, count: 1 });
    }
  }
  const all = [...byLevel.values()];
  const distance = (level) => (reference === null ? 0 : Math.abs(level.price - reference));
  all.sort((a, b) => distance(a) - distance(b) || a.price - b.price || a.side.localeCompare(b.side));
  return { levels: all.slice(0, Math.max(0, limit)), total: all.length };
}

// The fill marks as markers: one per bar and side (the first fill's id),
// so a burst of fills in one minute is one arrow; the crosshair lists each.
export function fillGroups(marks) {
  const groups = new Map();
  for (const mark of marks) {
    const key = `${mark.time}:${mark.side}`;
    const group = groups.get(key);
    if (group) group.fills.push(mark);
    else groups.set(key, { id: mark.id, time: mark.time, side: mark.side, fills: [mark] });
  }
  return [...groups.values()];
}

// The cost basis of the open position in `symbol`; null without one.
export function costBasisOf(positions, symbol) {
  for (const pos of asList(positions)) {
    if (!isRecord(pos) || pos.symbol !== symbol) continue;
    const quantity = toNumber(pos.quantity);
    const basis = toNumber(pos.costBasis);
    if (quantity !== null && quantity !== 0 && basis !== null) return basis;
  }
  return null;
}

// A bar of open_chart or a chart-bar event as the library takes it; null
// for one without a whole-second time or with a price that is not a number.
export function readBar(bar) {
  if (!isRecord(bar) || !Number.isSafeInteger(bar.time)) return null;
  const values = ['open', 'high', 'low', 'close'].map((name) => (typeof bar[name] === 'number' && Number.isFinite(bar[name]) ? bar[name] : null));
  if (values.includes(null)) return null;
  const [open, high, low, close] = values;
  const volume = typeof bar.volume === 'number' && Number.isFinite(bar.volume) && bar.volume >= 0 ? bar.volume : 0;
  return { time: bar.time, open, high, low, close, volume };
}

// A print { time (epoch ms), price, size }, or null.
export function readPrint(print) {
  if (!isRecord(print)) return null;
  const { time, price, size } = print;
  if (![time, price, size].every((v) => typeof v === 'number' && Number.isFinite(v))) return null;
  return { time, price, size };
}

// Where a print traded against the quote: 'up' at or above the ask, 'down'
// at or below the bid, 'mid' between them or without a quote.
export function printSide(price, quote) {
  const ask = quote ? toNumber(quote.ask) : null;
  const bid = quote ? toNumber(quote.bid) : null;
  if (ask !== null && ask > 0 && price >= ask) return 'up';
  if (bid !== null && bid > 0 && price <= bid) return 'down';
  return 'mid';
}
