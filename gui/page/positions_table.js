// The positions table and its Close buttons. Rebuilt whole only when the
// symbols or their order change; otherwise each row rewrites only the cells
// whose text changed, so a fill repaints its own figures, not the table.

import { $, cell, rowButton, setClass, setObStatus, setText, show } from './dom.js';
import { invoke } from './bridge.js';
import { asList, isRecord, present, sameJson, toNumber } from './values.js';
import { fmt } from './format.js';
import { limitPriceFor, positionSide } from './market.js';
import { withKeyTime } from './latency.js';

// The row Close button prices a little through the spread so it fills.
const CLOSE_BUTTON_OFFSET = 0.05;

let positionsShown = null; // the positions list the table was built from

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

function positionRow(pos) {
  const { qty, cells } = positionCells(pos);
  const tr = document.createElement('tr');
  tr.append(...cells.map(([text, className]) => cell(text, className)));
  const act = cell('', 'act');
  showCloseButton(act, cells[0][0], qty);
  tr.append(act);
  return tr;
}

function patchPositionRow(tr, pos) {
  const { qty, cells } = positionCells(pos);
  cells.forEach(([text, className], i) => {
    setText(tr.cells[i], text);
    setClass(tr.cells[i], className);
  });
  showCloseButton(tr.cells[cells.length], cells[0][0], qty);
}

const symbolsOf = (list) => list.map(positionSymbol);

export function updatePositions(positions) {
  const list = asList(positions).filter(isRecord);
  if (sameJson(list, positionsShown)) return;
  const sameRows = positionsShown !== null && sameJson(symbolsOf(list), symbolsOf(positionsShown));
  positionsShown = list;
  setText($('pos-count'), String(list.length));
  const body = $('positions-body');
  if (sameRows) {
    list.forEach((pos, i) => patchPositionRow(body.rows[i], pos));
    return;
  }
  if (list.length === 0) {
    body.replaceChildren();
    show($('positions-empty'), true);
    return;
  }
  show($('positions-empty'), false);
  const rows = document.createDocumentFragment();
  for (const pos of list) rows.append(positionRow(pos));
  body.replaceChildren(rows);
}

async function closeFromRow(symbol) {
  const side = positionSide(symbol.toUpperCase());
  const price = limitPriceFor(symbol, side, CLOSE_BUTTON_OFFSET);
  try {
    await invoke('close_symbol_position', withKeyTime({ symbol, fraction: 1.0, price }));
    setObStatus(`Closed ${symbol}`);
  } catch (err) {
    setObStatus(`Close error: ${err}`);
  }
}
