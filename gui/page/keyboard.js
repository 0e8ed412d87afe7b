// The page's keys, in order of precedence: an open splash takes any key;
// Escape and Ctrl+w work everywhere; in a field or the dialog nothing else
// does; then the hotkey bindings, then the application keys.

import { $ } from './dom.js';
import { invoke } from './bridge.js';
import { normalizeKeyEvent } from './keys.js';
import { isConnected } from './session.js';
import { isSplashOpen, onSplashKey, showSplash } from './splash.js';
import { closeConfigModal, isConfigOpen, openConfigModal } from './settings.js';
import { bindingFor, dispatchHotkey } from './hotkeys.js';
import { cycleTheme } from './theme.js';
import { handleConnect, handleDisconnect, handleRefresh } from './connection.js';
import { toggleLatencyPanel } from './latency.js';
import { toggleChartPanel } from './chart.js';
import { autoFillPrice, setSide } from './order_bar.js';
import { onLocateKey } from './locator.js';
import { toggleArmed } from './arming.js';

function focusInField() {
  const active = document.activeElement;
  if (!active) return false;
  return active.tagName === 'INPUT' || active.tagName === 'TEXTAREA' || active.tagName === 'SELECT';
}

export function onKeydown(e) {
  if (isSplashOpen()) {
    onSplashKey(e);
    return;
  }
  if (e.key === 'Escape') {
    e.preventDefault();
    if (isConfigOpen()) closeConfigModal();
    else openConfigModal();
    return;
  }
  if (e.ctrlKey && e.key === 'w') {
    e.preventDefault();
    invoke('close_window').catch((err) => console.error('Failed to close window:', err));
    return;
  }
  if (isConfigOpen() || focusInField()) return;

  const keyText = normalizeKeyEvent(e);
  const binding = keyText === null ? undefined : bindingFor(keyText);
  if (binding !== undefined) {
    e.preventDefault();
    // A held key repeats its keydown: one press, one order.
    if (!e.repeat) dispatchHotkey(binding);
    return;
  }
  handleAppKey(e);
}

function handleAppKey(e) {
  switch (e.key) {
    case '?':
      e.preventDefault();
      showSplash();
      return;
    case 't':
      e.preventDefault();
      cycleTheme();
      return;
    case 'c':
      if (!isConnected()) handleConnect();
      return;
    case 'm':
      e.preventDefault();
      toggleLatencyPanel();
      return;
    case 'g':
      e.preventDefault();
      toggleChartPanel();
      return;
    case 'd':
      if (isConnected()) handleDisconnect();
      return;
    default:
      break;
  }
  if (!isConnected()) return;
  switch (e.key) {
    case 'b':
    case 's': {
      e.preventDefault();
      const side = e.key === 'b' ? 'BUY' : 'SELL';
      setSide(side);
      autoFillPrice(side);
      $('ob-symbol').focus();
      return;
    }
    case 'l':
      e.preventDefault();
      onLocateKey();
      return;
    case 'a':
      e.preventDefault();
      toggleArmed();
      return;
    case 'r':
      e.preventDefault();
      handleRefresh();
      return;
    default:
  }
}
