// The positions table and its Close buttons. Rebuilt whole only when the
// symbols or their order change; otherwise each row rewrites only the cells
// whose text changed, so a fill repaints its own figures, not the table.
// A quote rewrites the Last and P&L cells of its symbol's rows and nothing
// else: rows are found by symbol, not by walking the table.

import { $, cell, rowButton, setClass, setText, show, span } from './dom.js';
import { invoke } from './bridge.js';
import { asList, isRecord, present, sameJson, toNumber } from './values.js';
import { fmt } from './format.js';
import { limitPriceFor, positionSide, quoteOf } from './market.js';
import { positionFigures } from './position_figures.js';
import { withKeyTime } from './latency.js';
import { sendFollowed } from './order_follow.js';

// The row Close button prices a little through the spread so it fills.
const CLOSE_BUTTON_OFFSET = 0.05;

// Columns of a row after the four position figures (index.html's header).
const LAST_COLUMN = 4;
const PNL_COLUMN = 5;
const ACTION_COLUMN = 6;

const table = {
  shown: null, // the positions list the table was built from
  rowsOf: new Map(), // symbol -> indexes of its rows in `shown` and the body
};

function positionSymbol(pos) {
  if (present(pos.symbol)) return String(pos.symbol);
  if (isRecord(pos.positionKey) && present(pos.positionKey.positionCode)) {
    return String(pos.positionKey.positionCode);
  }
  return '?';
}

// What a row shows: the text and class of each figure cell.
function positionCells(pos) {
  const qty = toNumber(pos.quantity) ?? 0;
  return {
    qty,
    cells: [
      [positionSymbol(pos), ''],
      [qty.toFixed(1), qty >= 0 ? 'num positive' : 'num negative'],
      [fmt(pos.cost), 'num'],
      [fmt(pos.costBasis), 'num'],
    ],
  };
}

function showCloseButton(act, symbol, qty) {
  const has = act.firstChild !== null;
  if (has === (qty !== 0)) return;
  if (has) act.replaceChildren();
  else act.append(rowButton('Close', 'btn-close', () => closeFromRow(symbol)));
}

// The Last cell keeps two parts, the figure and the "delayed" tag, so
// that a quote rewrites their text and never the cell.
function lastCell() {
  const td = cell('', 'num last');
  td.append(span('', 'figure'), span('', 'delayed-tag hidden'));
  return td;
}

// Writes the row's Last and P&L at the symbol's current quote.
function showMarket(tr, pos) {
  const figures = positionFigures(pos.quantity, pos.costBasis, quoteOf(positionSymbol(pos)));
  const [figure, tag] = tr.cells[LAST_COLUMN].children;
  setText(figure, figures.last);
  setText(tag, figures.delayed ? 'delayed' : '');
  show(tag, figures.delayed);
  const pnl = tr.cells[PNL_COLUMN];
  setText(pnl, figures.pnl);
  setClass(pnl, figures.sign === null ? 'num' : `num pnl ${figures.sign}`);
}

function positionRow(pos) {
  const { qty, cells } = positionCells(pos);
  const tr = document.createElement('tr');
  tr.append(...cells.map(([text, className]) => cell(text, className)), lastCell(), cell('', 'num'));
  const act = cell('', 'act');
  showCloseButton(act, cells[0][0], qty);
  tr.append(act);
  showMarket(tr, pos);
  return tr;
}

function patchPositionRow(tr, pos) {
  const { qty, cells } = positionCells(pos);
  cells.forEach(([text, className], i) => {
    setText(tr.cells[i], text);
    setClass(tr.cells[i], className);
  });
  showMarket(tr, pos);
  showCloseButton(tr.cells[ACTION_COLUMN], cells[0][0], qty);
}

const symbolsOf = (list) => list.map(positionSymbol);

function indexRows(list) {
  table.rowsOf = new Map();
  list.forEach((pos, i) => {
    const symbol = positionSymbol(pos);
    if (!table.rowsOf.has(symbol)) table.rowsOf.set(symbol, []);
    table.rowsOf.get(symbol).push(i);
  });
}

// Draws a positions list at the quotes market.js holds; answers false when
// the list is the one shown, whose rows then still show older quotes.
export function updatePositions(positions) {
  const list = asList(positions).filter(isRecord);
  if (sameJson(list, table.shown)) return false;
  const sameRows = table.shown !== null && sameJson(symbolsOf(list), symbolsOf(table.shown));
  table.shown = list;
  setText($('pos-count'), String(list.length));
  const body = $('positions-body');
  if (sameRows) {
    list.forEach((pos, i) => patchPositionRow(body.rows[i], pos));
    return true;
  }
  indexRows(list);
  if (list.length === 0) {
    body.replaceChildren();
    show($('positions-empty'), true);
    return true;
  }
  show($('positions-empty'), false);
  const rows = document.createDocumentFragment();
  for (const pos of list) rows.append(positionRow(pos));
  body.replaceChildren(rows);
  return true;
}

// Redraws Last and P&L of the rows of the symbols in `prices` (symbol ->
// quote), once market.js holds those quotes; other rows are not touched.
export function showPositionQuotes(prices) {
  if (!isRecord(prices) || table.shown === null) return;
  const body = $('positions-body');
  for (const symbol of Object.keys(prices)) {
    for (const i of table.rowsOf.get(symbol) ?? []) showMarket(body.rows[i], table.shown[i]);
  }
}

// Like the close hotkey, the status follows the closing order: "Close
// sent", then its fill or refusal.
function closeFromRow(symbol) {
  const side = positionSide(symbol.toUpperCase());
  const price = limitPriceFor(symbol, side, CLOSE_BUTTON_OFFSET);
  return sendFollowed(
    price !== null ? `Closing ${symbol} @ ${price}...` : `Closing ${symbol}...`,
    { close: true, half: false, symbol: symbol.toUpperCase(), price },
    () => invoke('close_symbol_position', withKeyTime({ symbol, fraction: 1.0, price })),
  );
}
