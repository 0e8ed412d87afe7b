// Hotkey bindings and what each action sends. The shell's guard
// decides whether an order may go; the page only builds it. The actions
// that send orders go only while the hotkeys are armed (arming.js); the
// cancel and flatten actions always go, the two for the whole account on a
// second press of their key within PRESS_AGAIN_MS.

import { $, setObStatus } from './dom.js';
import { invoke } from './bridge.js';
import { asList, isRecord, toNumber } from './values.js';
import { buyingPower, heldQuantity, limitPriceFor, positionSide, quoteOf } from './market.js';
import { closeQuantity, marketablePrice } from './prices.js';
import { isConnected } from './session.js';
import { symbolField } from './order_bar.js';
import { withKeyTime } from './latency.js';
import { sendFollowed } from './order_follow.js';
import { exitArgs } from './exits.js';
import { DOT_SEPARATOR, ELLIPSIS } from './format.js';
import { DISARMED_TEXT, isArmed, loadArmingSettings } from './arming.js';

const hotkeyMap = new Map(); // key text -> binding, in first-seen order

export async function loadHotkeys() {
  let bindings;
  try {
    bindings = await invoke('get_hotkeys');
  } catch (err) {
    console.error('Failed to load hotkeys:', err);
    return;
  }
  hotkeyMap.clear();
  for (const binding of asList(bindings)) {
    if (isRecord(binding) && typeof binding.key === 'string') {
      hotkeyMap.set(binding.key, binding);
    }
  }
  await loadArmingSettings();
}

// [key text, binding] pairs in first-seen order.
export const hotkeyBindings = () => hotkeyMap.entries();

// The binding of a key text, or undefined.
export const bindingFor = (keyText) => hotkeyMap.get(keyText);

// The binding's own quantity, else the order bar's.
export function hotkeyQuantity(binding) {
  const fromBinding = toNumber(binding.quantity);
  if (fromBinding) return fromBinding;
  return toNumber(parseFloat($('ob-qty').value)) ?? 0;
}

// The actions that send an order, and so need the hotkeys armed.
const ORDER_ACTIONS = {
  limit_buy: { side: 'BUY', orderType: 'LIMIT' },
  limit_sell: { side: 'SELL', orderType: 'LIMIT' },
  market_buy: { side: 'BUY', orderType: 'MARKET' },
  market_sell: { side: 'SELL', orderType: 'MARKET' },
  close_position: { close: true, half: false },
  close_half: { close: true, half: true },
};

// The order a binding would send now for `symbol`, for dispatch and for the
// splash's preview alike: { symbol, side, quantity, orderType, price, tif },
// with close and half for a close (its quantity is what the page holds, 0
// without a position; a zero price closes at market), or { missing:
// 'quantity' | 'price' } when the key would send nothing. Null for an action
// that sends no order.
export function hotkeyOrder(binding, symbol) {
  const action = String(binding.action);
  if (!Object.hasOwn(ORDER_ACTIONS, action)) return null;
  const { close, half, side, orderType } = ORDER_ACTIONS[action];
  if (close) {
    const closing = positionSide(symbol);
    const price = limitPriceFor(symbol, closing, binding.price_offset) || null;
    return {
      close, half, symbol, side: closing, quantity: closeQuantity(heldQuantity(symbol), half),
      orderType: price === null ? 'MARKET' : 'LIMIT', price, tif: 'DAY',
    };
  }
  const quantity = hotkeyQuantity(binding);
  if (!(quantity > 0)) return { missing: 'quantity' };
  if (orderType === 'MARKET') return { symbol, side, quantity, orderType, price: null, tif: 'DAY' };
  const price = limitPriceFor(symbol, side, binding.price_offset);
  if (price === null) return { missing: 'price' };
  return { symbol, side, quantity, orderType, price, tif: 'DAY' };
}

const MISSING_TEXT = { quantity: 'No quantity', price: 'No price data' };

export async function dispatchHotkey(binding) {
  const action = binding.action;
  if (binding.key !== firstPress.key) forgetFirstPress();
  if (action === 'cancel_all' || action === 'flatten_all') {
    if (!isConnected()) return setObStatus('Not connected');
    return protectAll(binding.key, action);
  }
  const symbol = symbolField();
  if (!symbol) return setObStatus('Enter symbol first');
  if (!isConnected()) return setObStatus('Not connected');
  if (Object.hasOwn(ORDER_ACTIONS, action) && !isArmed()) return setObStatus(DISARMED_TEXT);

  const order = hotkeyOrder(binding, symbol);
  if (order !== null) {
    if (order.missing) return setObStatus(MISSING_TEXT[order.missing]);
    return sendHotkeyOrder(order, binding);
  }
  switch (action) {
    case 'fill_half_bp':
      return fillQtyFromBP(0.5);
    case 'fill_full_bp':
      return fillQtyFromBP(1.0);
    case 'cancel_symbol':
    case 'flatten_symbol':
      return protect(action, { symbol }, action === 'cancel_symbol'
        ? `Cancelling ${symbol} orders${ELLIPSIS}` : `Flattening ${symbol}${ELLIPSIS}`);
    default:
      return setObStatus(`Unknown action: ${action}`);
  }
}

