// Number, time and name texts as the page shows them. Pure; times and digit
// grouping follow the locale and time zone the page runs in.

import { present, toNumber } from './values.js';

export const DOT_SEPARATOR = ' \u00b7 ';
export const ELLIPSIS = '\u2026';

// Two decimals, or "--" for a missing or unreadable figure.
export function fmt(v) {
  const n = toNumber(v);
  return n === null ? '--' : n.toFixed(2);
}

// Binary floats put 10.005 just below the half cent; going through 12
// significant digits first lets the half round up as a trader expects.
export function roundCents(x) {
  return Math.round(Number((x * 100).toPrecision(12))) / 100;
}

// A signed amount such as "+250.00" or "-5.00".
export function signedAmount(v) {
  return `${v >= 0 ? '+' : ''}${v.toFixed(2)}`;
}

export function localTime(value) {
  if (!present(value)) return '--';
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? '--' : d.toLocaleTimeString();
}

export function groupDigits(v) {
  return (toNumber(v) ?? 0).toLocaleString();
}

// A duration in microseconds with the unit that keeps it short.
export function durationText(us) {
  if (us < 1000) return `${Math.round(us)} µs`;
  if (us < 10000) return `${(us / 1000).toFixed(1)} ms`;
  if (us < 10000000) return `${Math.round(us / 1000)} ms`;
  return `${(us / 1000000).toFixed(1)} s`;
}

export function brokerLabel(type) {
  if (type === 'dxtrade') return 'dxTrade';
  if (type === 'ibkr') return 'IBKR';
  return String(type);
}

// "NITE_SHORT_LOCATE" reads as "NITE".
export function destinationLabel(code) {
  return code.replaceAll('_', ' ').replace(/SHORT LOCATE$/, '').trim();
}
