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
// block.
const SHARED_TEXT_LIMIT = 32; // longer texts hardly repeat

// A stop this window holds (held-stops) is listed as a row of its own
// kind under this key, beside the orders.
export const heldKey = (id) => `held:${id}`;

// The key of the order `record` is linked under: a bracket child's parent,
// or a held stop's entry; null for an order without one.
function parentKeyOf(record) {
  const parent = record.parentId;
  return present(parent) && String(parent) !== '0' ? String(parent) : null;
}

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
    this.children = new Map(); // parent key -> the keys listed under it
    this.held = new Map(); // held key -> the held stop's row record, of this history's account
    this.heldSource = []; // the held stops as last listed, of every account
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
      finalStatus: version.finalStatus === true,
      quantity: version.quantity,
      limitPrice: version.limitPrice,
      averagePrice: version.averagePrice,
      filledQuantity: version.filledQuantity,
      transactionTime: timed ? version.transactionTime : undefined,
      issueTime: timed ? undefined : version.issueTime,
      legs: effect === undefined ? undefined : this.sharedLegs(effect),
      parentId: version.parentId,
      stopPrice: version.stopPrice,
      seq,
    };
  }

  // Notes `key` under its parent, so that the parent's moves take it along.
  link(key, record) {
    const parent = parentKeyOf(record);
    if (parent === null) return;
    if (!this.children.has(parent)) this.children.set(parent, new Set());
    this.children.get(parent).add(key);
  }

  // Marks an order and what is listed under it as needing their places again.
  touch(key) {
    this.changed.add(key);
    for (const child of this.children.get(key) ?? []) this.changed.add(child);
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
    this.link(key, order);
    this.touch(key);
  }

  // The stops this window holds, as the shell lists them (rows of
  // held_stop_json); those of another account than this history's are left
  // out. Replaces the rows listed before.
  setHeldStops(stops) {
    this.heldSource = asList(stops);
    this.placeHeld();
  }

  placeHeld() {
    for (const [key, record] of this.held) {
      this.orders.delete(key);
      this.children.get(parentKeyOf(record))?.delete(key);
      this.changed.add(key);
    }
    this.held = new Map();
    for (const stop of this.heldSource) {
      if (!isRecord(stop) || !present(stop.id)) continue;
      if (this.account !== null && present(stop.account) && String(stop.account) !== this.account) continue;
      const key = heldKey(String(stop.id));
      this.held.set(key, {
        held: true,
        heldId: String(stop.id),
        orderId: key,
        instrument: stop.symbol,
        side: stop.side,
        type: 'STOP',
        status: 'HELD',
        quantity: stop.quantity,
        stopPrice: stop.stopPrice,
        text: stop.text,
        parentId: stop.entryChainId,
        seq: this.nextSeq,
      });
      this.nextSeq += 1;
    }
    for (const [key, record] of this.held) {
      this.orders.set(key, record);
      this.link(key, record);
      this.changed.add(key);
    }
  }

  mergeAll(orders) {
    for (const order of asList(orders)) this.merge(order);
  }

  clear() {
    this.orders.clear();
    this.children.clear();
    this.changed.clear();
    this.stale = true;
    this.held = new Map();
    this.placeHeld();
  }

  // The history belongs to one account. Snapshots of the account switched
  // away from can still be on their way after the pick empties it; the first
  // snapshot of another account starts the history afresh, so no order of
  // one account is ever listed under another.
  followAccount(current) {
    if (!isRecord(current) || !present(current.id)) return;
    const id = String(current.id);
    const switched = this.account !== null && this.account !== id;
    this.account = id;
    if (switched) this.clear();
  }

  // The listing is gone (the screen was emptied); the next draw builds it afresh.
  forgetRows() {
    this.stale = true;
    this.rowOrder = [];
  }

  // Where an order is listed: under its parent when the history holds
  // the parent, else in its own place.
  anchorOf(key) {
    const parent = parentKeyOf(this.orders.get(key));
    return parent !== null && this.orders.has(parent) ? parent : key;
  }

  // Newest first; equal times keep first-seen order and orders without a
  // time (empty text) sink to the end. A linked order follows its parent:
  // the parent first, then its linked orders in first-seen order, then the
  // stops this window holds for it.
  compareRows(keyA, keyB) {
    if (keyA === keyB) return 0;
    const anchorA = this.anchorOf(keyA);
    const anchorB = this.anchorOf(keyB);
    if (anchorA === anchorB) {
      if (keyA === anchorA || keyB === anchorB) return keyA === anchorA ? -1 : 1;
      const a = this.orders.get(keyA);
      const b = this.orders.get(keyB);
      // The broker's linked orders before the stops this window holds.
      if (Boolean(a.held) !== Boolean(b.held)) return a.held ? 1 : -1;
      return a.seq - b.seq;
    }
    const a = this.orders.get(anchorA);
    const b = this.orders.get(anchorB);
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
    for (const key of changed) {
      if (this.orders.has(key)) this.rowOrder.splice(this.rowIndexFor(key), 0, key);
    }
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