const verbFor = (side) => (side === 'BUY' ? 'Buying' : 'Selling');

// Each order shows its progress, then follows the order it placed
// (order_follow.js). A close sends the fraction; the native side knows the
// position.
function sendHotkeyOrder(order, binding) {
  const { symbol, side, quantity, orderType, price, tif } = order;
  if (order.close) {
    const { half } = order;
    const verb = half ? 'Closing half' : 'Closing';
    return sendFollowed(
      price !== null ? `${verb} ${symbol} @ ${price}...` : `${verb} ${symbol}...`,
      { close: true, half, symbol, price },
      () => invoke('close_symbol_position', withKeyTime({ symbol, fraction: half ? 0.5 : 1.0, price })),
    );
  }
  const marketable = orderType === 'MARKET' ? marketablePrice(quoteOf(symbol), side) : undefined;
  return sendFollowed(
    `${verbFor(side)} ${quantity} ${symbol}${price !== null ? ` @ ${price}` : ''}...`,
    { side, quantity, symbol, price },
    () => invoke('place_order', withKeyTime({
      symbol, side, orderType, quantity, price, tif,
      ...exitArgs(binding.stop_offset, binding.target_offset, marketable),
    })),
  );
}

// Sets the order bar's quantity to the shares `fraction` of the buying
// power buys at the ask.
function fillQtyFromBP(fraction) {
  const symbol = symbolField();
  if (!symbol) return setObStatus('Enter symbol first');
  const bp = buyingPower();
  if (!(bp > 0)) return setObStatus('No buying power data');
  const price = marketablePrice(quoteOf(symbol), 'BUY');
  if (!(price > 0)) return setObStatus('No price data');
  const qty = Math.floor((bp * fraction) / price);
  if (!(qty > 0)) return setObStatus('Qty too small');
  $('ob-qty').value = String(qty);
  return setObStatus(`${Math.round(fraction * 100)}% BP = ${qty} shares @ $${price.toFixed(2)}`);
}

// ---- cancel all and flatten ----

// The second press of a cancel-all or flatten key must come this soon
// after the first, which only says what the second would do.
export const PRESS_AGAIN_MS = 1000;

const firstPress = {
  key: null, // the key whose first press awaits its second
  at: 0, // Date.now() of that press
  prompt: null, // the text it put on the status line, once its preview came
  timer: null,
};

function forgetFirstPress() {
  clearTimeout(firstPress.timer);
  firstPress.key = null;
  firstPress.prompt = null;
  firstPress.timer = null;
}

const counted = (n, noun) => `${n} ${noun}${n === 1 ? '' : 's'}`;

// "Press again to flatten 4 positions and cancel 7 orders"; null when the
// press would do nothing.
export function pressAgainText(action, preview) {
  const orders = toNumber(isRecord(preview) ? preview.orders : null) ?? 0;
  const positions = toNumber(isRecord(preview) ? preview.positions : null) ?? 0;
  const parts = [];
  if (action === 'flatten_all' && positions > 0) parts.push(`flatten ${counted(positions, 'position')}`);
  if (orders > 0) parts.push(`cancel ${counted(orders, 'order')}`);
  return parts.length === 0 ? null : `Press again to ${parts.join(' and ')}`;
}

async function protectAll(key, action) {
  const now = Date.now();
  if (firstPress.key === key && now - firstPress.at <= PRESS_AGAIN_MS) {
    forgetFirstPress();
    return protect(action, {}, action === 'flatten_all' ? `Flattening${ELLIPSIS}` : `Cancelling all orders${ELLIPSIS}`);
  }
  forgetFirstPress();
  firstPress.key = key;
  firstPress.at = now;
  // A prompt outliving its second is taken down: it would invite a press
  // that only asks again.
  firstPress.timer = setTimeout(() => {
    if (firstPress.prompt !== null && $('ob-status').textContent === firstPress.prompt) setObStatus('');
    forgetFirstPress();
  }, PRESS_AGAIN_MS);
  let preview;
  try {
    preview = await invoke('protection_preview', { action });
  } catch (err) {
    if (firstPress.at === now) forgetFirstPress();
    return setObStatus(`Error: ${err}`);
  }
  // A second press may already have acted, or another key taken over.
  if (firstPress.key !== key || firstPress.at !== now) return undefined;
  const prompt = pressAgainText(action, preview);
  if (prompt === null) {
    forgetFirstPress();
    return setObStatus(action === 'flatten_all' ? 'Nothing to flatten' : 'No working orders to cancel');
  }
  firstPress.prompt = prompt;
  return setObStatus(prompt);
}

// Sends one of the four actions and shows its summary, then every order
// the broker would not cancel or close, with its words.
async function protect(action, args, progress) {
  setObStatus(progress);
  try {
    const answer = await invoke(action, args);
    const message = isRecord(answer) ? String(answer.message ?? '') : '';
    const failures = isRecord(answer) ? asList(answer.failures).map(String) : [];
    return setObStatus([message, ...failures].filter((t) => t !== '').join(DOT_SEPARATOR));
  } catch (err) {
    return setObStatus(`Error: ${err}`);
  }
}
