// The orders table: draws the session's order history (order_history.js)
// row by row. A change set redraws only the rows of the orders it names; the
// other drawn rows at most see their P&L cell rewritten.
//
// Styling and laying out thousands of rows costs seconds, so only the rows
// in view (and a few beyond each edge, for short scrolls) are drawn; two
// spacers of the same fixed row height stand in for the others.

import { $, cell, rowButton, setObStatus, setText, show } from './dom.js';
import { invoke } from './bridge.js';
import { present, toNumber } from './values.js';
import { localTime } from './format.js';
import { isFinalOrder, orderKey, orderTime } from './pnl.js';
import { OrderHistory } from './order_history.js';

const PNL_COLUMN = 6;
const ORDER_ROW_PX = 36; // #orders-body tr in style.css, until a row is measured
const ROWS_BEYOND_VIEW = 8;
const ROWS_WITHOUT_VIEW = 40; // while the section has no height yet

const history = new OrderHistory();
const view = {
  rows: new Map(), // order key -> its row, for the rows drawn (those in view)
  pnlShown: new Map(), // order key -> the P&L text its drawn row shows
  rowPx: null, // the height an order row is drawn at, once measured
};

function pnlCell(key) {
  const text = history.pnlText(key);
  if (text === '--') return cell(text, 'num');
  return cell(text, `num pnl ${history.pnl.get(key) >= 0 ? 'positive' : 'negative'}`);
}

// A linked order's kind, as its row names it under its parent: a stop
// (STOP or STOP_LIMIT) or a take-profit target.
const linkKind = (order) => (String(order.type).startsWith('STOP') ? 'stop' : 'target');

// A stop this window holds, as a row of its own kind: what it is, in the
// shell's words, and its Cancel.
function heldRow(key, stop) {
  const tr = document.createElement('tr');
  tr.className = 'held-stop';
  tr.dataset.key = key;
  tr.dataset.heldId = stop.heldId;
  if (present(stop.parentId)) tr.dataset.parent = String(stop.parentId);
  const side = present(stop.side) ? String(stop.side) : '?';
  const note = cell(present(stop.text) ? String(stop.text) : 'stop held by this window', 'held-text');
  note.colSpan = 7;
  note.title = note.textContent;
  const act = cell('', 'act');
  act.append(rowButton('Cancel', 'btn-cancel', () => cancelHeldStop(stop.heldId)));
  tr.append(cell(present(stop.instrument) ? String(stop.instrument) : '?'), cell(side, side === 'BUY' ? 'buy' : 'sell'),
    note, act);
  return tr;
}

function orderRow(key, order) {
  if (order.held) return heldRow(key, order);
  const isFinal = isFinalOrder(order);
  const hasChain = present(order.orderChainId);
  const side = present(order.side) ? String(order.side) : '?';
  // A stop shows its trigger where a limit order shows its limit.
  const limit = toNumber(order.limitPrice) ?? toNumber(order.stopPrice);
  const fill = toNumber(order.averagePrice);

  const tr = document.createElement('tr');
  if (isFinal) tr.className = 'final';
  tr.dataset.key = orderKey(order);
  if (present(order.orderId)) tr.dataset.orderId = String(order.orderId);
  if (hasChain) tr.dataset.chainId = String(order.orderChainId);
  const type = cell(present(order.type) ? String(order.type) : '?');
  if (history.anchorOf(key) !== key) {
    // Listed under its parent: named as the parent's stop or target.
    tr.classList.add('linked');
    tr.dataset.parent = String(order.parentId);
    type.textContent = `\u21b3 ${linkKind(order)}`;
    type.title = `${linkKind(order)} of #${order.parentId} (${present(order.type) ? order.type : '?'})`;
  }
  tr.append(
    cell(present(order.instrument) ? String(order.instrument) : '?'),
    cell(side, side === 'BUY' ? 'buy' : 'sell'),
    type,
    cell(Math.abs(toNumber(order.quantity) ?? 0).toFixed(1), 'num'),
    cell(limit === null ? '--' : limit.toFixed(2), 'num'),
    cell(fill === null ? '--' : fill.toFixed(2), 'num'),
  );

  tr.append(pnlCell(orderKey(order)));

  tr.append(
    cell(present(order.status) ? String(order.status) : '?'),
    cell(localTime(orderTime(order))),
  );

  const act = cell('', 'act');
  if (hasChain && !isFinal) {
    const chainId = String(order.orderChainId);
    act.append(rowButton('Cancel', 'btn-cancel', () => cancelOrder(chainId)));
  }
  tr.append(act);
  return tr;
}

// Fonts and borders differ between engines: the spacers take the height
// of a drawn row, not what the style sheet asks for.
function orderRowHeight() {
  if (view.rowPx === null) {
    const px = $('orders-body').rows[0]?.getBoundingClientRect().height;
    if (px > 0) view.rowPx = px;
  }
  return view.rowPx ?? ORDER_ROW_PX;
}

