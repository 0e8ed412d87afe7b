// The order bar's status for the order a hotkey or SEND placed: first that
// it was sent, then what the session's news says of that order (partly
// filled, filled, rejected, cancelled), until the order is final.
//
// Only the latest action is followed. A newer action replaces the followed
// one, and so does any other text on the status line: whoever wrote it (the
// trader's next action, a notice) ends the following, and a late answer of
// the older order never overwrites it.
//
// The texts are pure functions of what was sent and an order record, so a
// test can feed them records. The order is known by the ids in
// place_order's answer ({ orderId, orderChainId }); an answer without ids
// leaves the status at "Sent". The platform's push can overtake that
// answer, so the versions of the symbol that arrive while it is awaited are
// kept until it comes.

import { $, setObStatus } from './dom.js';
import { listen } from './bridge.js';
import { asList, isRecord, present, toNumber } from './values.js';
import { newOrderVersions } from './order_history.js';
import { isFinalOrder } from './pnl.js';
import { takingUpdates } from './session.js';

// Versions kept while an answer is awaited; a whole state brings every
// order of the symbol again, so older ones can go.
const AWAITED_VERSIONS_LIMIT = 256;

// ---- texts (pure) ----

// A price with at least two and at most four decimals: "192.35", "10.00",
// "0.1234".
export function priceText(price) {
  const rounded = Number(price.toFixed(4));
  const text = String(rounded);
  const dot = text.indexOf('.');
  return dot >= 0 && text.length - dot - 1 >= 2 ? text : rounded.toFixed(2);
}

const quantityText = (q) => String(Math.abs(q));
const atPrice = (price) => (price !== null && price > 0 ? ` @ ${priceText(price)}` : '');

// What an action sent, once the broker took it. `terms` is
// { side, quantity, symbol, price } for an order (price null at market) or
// { close: true, half, symbol, price } for a close.
export function sentText(terms) {
  const price = toNumber(terms.price);
  if (terms.close) return `Close sent ${terms.symbol}${terms.half ? ' (half)' : ''}${atPrice(price)}`;
  return `Sent ${terms.side} ${quantityText(terms.quantity)} ${terms.symbol}${atPrice(price)}`;
}

// The ids of the order an answer of place_order or close_symbol_position
// names, as text; null when it names none.
export function orderIdsOf(answer) {
  if (!isRecord(answer)) return null;
  const idText = (v) => ((typeof v === 'string' && v !== '') || Number.isFinite(v) ? String(v) : null);
  const ids = { orderId: idText(answer.orderId), orderChainId: idText(answer.orderChainId) };
  return ids.orderId === null && ids.orderChainId === null ? null : ids;
}

// Whether an order record is the order `ids` name: its chain when both
// have one (a replaced order keeps its chain), else its order id.
export function isOrderOf(order, ids) {
  if (!isRecord(order) || ids === null) return false;
  if (ids.orderChainId !== null && present(order.orderChainId)) {
    return String(order.orderChainId) === ids.orderChainId;
  }
  return ids.orderId !== null && present(order.orderId) && String(order.orderId) === ids.orderId;
}

const FILLED = new Set(['FILLED', 'COMPLETED']);
const CANCELLED = new Set(['CANCELLED', 'CANCELED']);

// What a version of the followed order says, or null while it says nothing
// beyond "sent" (pending, working without a fill). Side, quantity and
// symbol are the order's own, else those sent (a close sends neither side
// nor quantity). `final` is true when the order can change no more
// (isFinalOrder).
export function orderStatusText(order, terms) {
  const final = isFinalOrder(order);
  const status = present(order.status) ? String(order.status).toUpperCase() : '';
  const side = present(order.side) ? String(order.side) : terms.side ?? '';
  const symbol = present(order.instrument) ? String(order.instrument) : terms.symbol;
  const quantity = Math.abs(toNumber(order.quantity) ?? toNumber(terms.quantity) ?? 0);
  const filled = Math.abs(toNumber(order.filledQuantity) ?? 0);
  const average = toNumber(order.averagePrice);
  const price = average !== null && average > 0 ? average : toNumber(order.limitPrice);
  const what = `${side} ${quantityText(quantity)} ${symbol}`;
  if (FILLED.has(status)) {
    return { text: `Filled ${side} ${quantityText(filled || quantity)} ${symbol}${atPrice(price)}`, final };
  }
  if (status === 'REJECTED') {
    const reason = present(order.rejectReason) ? String(order.rejectReason) : null;
    return { text: reason === null ? `Rejected ${what}` : `Rejected: ${reason}`, final };
  }
  if (CANCELLED.has(status)) return { text: `Cancelled ${what}`, final };
  if (status === 'EXPIRED') return { text: `Expired ${what}`, final };
  if (filled > 0 && filled < quantity) {
    return {
      text: `Partly filled ${quantityText(filled)}/${quantityText(quantity)} ${side} ${symbol}${atPrice(price)}`,
      final,
    };
  }
  return null;
}

