// The hotkey splash: every key the page handles and the trading bindings,
// each binding with a preview of the order it would send. Shown at
// start-up, where any key or 4 s closes it, and on "?", where it stays
// until a key is pressed.

import { $, show, span } from './dom.js';
import { toNumber } from './values.js';
import { hotkeyBindings } from './hotkeys.js';
import { addOrderPreview } from './risk.js';

const ACTION_LABELS = {
  limit_buy: 'Limit Buy',
  limit_sell: 'Limit Sell',
  market_buy: 'Market Buy',
  market_sell: 'Market Sell',
  close_position: 'Close Position',
  close_half: 'Close Half',
  fill_half_bp: '50% Buying Power',
  fill_full_bp: '100% Buying Power',
  cancel_all: 'Cancel All Orders (press twice)',
  flatten_all: 'Flatten All (press twice)',
  cancel_symbol: 'Cancel Symbol Orders',
  flatten_symbol: 'Flatten Symbol',
};

// Every key keyboard.js and the fields handle besides the bindings.
const APP_KEY_ROWS = [
  ['Esc', 'Config'],
  ['Ctrl+w', 'Close window'],
  ['c', 'Connect'],
  ['d', 'Disconnect'],
  ['b', 'Buy mode'],
  ['s', 'Sell mode'],
  ['Enter', 'Look up symbol / request locate'],
  ['l', 'Locate pane'],
  ['a', 'Arm / disarm trading hotkeys'],
  ['r', 'Refresh'],
  ['m', 'Latency panel'],
  ['g', 'Chart panel'],
  ['t', 'Cycle theme'],
  ['?', 'This screen'],
];

// Keeps the key that opened the splash (the "?" itself) from closing it.
const SPLASH_KEY_GUARD_MS = 50;
const SPLASH_AUTO_DISMISS_MS = 4000;
const SPLASH_FADE_MS = 300;

const splash = {
  open: false,
  shownAt: 0,
  timer: null,
  hideTimer: null,
};

export const isSplashOpen = () => splash.open;

function splashRow(key, action) {
  const row = document.createElement('div');
  row.className = 'splash-row';
  row.append(span(key, 'splash-key'), span(action, 'splash-action'));
  return row;
}

function splashTitle(text) {
  const title = document.createElement('div');
  title.className = 'splash-col-title';
  title.textContent = text;
  return title;
}

function fillSplash() {
  const appRows = APP_KEY_ROWS.map(([key, action]) => splashRow(key, action));
  $('splash-app-keys').replaceChildren(splashTitle('App'), ...appRows);

  const tradeRows = [];
  for (const [key, binding] of hotkeyBindings()) {
    const action = String(binding.action);
    let label = Object.hasOwn(ACTION_LABELS, action) ? ACTION_LABELS[action] : action;
    const qty = toNumber(binding.quantity);
    if (qty) label += ` (${qty})`;
    const row = splashRow(key, label);
    addOrderPreview(row, binding);
    tradeRows.push(row);
  }
  if (tradeRows.length === 0) tradeRows.push(splashRow('No hotkeys configured', ''));
  $('splash-trade-keys').replaceChildren(splashTitle('Trading'), ...tradeRows);
}

// `autoDismiss`: close after 4 s if no key came (the start-up splash).
export function showSplash({ autoDismiss = false } = {}) {
  fillSplash();
  const overlay = $('hotkey-splash');
  clearTimeout(splash.hideTimer);
  splash.hideTimer = null;
  overlay.classList.remove('fade-out');
  show(overlay, true);
  splash.open = true;
  splash.shownAt = Date.now();
  clearTimeout(splash.timer);
  splash.timer = autoDismiss ? setTimeout(dismissSplash, SPLASH_AUTO_DISMISS_MS) : null;
}

// Any key while the splash is open closes it and does nothing else.
export function onSplashKey(e) {
  if (Date.now() - splash.shownAt < SPLASH_KEY_GUARD_MS) return;
  e.preventDefault();
  dismissSplash();
}

function dismissSplash() {
  if (!splash.open) return;
  splash.open = false;
  clearTimeout(splash.timer);
  splash.timer = null;
  const overlay = $('hotkey-splash');
  overlay.classList.add('fade-out');
  splash.hideTimer = setTimeout(() => {
    splash.hideTimer = null;
    show(overlay, false);
    overlay.classList.remove('fade-out');
  }, SPLASH_FADE_MS);
}
