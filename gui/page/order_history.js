// The session's order history: every order version merged by key, the
// order the table lists them in (newest first) and the matched P&L. Pure;
// the orders table draws from it.
//
// A new order version replaces or inserts its own place in `rowOrder`, so
// one change among thousands of orders costs one row, not a table.

import { asList, isRecord, present, sameJson } from './values.js';
import { signedAmount } from './format.js';
import {
  compareText, computeFifoPnl, instrumentOf, isFilledFinal, orderKey, orderTime, positionEffect,
} from './pnl.js';

// What the history keeps of an order version: the fields the table shows
// and the sort and the matching read, and the order's first-seen number
// (ties in the sort). A session piles up thousands of orders, and each
// version also carries what the page never reads (codes, the account, the
// leg's own figures); the texts that repeat from order to order
// (instrument, side, type, status, the leg's effect) are kept once, not
// once per order as each message brings them. The issue time is read only
// when there is no transaction time, so only then is it kept. Every record
// has the same fields, made in one literal, which the engine stores in one
// block. Kept whole, with the number in a map of its own, an order cost
// the page's process about 1.5 MiB a thousand.
const SHARED_TEXT_LIMIT = 32; // longer texts hardly repeat

export class OrderHistory {
  constructor() {
    this.orders = new Map(); // order key -> order record, in first-seen order
    this.account = null; // the account whose orders these are
    this.stale = true; // rowOrder and pnl must be built afresh from orders
    this.changed = new Set(); // keys whose version rowOrder does not place yet
    this.nextSeq = 0; // the first-seen number of the next new order
    this.rowOrder = []; // order keys as the table lists them, newest first
    this.pnl = new Map(); // order key -> matched P&L, for the orders that have one
    this.pnlInstruments = new Set(); // instruments whose matching is out of date
    this.texts = new Map(); // a repeating text -> the one copy kept of it
    this.legs = new Map(); // a leg's position effect -> the one legs list kept for it
  }

  shared(text) {
    if (typeof text !== 'string' || text.length > SHARED_TEXT_LIMIT) return text;
    const known = this.texts.get(text);
    if (known !== undefined) return known;
    this.texts.set(text, text);
    return text;
  }

  // The kept legs are never changed, so orders with the same effect share them.
  sharedLegs(effect) {
    if (effect !== null && typeof effect !== 'string') return [{ positionEffect: effect }];
    let legs = this.legs.get(effect);
    if (legs === undefined) {
      legs = Object.freeze([Object.freeze({ positionEffect: effect })]);
      this.legs.set(effect, legs);
    }
    return legs;
  }

  kept(version, seq) {
    const effect = positionEffect(version);
    const timed = present(version.transactionTime);
    return {
      orderChainId: version.orderChainId,
      orderId: version.orderId,
      instrument: this.shared(version.instrument),
      side: this.shared(version.side),
      type: this.shared(version.type),
      status: this.shared(version.status),
      quantity: version.quantity,
      limitPrice: version.limitPrice,
      averagePrice: version.averagePrice,
      filledQuantity: version.filledQuantity,
      transactionTime: timed ? version.transactionTime : undefined,
      issueTime: timed ? undefined : version.issueTime,
      legs: effect === undefined ? undefined : this.sharedLegs(effect),
      seq,
    };
  }

  merge(version) {
    if (!isRecord(version)) return;
    const key = orderKey(version);
    if (key === null) return;
    const old = this.orders.get(key);
    const order = this.kept(version, old === undefined ? this.nextSeq : old.seq);
    if (sameJson(order, old)) return;
    if (old === undefined) this.nextSeq += 1;
    // Only filled final orders take part in the matching.
    if (isFilledFinal(order)) this.pnlInstruments.add(instrumentOf(order));
    if (old && isFilledFinal(old)) this.pnlInstruments.add(instrumentOf(old));
    this.orders.set(key, order);
    this.changed.add(key);
  }

  mergeAll(orders) {
    for (const order of asList(orders)) this.merge(order);
  }

  clear() {
    this.orders.clear();
    this.changed.clear();
    this.stale = true;
  }

  // The history belongs to one account. Snapshots of the account switched
  // away from can still be on their way after the pick empties it; the first
  // snapshot of another account starts the history afresh, so no order of
  // one account is ever listed under another.
  followAccount(current) {
    if (!isRecord(current) || !present(current.id)) return;
    const id = String(current.id);
    if (this.account !== null && this.account !== id) this.clear();
    this.account = id;
  }

  // The listing is gone (the screen was emptied); the next draw builds it afresh.
  forgetRows() {
    this.stale = true;
    this.rowOrder = [];
  }

  // Newest first; equal times keep first-seen order and orders without a
  // time (empty text) sink to the end.
  compareRows(keyA, keyB) {
    const a = this.orders.get(keyA);
    const b = this.orders.get(keyB);
    const byTime = compareText(orderTime(b), orderTime(a));
    return byTime !== 0 ? byTime : a.seq - b.seq;
  }

  // Where `key` goes in rowOrder (which does not hold it).
  rowIndexFor(key) {
    let lo = 0;
    let hi = this.rowOrder.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.compareRows(this.rowOrder[mid], key) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Lists and matches every order afresh.
  rebuild() {
    this.stale = false;
    this.changed.clear();
    this.rowOrder = [...this.orders.keys()].sort((a, b) => this.compareRows(a, b));
    this.pnl = computeFifoPnl(this.rowOrder.map((key) => this.orders.get(key)));
    this.pnlInstruments = new Set();
  }

  // Moves each changed order to its place and matches again the instruments
  // whose fills changed. Returns the keys whose rows are out of date.
  applyChanges() {
    const changed = this.changed;
    this.changed = new Set();
    for (const key of changed) {
      const at = this.rowOrder.indexOf(key);
      if (at >= 0) this.rowOrder.splice(at, 1);
    }
    for (const key of changed) this.rowOrder.splice(this.rowIndexFor(key), 0, key);
    this.rematchPnl();
    return changed;
  }

  // FIFO matching stays within an instrument: only the instruments whose
  // filled orders changed are matched again.
  rematchPnl() {
    const instruments = this.pnlInstruments;
    if (instruments.size === 0) return;
    this.pnlInstruments = new Set();
    const keys = this.rowOrder.filter((key) => instruments.has(instrumentOf(this.orders.get(key))));
    const matched = computeFifoPnl(keys.map((key) => this.orders.get(key)));
    for (const key of keys) {
      if (matched.has(key)) this.pnl.set(key, matched.get(key));
      else this.pnl.delete(key);
    }
  }

  // The P&L column's text: only chained orders with a match show a figure.
  pnlText(key) {
    const order = this.orders.get(key);
    if (!present(order.orderChainId) || !this.pnl.has(key)) return '--';
    return signedAmount(this.pnl.get(key));
  }
}

// The order versions of a change set newer than revision `since` (null:
// all of them), in arrival order.
export function newOrderVersions(changes, since) {
  const versions = [];
  for (const entry of asList(changes.orders)) {
    if (!Array.isArray(entry) || entry.length !== 2) continue;
    if (since !== null && !(entry[0] > since)) continue;
    versions.push(entry[1]);
  }
  return versions;
}
