// Hotkey bindings and what each action sends. The native side's guard
// decides whether an order may go; the page only builds it.

import { $, setObStatus } from './dom.js';
import { invoke } from './bridge.js';
import { asList, isRecord, toNumber } from './values.js';
import { buyingPower, limitPriceFor, positionSide, quoteOf } from './market.js';
import { marketablePrice } from './prices.js';
import { isConnected } from './session.js';
import { symbolField } from './order_bar.js';
import { withKeyTime } from './latency.js';
import { sendFollowed } from './order_follow.js';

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

export async function dispatchHotkey(binding) {
  const symbol = symbolField();
  if (!symbol) return setObStatus('Enter symbol first');
  if (!isConnected()) return setObStatus('Not connected');

  const action = binding.action;
  switch (action) {
    case 'close_position':
    case 'close_half':
      return hotkeyClose(symbol, binding, action === 'close_half');
    case 'limit_buy':
    case 'limit_sell':
      return hotkeyLimit(symbol, binding, action === 'limit_buy' ? 'BUY' : 'SELL');
    case 'market_buy':
    case 'market_sell':
      return hotkeyMarket(symbol, binding, action === 'market_buy' ? 'BUY' : 'SELL');
    case 'fill_half_bp':
      return fillQtyFromBP(0.5);
    case 'fill_full_bp':
      return fillQtyFromBP(1.0);
    default:
      return setObStatus(`Unknown action: ${action}`);
  }
}

const verbFor = (side) => (side === 'BUY' ? 'Buying' : 'Selling');

// Each order action shows its progress, then follows the order it placed
// (order_follow.js).
function hotkeyClose(symbol, binding, half) {
  const verb = half ? 'Closing half' : 'Closing';
  const side = positionSide(symbol);
  const found = limitPriceFor(symbol, side, binding.price_offset);
  // A zero price is no usable limit: close at market like the message says.
  const price = found ? found : null;
  return sendFollowed(
    price !== null ? `${verb} ${symbol} @ ${price}...` : `${verb} ${symbol}...`,
    { close: true, half, symbol, price },
    () => invoke('close_symbol_position', withKeyTime({ symbol, fraction: half ? 0.5 : 1.0, price })),
  );
}

function hotkeyLimit(symbol, binding, side) {
  const qty = hotkeyQuantity(binding);
  if (!(qty > 0)) return setObStatus('No quantity');
  const price = limitPriceFor(symbol, side, binding.price_offset);
  if (price === null) return setObStatus('No price data');
  return sendFollowed(
    `${verbFor(side)} ${qty} ${symbol} @ ${price}...`,
    { side, quantity: qty, symbol, price },
    () => invoke('place_order', withKeyTime({
      symbol, side, orderType: 'LIMIT', quantity: qty, price, tif: 'DAY',
    })),
  );
}

function hotkeyMarket(symbol, binding, side) {
  const qty = hotkeyQuantity(binding);
  if (!(qty > 0)) return setObStatus('No quantity');
  return sendFollowed(
    `${verbFor(side)} ${qty} ${symbol}...`,
    { side, quantity: qty, symbol, price: null },
    () => invoke('place_order', withKeyTime({
      symbol, side, orderType: 'MARKET', quantity: qty, price: null, tif: 'DAY',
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
