// Connecting and disconnecting: the toolbar's button, dot and status line,
// the c/d/r keys, and the emptied screen once a session is gone.

import { $, setObStatus, setStatusText, show } from './dom.js';
import { invoke } from './bridge.js';
import { asList, isRecord } from './values.js';
import { ELLIPSIS } from './format.js';
import { isConnected, setConnected, setSessionBroker, setSessionEnding } from './session.js';
import { forgetUpdates } from './updates.js';
import { updateMetrics } from './metrics.js';
import { updatePositions } from './positions_table.js';
import { clearOrderHistory, resetOrdersTable } from './orders_table.js';
import { clearAccounts } from './accounts.js';
import { resetLocatePane, updateLocateDestinations } from './locator.js';
import { brokerTypeOf, selectedBrokerLabel, setBrokerSelector } from './settings.js';

export function setConnectedLook(connected) {
  setConnected(connected);
  const dot = $('status-dot');
  dot.classList.toggle('connected', connected);
  dot.classList.toggle('disconnected', !connected);
  const btn = $('connect-btn');
  btn.textContent = connected ? 'Disconnect' : 'Connect';
  btn.classList.toggle('connected', connected);
  show($('order-bar'), connected);
  show($('account-select'), connected);
}

function resetDisconnectedScreen() {
  setObStatus('');
  clearAccounts();
  updateMetrics(null);
  updatePositions([]);
  resetOrdersTable();
  resetLocatePane();
  forgetUpdates();
}

export function onConnectionStatus(payload) {
  const connected = isRecord(payload) && payload.connected === true;
  setConnectedLook(connected);
  setStatusText(connected ? selectedBrokerLabel() : 'Disconnected');
  $('connect-btn').disabled = false;
  if (!connected) resetDisconnectedScreen();
}

// The c and d keys go through the same guard as the button: while a
// connect or disconnect is under way (button disabled) a second press must
// not start another session.
export async function handleConnect() {
  const btn = $('connect-btn');
  if (btn.disabled) return;
  btn.disabled = true;
  try {
    const config = await invoke('get_config');
    setBrokerSelector(config);
    setSessionBroker(brokerTypeOf(config));
    setStatusText(`Connecting to ${selectedBrokerLabel()}${ELLIPSIS}`);
    await invoke('connect');
  } catch (err) {
    setStatusText(`Error: ${err}`);
    btn.disabled = false;
    return;
  }
  // The button stays disabled until the connection-status event arrives.
  invoke('get_short_locate_destinations').then((codes) => {
    if (asList(codes).length > 0) updateLocateDestinations(codes);
  }, () => {});
}

export async function handleDisconnect() {
  const btn = $('connect-btn');
  if (btn.disabled) return;
  btn.disabled = true;
  clearOrderHistory();
  setSessionEnding(true);
  try {
    await invoke('disconnect');
  } catch (err) {
    setSessionEnding(false);
    setStatusText(`Error: ${err}`);
  } finally {
    btn.disabled = false;
  }
}

export function onConnectButton() {
  if (isConnected()) handleDisconnect();
  else handleConnect();
}

export async function handleRefresh() {
  setStatusText(`Refreshing${ELLIPSIS}`);
  try {
    await invoke('refresh');
    setStatusText('Refreshed');
  } catch (err) {
    setStatusText(`Refresh error: ${err}`);
  }
}
