// The order bar: the symbol field with its lookup, name line, borrow badge
// and quote line; the side, type and price controls; the manual order.

import { $, setObStatus, setText, show, span } from './dom.js';
import { invoke } from './bridge.js';
import { isRecord, present, toNumber } from './values.js';
import { hasQuote, quoteOf } from './market.js';
import { marketablePrice } from './prices.js';
import { isDelayed } from './position_figures.js';
import { isConnected, takingUpdates } from './session.js';
import { withKeyTime } from './latency.js';
import { sendFollowed } from './order_follow.js';
import { exitArgs } from './exits.js';
import { followChartSymbol } from './chart.js';

const LOOKUP_DELAY_MS = 350;

let lookupTimer = null;
// The symbol the quote line and the borrow badge were drawn for; null
// while they are empty.
let detailsFor = null;

// The symbol in the order bar, upper-case; '' when empty.
export function symbolField() {
  return $('ob-symbol').value.trim().toUpperCase();
}

// ---- quotes and the borrow badge ----

// Redraws the quote line from the quotes market.js holds, when it holds one
// for the order bar's symbol.
export function showQuotes() {
  const symbol = symbolField();
  if (symbol && hasQuote(symbol)) updateQuoteDisplay(symbol);
}

// The quote line keeps its five parts and rewrites only the text that
// changed, so a new quote repaints the figures, not the line. The
// "delayed" tag is there only for a delayed quote: a trader must never
// take a 15-minute-old price for a live one.
function quoteParts(line) {
  if (line.childElementCount === 0) {
    line.append(span('', 'bid hidden'), span('', 'sep-slash hidden'), span('', 'ask hidden'),
      span('', 'delayed-tag hidden'), span('', 'last hidden'));
  }
  const [bid, sep, ask, delayed, last] = line.children;
  return { bid, sep, ask, delayed, last };
}

function showPart(node, text) {
  setText(node, text);
  show(node, text !== '');
}

function updateQuoteDisplay(symbol) {
  detailsFor = symbol;
  const parts = quoteParts($('ob-quote'));
  const quote = quoteOf(symbol);
  const bid = quote ? toNumber(quote.bid) : null;
  const ask = quote ? toNumber(quote.ask) : null;
  const last = quote ? toNumber(quote.last) : null;
  showPart(parts.bid, bid === null ? '' : bid.toFixed(2));
  showPart(parts.sep, bid !== null && ask !== null ? ' / ' : '');
  showPart(parts.ask, ask === null ? '' : ask.toFixed(2));
  showPart(parts.delayed, isDelayed(quote) ? 'delayed' : '');
  showPart(parts.last, last === null ? '' : `Last: ${last.toFixed(2)}`);
}

// A market-data notice of the shell ({ symbol, message }), such as a
// symbol without a market-data subscription: its message, as text. A
// notice of a session the user is leaving is not news.
export function showQuoteNotice(notice) {
  if (!takingUpdates()) return;
  if (!isRecord(notice) || !present(notice.message)) {
    console.warn('quote-notice without a message skipped');
    return;
  }
  setObStatus(String(notice.message));
}

function setBorrowBadge(status) {
  const badge = $('ob-borrow');
  badge.classList.remove('etb', 'htb');
  if (!present(status)) {
    badge.textContent = '';
    return;
  }
  badge.textContent = String(status);
  badge.classList.add(status === 'ETB' ? 'etb' : 'htb');
}

// The badge is always the shell's lookup verdict (search_symbol's
// borrow_status): when the order bar's instrument arrives or changes, the
// page asks for it again instead of reading the fields itself.
export function updateBorrowFromInstruments(instruments) {
  if (!Array.isArray(instruments)) return;
  const query = $('ob-symbol').value.trim();
  const symbol = query.toUpperCase();
  if (!symbol) return;
  const inst = instruments.find((i) => isRecord(i) && i.symbol === symbol);
  if (!inst || !isRecord(inst.additionalFields)) return;
  refreshBorrowBadge(query);
}

async function refreshBorrowBadge(query) {
  let info;
  try {
    info = await invoke('search_symbol', { query });
  } catch {
    return;
  }
  if (!lookupIsCurrent(query) || !isRecord(info)) return;
  setBorrowBadge(present(info.borrow_status) ? info.borrow_status : null);
  detailsFor = query.toUpperCase();
}