// The rows [first, end) of history.rowOrder that the view needs. `first` is
// even, so a drawn row keeps the stripe of its place in the whole table.
function orderRowWindow() {
  const count = history.rowOrder.length;
  const rowPx = orderRowHeight();
  const section = $('orders-section');
  const viewPx = section.clientHeight;
  if (viewPx <= 0) return { first: 0, end: Math.min(count, ROWS_WITHOUT_VIEW) };
  const hiddenPx = section.getBoundingClientRect().top - $('orders-above').getBoundingClientRect().top;
  const top = Math.floor(Math.max(0, hiddenPx) / rowPx) - ROWS_BEYOND_VIEW;
  const first = Math.min(Math.max(0, top), count) & ~1;
  const end = Math.ceil(Math.max(0, hiddenPx + viewPx) / rowPx) + ROWS_BEYOND_VIEW;
  return { first, end: Math.max(first, Math.min(count, end)) };
}

function sizeSpacer(id, px) {
  const style = $(id).rows[0].style;
  const height = `${px}px`;
  if (style.height !== height) style.height = height;
}

function sizeOrderSpacers(rowsAbove, rowsBelow) {
  const rowPx = orderRowHeight();
  sizeSpacer('orders-above', rowsAbove * rowPx);
  sizeSpacer('orders-below', rowsBelow * rowPx);
}

function showPnl(key, tr) {
  const text = history.pnlText(key);
  if (text === view.pnlShown.get(key)) return;
  view.pnlShown.set(key, text);
  tr.children[PNL_COLUMN].replaceWith(pnlCell(key));
}

// Draws the rows in view, building only those not drawn yet and those in
// `redraw`; rows still in view stay the same elements, in place.
function drawOrderWindow(redraw = new Set()) {
  const { first, end } = orderRowWindow();
  const keys = history.rowOrder.slice(first, end);
  const wanted = new Set(keys);
  for (const [key, tr] of view.rows) {
    if (wanted.has(key) && !redraw.has(key)) continue;
    tr.remove();
    view.rows.delete(key);
    view.pnlShown.delete(key);
  }
  const body = $('orders-body');
  let next = body.firstChild;
  for (const key of keys) {
    let tr = view.rows.get(key);
    if (tr) {
      showPnl(key, tr);
    } else {
      tr = orderRow(key, history.orders.get(key));
      view.rows.set(key, tr);
      view.pnlShown.set(key, history.pnlText(key));
    }
    if (tr === next) next = next.nextSibling;
    else body.insertBefore(tr, next);
  }
  sizeOrderSpacers(first, history.rowOrder.length - (first + keys.length));
}

// Scrolling or resizing the orders section shows other rows.
export function followOrdersView() {
  const redraw = () => { if (!history.stale) drawOrderWindow(); };
  $('orders-section').addEventListener('scroll', redraw, { passive: true });
  new ResizeObserver(redraw).observe($('orders-section'));
}

function buildOrdersTable() {
  history.rebuild();
  view.rows = new Map();
  view.pnlShown = new Map();
  $('orders-body').replaceChildren();
  drawOrderWindow();
}

// Moves each changed order to its place and redraws its row if it is in view.
function patchOrdersTable() {
  drawOrderWindow(history.applyChanges());
}

// Brings the table up to the history: built afresh when stale, else patched
// with the orders that changed.
export function drawOrders() {
  if (history.stale) {
    buildOrdersTable();
  } else if (history.changed.size > 0) {
    patchOrdersTable();
  } else {
    return;
  }
  const count = history.rowOrder.length;
  setText($('ord-count'), String(count));
  show($('orders-empty'), count === 0);
}

export function mergeOrders(orders) {
  history.mergeAll(orders);
}

export function updateOrders(orders) {
  mergeOrders(orders);
  drawOrders();
}

export function clearOrderHistory() {
  history.clear();
}

export function followAccount(current) {
  history.followAccount(current);
}

// Empties the table; the history stays until someone clears it.
export function resetOrdersTable() {
  $('orders-body').replaceChildren();
  sizeOrderSpacers(0, 0);
  history.forgetRows();
  view.rows = new Map();
  $('ord-count').textContent = '0';
  show($('orders-empty'), true);
}

// The shell's list of the stops this window holds (held-stops).
export function showHeldStops(payload) {
  history.setHeldStops(payload?.stops);
  drawOrders();
}

async function cancelHeldStop(id) {
  try {
    await invoke('cancel_held_stop', { id });
  } catch (err) {
    setObStatus(`Cancel error: ${err}`);
  }
}

async function cancelOrder(orderChainId) {
  try {
    await invoke('cancel_order', { orderChainId });
  } catch (err) {
    setObStatus(`Cancel error: ${err}`);
  }
}
