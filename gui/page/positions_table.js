// The positions table and its Close buttons. Rebuilt whole, and only when
// the list differs from the one shown.

import { $, cell, rowButton, setObStatus, show } from './dom.js';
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

function positionRow(pos) {
  const symbol = positionSymbol(pos);
  const qty = toNumber(pos.quantity) ?? 0;
  const tr = document.createElement('tr');
  tr.append(
    cell(symbol),
    cell(qty.toFixed(1), qty >= 0 ? 'num positive' : 'num negative'),
    cell(fmt(pos.cost), 'num'),
    cell(fmt(pos.costBasis), 'num'),
  );
  const act = cell('', 'act');
  if (qty !== 0) act.append(rowButton('Close', 'btn-close', () => closeFromRow(symbol)));
  tr.append(act);
  return tr;
}

export function updatePositions(positions) {
  const list = asList(positions).filter(isRecord);
  if (sameJson(list, positionsShown)) return;
  positionsShown = list;
  $('pos-count').textContent = String(list.length);
  const body = $('positions-body');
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