// ---- following (the status line) ----

const follow = {
  ticket: 0, // the number of the latest action
  shown: null, // the text this module last put on the status line
  terms: null, // what the followed action sent; null: nothing followed
  awaiting: false, // its answer is not in yet
  awaited: new Map(), // while awaiting: order key -> the symbol's latest version
  ids: null, // the followed order's ids, once the answer named them
  last: null, // { version, filled } of the last version shown
  listening: false,
};

function show(text) {
  follow.shown = text;
  setObStatus(text);
}

// The line still shows what this module wrote: nobody has spoken since.
const lineIsOurs = () => $('ob-status').textContent === follow.shown;

function stopFollowing() {
  follow.terms = null;
  follow.awaiting = false;
  follow.awaited.clear();
  follow.ids = null;
  follow.last = null;
}

const orderKeyOf = (order) => String(order.orderChainId ?? order.orderId ?? '');

// An older version than the one shown (a whole state after a change set,
// a replayed set) must not take the status back.
function isOlder(order) {
  if (follow.last === null) return false;
  const version = toNumber(order.version);
  if (version !== null && follow.last.version !== null && version < follow.last.version) return true;
  return Math.abs(toNumber(order.filledQuantity) ?? 0) < follow.last.filled;
}

function showVersion(order) {
  if (isOlder(order)) return;
  const said = orderStatusText(order, follow.terms);
  if (said === null) return;
  follow.last = { version: toNumber(order.version), filled: Math.abs(toNumber(order.filledQuantity) ?? 0) };
  show(said.text);
  if (said.final) stopFollowing();
}

function onOrderVersion(order) {
  if (!isRecord(order)) return;
  if (follow.awaiting) {
    const symbol = present(order.instrument) ? String(order.instrument).toUpperCase() : follow.terms.symbol;
    if (symbol !== follow.terms.symbol || (!present(order.orderChainId) && !present(order.orderId))) return;
    const key = orderKeyOf(order);
    follow.awaited.delete(key);
    follow.awaited.set(key, order);
    if (follow.awaited.size > AWAITED_VERSIONS_LIMIT) follow.awaited.delete(follow.awaited.keys().next().value);
    return;
  }
  if (isOrderOf(order, follow.ids)) showVersion(order);
}

function onOrderVersions(orders) {
  if (follow.terms === null || !takingUpdates()) return;
  if (!lineIsOurs()) {
    stopFollowing();
    return;
  }
  for (const order of orders) {
    onOrderVersion(order);
    if (follow.terms === null) return;
  }
}

function listenForOrders() {
  if (follow.listening) return;
  follow.listening = true;
  listen('state-update', (payload) => {
    if (isRecord(payload) && isRecord(payload.state)) onOrderVersions(asList(payload.state.orders));
  });
  listen('state-changes', (changes) => {
    if (isRecord(changes)) onOrderVersions(newOrderVersions(changes, null));
  });
}

// Whether the answer or failure of action `ticket` may still speak: no
// newer action began and nobody else wrote on the line since.
function mayAnswer(ticket) {
  if (ticket !== follow.ticket) return false;
  if (lineIsOurs()) return true;
  stopFollowing();
  return false;
}

function answered(ticket, answer) {
  if (!mayAnswer(ticket)) return;
  const terms = follow.terms;
  const ids = orderIdsOf(answer);
  const seen = [...follow.awaited.values()].filter((order) => isOrderOf(order, ids));
  stopFollowing();
  show(sentText(terms));
  if (ids === null) return;
  follow.terms = terms;
  follow.ids = ids;
  if (seen.length > 0) showVersion(seen.at(-1));
}

function refused(ticket, err) {
  if (!mayAnswer(ticket)) return;
  stopFollowing();
  show(`Error: ${err}`);
}

// Shows `progress`, calls `place` (which must start the command at once,
// before any await, so the order carries its key's time) and follows the
// order it placed. `terms` are as sentText takes them, the symbol
// upper-case. Never rejects: a failure is shown as "Error: {text}".
export async function sendFollowed(progress, terms, place) {
  listenForOrders();
  stopFollowing();
  follow.ticket += 1;
  const ticket = follow.ticket;
  follow.terms = terms;
  follow.awaiting = true;
  show(progress);
  let answer;
  try {
    answer = await place();
  } catch (err) {
    refused(ticket, err);
    return;
  }
  answered(ticket, answer);
}