// Empties the name line, the borrow badge and the quote line, so that no
// figure of one symbol stays beside another.
function clearSymbolDetails() {
  setSymbolName('');
  setBorrowBadge(null);
  const parts = quoteParts($('ob-quote'));
  for (const part of Object.values(parts)) showPart(part, '');
  detailsFor = null;
}

function setSymbolName(text) {
  const name = $('ob-symbol-name');
  name.textContent = text;
  name.title = text;
}

// ---- symbol lookup ----

export function onSymbolInput() {
  clearTimeout(lookupTimer);
  lookupTimer = null;
  const query = $('ob-symbol').value.trim();
  if (!query) {
    clearSymbolDetails();
    return;
  }
  lookupTimer = setTimeout(() => {
    lookupTimer = null;
    lookupSymbol(query);
  }, LOOKUP_DELAY_MS);
}

// Enter looks the symbol up at once and hands the keyboard back to the
// screen, so that the next key is a hotkey: type, Enter, Shift+! buys.
// The press itself stops here; it is no screen key.
export function onSymbolKeydown(e) {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  e.stopPropagation();
  clearTimeout(lookupTimer);
  lookupTimer = null;
  const query = $('ob-symbol').value.trim();
  if (query) lookupSymbol(query);
  $('ob-symbol').blur();
}

// An answer counts only while the field still holds the text it was
// asked for: a slow answer to an earlier text must not name, badge or
// subscribe a symbol the trader has already typed over.
const lookupIsCurrent = (query) => $('ob-symbol').value.trim() === query;

async function lookupSymbol(query) {
  let info;
  try {
    info = await invoke('search_symbol', { query });
  } catch {
    if (!lookupIsCurrent(query)) return;
    // What is shown may stay only when it is this symbol's.
    if (detailsFor === query.toUpperCase()) setSymbolName('');
    else clearSymbolDetails();
    return;
  }
  if (!lookupIsCurrent(query)) return;
  if (!isRecord(info)) {
    clearSymbolDetails();
    return;
  }
  const symbol = present(info.symbol) ? String(info.symbol) : query.toUpperCase();
  setSymbolName(present(info.description) ? String(info.description) : symbol);
  setBorrowBadge(present(info.borrow_status) ? info.borrow_status : null);
  updateQuoteDisplay(symbol);
  followChartSymbol(symbol);
  if (isConnected()) {
    invoke('subscribe_quotes', { symbols: [symbol] }).catch(() => {});
  }
}

// ---- side, type, manual order ----

export function setSide(side) {
  $('ob-buy').classList.toggle('active', side === 'BUY');
  $('ob-sell').classList.toggle('active', side === 'SELL');
}

const currentSide = () => ($('ob-buy').classList.contains('active') ? 'BUY' : 'SELL');

// b/s price a manual order at the far side of the spread so it fills.
export function autoFillPrice(side) {
  const symbol = symbolField();
  if (!symbol) return;
  const price = marketablePrice(quoteOf(symbol), side);
  if (price === null) return;
  $('ob-price').value = price.toFixed(2);
}

export function onOrderTypeChange() {
  const price = $('ob-price');
  const isLimit = $('ob-type').value === 'LIMIT';
  price.disabled = !isLimit;
}

// Enter on the focused SEND button clicks it again on every repeat of a
// held key; only the first keydown of a press may send.
export function onSendKeydown(e) {
  if (e.repeat) e.preventDefault();
}

export async function sendManualOrder() {
  const symbol = symbolField();
  const side = currentSide();
  const orderType = $('ob-type').value;
  const quantity = parseFloat($('ob-qty').value);
  const price = orderType === 'LIMIT' ? parseFloat($('ob-price').value) : null;
  const tif = $('ob-tif').value;

  if (!symbol) return setObStatus('Enter symbol');
  if (!(quantity > 0)) return setObStatus('Enter quantity');
  if (orderType === 'LIMIT' && !(price > 0)) return setObStatus('Enter price');

  // Empty exit fields attach nothing; a market entry's exits are priced
  // from the quote it would fill at.
  const exits = exitArgs($('ob-stop-off').value, $('ob-target-off').value,
    orderType === 'MARKET' ? marketablePrice(quoteOf(symbol), side) : null);

  const send = $('ob-send');
  send.disabled = true;
  try {
    await sendFollowed('Sending...', { side, quantity, symbol, price },
      () => invoke('place_order', withKeyTime({ symbol, side, orderType, quantity, price, tif, ...exits })));
  } finally {
    send.disabled = false;
  }
}
