// The short locator pane: destinations, the request form, the quote of the
// active request with its countdown, and the history of requests.

import { $, cell, setObStatus, show } from './dom.js';
import { setMessage } from './messages.js';
import { sessionBroker } from './session.js';
import { invoke } from './bridge.js';
import { asList, isRecord, present, toNumber } from './values.js';
import { destinationLabel, groupDigits, localTime } from './format.js';

const CLOSED_LOCATE_STATUSES = new Set(['ACCEPTED', 'DECLINED', 'EXPIRED', 'FAILED']);

const locate = {
  paneOpen: false,
  active: null, // the request whose quote is shown
  history: [], // newest first
  countdownTimer: null,
};

function setLocatePaneOpen(open, focus) {
  locate.paneOpen = open;
  show($('locate-pane'), open);
  // The tables beside the pane take their narrow form (style.css).
  $('content-area').classList.toggle('locate-open', open);
  $('locate-toggle').classList.toggle('active', open);
  if (open && focus) $('loc-symbol').focus();
}

export function toggleLocatePane() {
  setLocatePaneOpen(!locate.paneOpen, true);
}

// The l key. IBKR has no short locates: the key says so instead of
// opening a pane that could never hold anything.
export function onLocateKey() {
  if (sessionBroker() === 'ibkr' && !locate.paneOpen) {
    setObStatus('Short locates are not available for Interactive Brokers');
    return;
  }
  toggleLocatePane();
}

const setLocateStatus = (text) => setMessage('loc-status', text);

export function updateLocateDestinations(codes) {
  const list = asList(codes).filter(present).map(String);
  const options = document.createDocumentFragment();
  for (const code of list) {
    const option = document.createElement('option');
    option.value = code;
    option.textContent = destinationLabel(code);
    options.append(option);
  }
  $('loc-dest').replaceChildren(options);
  show($('locate-toggle'), list.length > 0);
}

export async function requestLocate() {
  const symbol = $('loc-symbol').value.trim().toUpperCase();
  const quantity = parseInt($('loc-qty').value, 10);
  const destination = $('loc-dest').value;

  if (!symbol) { setLocateStatus('Enter symbol'); return; }
  if (!(quantity > 0)) { setLocateStatus('Enter quantity'); return; }
  if (!destination) { setLocateStatus('No destination'); return; }

  const btn = $('loc-submit');
  btn.disabled = true;
  setLocateStatus('Requesting...');
  try {
    await invoke('request_short_locate', { symbol, quantity, destination });
    setLocateStatus(`Locate requested for ${symbol}`);
  } catch (err) {
    setLocateStatus(`Error: ${err}`);
  } finally {
    btn.disabled = false;
  }
}

export async function answerLocate(accept) {
  const request = locate.active;
  if (!request) return;
  const btn = $(accept ? 'lq-accept' : 'lq-decline');
  btn.disabled = true;
  try {
    await invoke(accept ? 'accept_short_locate' : 'decline_short_locate', { locateId: request.id });
    setLocateStatus(`${accept ? 'Accepted' : 'Declined'} ${request.symbol}`);
  } catch (err) {
    setLocateStatus(`${accept ? 'Accept' : 'Decline'} error: ${err}`);
  } finally {
    btn.disabled = false;
  }
}

export function onLocateUpdate(request) {
  if (!isRecord(request) || !present(request.id)) return;
  const index = locate.history.findIndex((r) => r.id === request.id);
  if (index >= 0) locate.history[index] = request;
  else locate.history.unshift(request);

  if (request.status === 'QUOTED' && isRecord(request.quote)) {
    locate.active = request;
    showLocateQuote(request);
  } else if (locate.active && locate.active.id === request.id) {
    locate.active = null;
    hideLocateQuote();
  }
  renderLocateHistory();

  // The trader should see a locate answer without hunting for the pane,
  // but an opening pane must not steal focus from the order bar.
  if (!locate.paneOpen && !$('locate-toggle').classList.contains('hidden')) {
    setLocatePaneOpen(true, false);
  }
}

function showLocateQuote(request) {
  const quote = request.quote;
  show($('locate-quote'), true);
  $('lq-symbol').textContent = present(request.symbol) ? String(request.symbol) : '?';
  $('lq-avail').textContent = groupDigits(quote.availableQuantity);
  $('lq-rate').textContent = `$${(toNumber(quote.ratePerShare) ?? 0).toFixed(4)}`;
  $('lq-total').textContent = `$${(toNumber(quote.totalCost) ?? 0).toFixed(2)}`;
  startCountdown(quote.expiresAt);
}

function hideLocateQuote() {
  show($('locate-quote'), false);
  stopCountdown();
}

function stopCountdown() {
  clearInterval(locate.countdownTimer);
  locate.countdownTimer = null;
}

function startCountdown(expiresAt) {
  stopCountdown();
  if (!present(expiresAt)) return;
  const expiry = new Date(expiresAt).getTime();
  if (Number.isNaN(expiry)) return;
  const display = $('lq-countdown');

  // Answers true once the quote has expired and the countdown is over.
  const tick = () => {
    const remaining = Math.max(0, Math.ceil((expiry - Date.now()) / 1000));
    if (remaining === 0) {
      display.textContent = 'Expired';
      display.classList.remove('warning');
      display.classList.add('urgent');
      stopCountdown();
      const expired = locate.active;
      if (expired) {
        invoke('decline_short_locate', { locateId: expired.id }).catch(() => {});
        locate.active = null;
        hideLocateQuote();
      }
      return true;
    }
    display.textContent = `${remaining}s`;
    display.classList.toggle('urgent', remaining <= 10);
    display.classList.toggle('warning', remaining > 10 && remaining <= 30);
    return false;
  };

  if (!tick()) locate.countdownTimer = setInterval(tick, 1000);
}

function locateRow(request) {
  const tr = document.createElement('tr');
  const status = present(request.status) ? String(request.status) : '?';
  if (CLOSED_LOCATE_STATUSES.has(status)) tr.className = 'final';
  const rate = isRecord(request.quote) ? toNumber(request.quote.ratePerShare) : null;
  const statusClass = ['ACCEPTED', 'DECLINED', 'FAILED', 'EXPIRED', 'QUOTED'].includes(status)
    ? `st-${status.toLowerCase()}` : '';
  tr.append(
    cell(present(request.symbol) ? String(request.symbol) : '?'),
    cell(groupDigits(request.requestedQuantity), 'num'),
    cell(rate === null ? '--' : `$${rate.toFixed(4)}`, 'num'),
    cell(status, statusClass),
    cell(localTime(request.createdAt)),
  );
  return tr;
}

function renderLocateHistory() {
  const body = $('locate-body');
  if (locate.history.length === 0) {
    body.replaceChildren();
    show($('locate-empty'), true);
    return;
  }
  show($('locate-empty'), false);
  const rows = document.createDocumentFragment();
  for (const request of locate.history) rows.append(locateRow(request));
  body.replaceChildren(rows);
}

// Forgets the requests and closes the pane; the destinations stay.
export function resetLocatePane() {
  locate.active = null;
  locate.history = [];
  hideLocateQuote();
  renderLocateHistory();
  show($('locate-toggle'), false);
  if (locate.paneOpen) setLocatePaneOpen(false, false);
}
