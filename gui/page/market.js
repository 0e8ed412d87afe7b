// What the last snapshots said about quotes, positions and figures, kept
// for pricing orders, for the positions' Last and P&L and for the order
// bar's quote line: quotes merge across snapshots, positions and figures are
// replaced. updates.js feeds it before anything is drawn; the drawing only
// reads it.

import { asList, isRecord, present, toNumber } from './values.js';
import { closingSide, limitPrice } from './prices.js';

const market = {
  prices: new Map(), // symbol -> quote
  positions: new Map(), // symbol -> signed quantity
  metrics: null,
};

export function mergeQuotes(prices) {
  if (!isRecord(prices)) return;
  for (const [symbol, quote] of Object.entries(prices)) {
    if (isRecord(quote)) market.prices.set(symbol, quote);
  }
}

export const quoteOf = (symbol) => market.prices.get(symbol);
export const hasQuote = (symbol) => market.prices.has(symbol);

export function rememberMetrics(metrics) {
  if (isRecord(metrics)) market.metrics = metrics;
}

export function rememberPositions(positions) {
  if (!Array.isArray(positions)) return;
  market.positions = new Map();
  for (const pos of positions) {
    if (isRecord(pos) && present(pos.symbol)) {
      market.positions.set(String(pos.symbol), toNumber(pos.quantity) ?? 0);
    }
  }
}

export function rememberSnapshot(snapshot) {
  mergeQuotes(snapshot.prices);
  rememberMetrics(snapshot.metrics);
  rememberPositions(snapshot.positions);
}

// What a change set names of the three; what it leaves out stays.
export function rememberChanges(changes) {
  mergeQuotes(changes.prices);
  if ('metrics' in changes) rememberMetrics(changes.metrics);
  if ('positions' in changes) rememberPositions(asList(changes.positions));
}

export const buyingPower = () => (market.metrics ? toNumber(market.metrics.stockBuyingPower) : null);

export const limitPriceFor = (symbol, side, offset) => limitPrice(market.prices.get(symbol), side, offset);

export const positionSide = (symbol) => closingSide(market.positions.get(symbol));

export const heldQuantity = (symbol) => Math.abs(market.positions.get(symbol) ?? 0);
