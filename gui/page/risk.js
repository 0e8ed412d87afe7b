// Risk: the loss-lock badge, the dialog's limits, the hotkey preview.
//
// The shell decides every refusal (place_order's guard); the page
// only shows the lock it reports and asks check_order what a hotkey's
// order would get.

import { $, show, span } from './dom.js';
import { invoke } from './bridge.js';
import { isRecord, present, textOf, toNumber } from './values.js';
import { hotkeyOrder } from './hotkeys.js';
import { symbolField } from './order_bar.js';

const RISK_FIELDS = [
  ['cfg-max-shares', 'max_order_shares', 'Max order shares'],
  ['cfg-max-notional', 'max_order_notional', 'Max order value'],
  ['cfg-price-band', 'price_band_percent', 'Price band %'],
  ['cfg-max-loss', 'max_daily_loss', 'Max daily loss'],
];
// While locked the page asks again now and then, so the badge goes at
// New York midnight without waiting for the next figures.
const RISK_RECHECK_MS = 60000;

const risk = {
  lastDayNetPl: undefined, // the figure the lock was last asked about
  asking: false,
  recheckTimer: null,
  pushes: 0, // "risk-status" events seen; an answer asked for before one is stale
};

function showRisk(status) {
  const locked = isRecord(status) && status.locked === true;
  const reason = locked && present(status.reason) ? String(status.reason) : '';
  $('risk-reason').textContent = reason ? `${reason}; until 00:00 New York` : '';
  $('risk-badge').title = reason;
  show($('risk-badge'), locked);
  clearInterval(risk.recheckTimer);
  risk.recheckTimer = locked ? setInterval(askRiskStatus, RISK_RECHECK_MS) : null;
}

// The shell pushes the lock as it engages or lifts with the figures.
export function showRiskStatus(status) {
  risk.pushes += 1;
  showRisk(status);
}

async function askRiskStatus() {
  if (risk.asking) return;
  risk.asking = true;
  const pushes = risk.pushes;
  try {
    const status = await invoke('get_risk_status');
    if (pushes === risk.pushes) showRisk(status);
  } catch (err) {
    console.error('Failed to read the loss lock:', err);
  } finally {
    risk.asking = false;
  }
}

// The lock follows the day's P&L; only a change of that figure is worth a
// question, not every quote.
export function onRiskSnapshot(payload) {
  if (!isRecord(payload) || !isRecord(payload.state)) return;
  const metrics = payload.state.metrics;
  const pnl = isRecord(metrics) ? toNumber(metrics.dayNetPl) : null;
  if (pnl === risk.lastDayNetPl) return;
  risk.lastDayNetPl = pnl;
  askRiskStatus();
}

// A new connection asks again with its first snapshot: a lock kept from
// an earlier run shows before any figure moves.
export function onRiskConnection() {
  risk.lastDayNetPl = undefined;
}

export function fillRiskFields(config) {
  const limits = isRecord(config) && isRecord(config.risk) ? config.risk : {};
  for (const [id, name] of RISK_FIELDS) $(id).value = textOf(limits[name]);
}

// { risk } with null for an empty field, or { error } naming the first
// field that holds no positive number.
export function readRiskFields() {
  const limits = {};
  for (const [id, name, label] of RISK_FIELDS) {
    const raw = $(id).value.trim();
    if (raw === '') {
      // A number field that cannot read its text reports it as empty but invalid.
      if ($(id).validity && $(id).validity.badInput) return { error: `${label} must be a positive number` };
      limits[name] = null;
      continue;
    }
    const n = Number(raw);
    if (!Number.isFinite(n) || n <= 0) return { error: `${label} must be a positive number` };
    limits[name] = n;
  }
  return { risk: limits };
}

// The order a binding would send now for the symbol in the order bar
// (hotkeyOrder); null for actions that send none and while the symbol is
// empty. `note` says why the key would send nothing.
function plannedHotkeyOrder(binding) {
  const symbol = symbolField();
  if (!symbol) return null; // nothing to preview before a symbol is typed
  const order = hotkeyOrder(binding, symbol);
  if (order === null) return null;
  if (order.missing) return { note: order.missing === 'price' ? 'no price data' : 'no quantity' };
  if (order.close && !order.quantity) return { note: `no ${symbol} position` };
  return order;
}

function orderText(o) {
  const at = o.price === null ? '' : ` @ ${o.price.toFixed(2)}`;
  return `${o.side} ${o.quantity} ${o.symbol} ${o.orderType}${at} ${o.tif}`;
}

// Adds what the binding would send under its splash row, and marks the
// row when the guard would refuse it.
export async function addOrderPreview(row, binding) {
  const planned = plannedHotkeyOrder(binding);
  if (planned === null) return;
  const line = span(planned.note ?? orderText(planned), 'splash-preview');
  row.classList.add('with-preview');
  row.append(line);
  if (planned.note || planned.close) return;
  const { symbol, side, orderType, quantity, price, tif } = planned;
  let refusal;
  try {
    refusal = await invoke('check_order', { symbol, side, orderType, quantity, price, tif });
  } catch (err) {
    console.error('Failed to check a hotkey order:', err);
    return;
  }
  if (!present(refusal)) return;
  row.classList.add('refused');
  line.textContent = `${orderText(planned)} \u2014 ${refusal}`;
}
