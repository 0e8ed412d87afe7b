// Trading screen: start-up and wiring.
//
// The page has no broker logic: it calls the shell's commands through
// window.orvane.invoke(command, args) and redraws from the events delivered by
// window.orvane.listen(event, handler) (bridge.js). The window host injects
// window.orvane before any module runs.
//
// Everything that comes from a broker (symbols, descriptions, statuses,
// account codes, error texts) is written with textContent, value or option
// labels only, so a hostile symbol can never be parsed as markup.
//
// Timing uses plain Date / setTimeout / setInterval so that a test can drive
// the clock.

import { $, setStatusText } from './dom.js';
import { invoke, listen } from './bridge.js';
import { isRecord, present, textOf } from './values.js';
import { DOT_SEPARATOR } from './format.js';
import { onAccountPicked } from './accounts.js';
import { onConnectButton, onConnectionStatus, setConnectedLook } from './connection.js';
import { onStateChanges, onStateUpdate, restoreSnapshot } from './updates.js';
import { followOrdersView, showHeldStops } from './orders_table.js';
import { initSplitter } from './splitter.js';
import {
  onOrderTypeChange, onSendKeydown, onSymbolInput, onSymbolKeydown, sendManualOrder, setSide, showQuoteNotice,
} from './order_bar.js';
import { loadHotkeys } from './hotkeys.js';
import { onKeydown } from './keyboard.js';
import { showSplash } from './splash.js';
import {
  answerLocate, onLocateUpdate, requestLocate, toggleLocatePane, updateLocateDestinations,
} from './locator.js';
import {
  brokerTypeOf, closeConfigModal, saveConfig, selectedBrokerLabel, setBrokerSelector, togglePasswordVisibility,
  updateBrokerFields,
} from './settings.js';
import { setSessionBroker } from './session.js';
import { bindMessages } from './messages.js';
import { applyTheme } from './theme.js';
import { onRiskConnection, onRiskSnapshot, showRiskStatus } from './risk.js';
import { bindLatency } from './latency.js';
import { applyChartSetting, bindChart } from './chart.js';

function bindControls() {
  $('connect-btn').addEventListener('click', onConnectButton);
  $('account-select').addEventListener('change', onAccountPicked);
  $('locate-toggle').addEventListener('click', toggleLocatePane);
  $('locate-close').addEventListener('click', toggleLocatePane);

  $('ob-symbol').addEventListener('input', onSymbolInput);
  $('ob-symbol').addEventListener('keydown', onSymbolKeydown);
  $('ob-buy').addEventListener('click', () => setSide('BUY'));
  $('ob-sell').addEventListener('click', () => setSide('SELL'));
  $('ob-type').addEventListener('change', onOrderTypeChange);
  $('ob-send').addEventListener('keydown', onSendKeydown);
  $('ob-send').addEventListener('click', sendManualOrder);

  $('loc-submit').addEventListener('click', requestLocate);
  $('loc-symbol').addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    requestLocate();
  });
  $('lq-accept').addEventListener('click', () => answerLocate(true));
  $('lq-decline').addEventListener('click', () => answerLocate(false));

  $('cfg-broker').addEventListener('change', updateBrokerFields);
  $('cfg-form').addEventListener('submit', saveConfig);
  $('cfg-cancel').addEventListener('click', closeConfigModal);
  $('cfg-pass-toggle').addEventListener('click', togglePasswordVisibility);

  document.addEventListener('keydown', onKeydown);
  initSplitter();
  followOrdersView();
}

// Handlers of one event run in the order they are added here.
function subscribeEvents() {
  listen('connection-status', onConnectionStatus);
  listen('state-update', onStateUpdate);
  listen('state-changes', onStateChanges);
  listen('quote-notice', showQuoteNotice);
  listen('hotkeys-updated', loadHotkeys);
  listen('short-locate-update', onLocateUpdate);
  listen('short-locate-destinations', updateLocateDestinations);
  listen('risk-status', showRiskStatus);
  listen('held-stops', showHeldStops);
  listen('state-update', onRiskSnapshot);
  listen('connection-status', onRiskConnection);
}

async function loadThemeAndBroker() {
  try {
    const config = await invoke('get_config');
    if (isRecord(config) && present(config.theme)) applyTheme(config.theme);
    applyChartSetting(config);
    setBrokerSelector(config);
    // A session already open at start-up was opened with this configuration.
    setSessionBroker(brokerTypeOf(config));
    // A file that is there but unusable: say why, or the trader would
    // only learn that nothing loaded.
    if (isRecord(config) && present(config.load_error)) {
      setStatusText(`Config not loaded: ${textOf(config.load_error)}. Press Escape to configure.`);
    } else if (isRecord(config) && Array.isArray(config.load_warnings) && config.load_warnings.length > 0) {
      // Settings the file holds that the program does not know (a typo).
      setStatusText(config.load_warnings.map(textOf).join(DOT_SEPARATOR));
    }
  } catch (err) {
    console.error('Failed to load theme:', err);
  }
}

async function restoreSession() {
  let result;
  try {
    result = await invoke('get_state');
  } catch (err) {
    console.error('init failed:', err);
    return;
  }
  if (!isRecord(result) || result.connected !== true || !isRecord(result.state)) return;
  setConnectedLook(true);
  setStatusText(selectedBrokerLabel());
  restoreSnapshot(result);
}

async function startUp() {
  invoke('get_version').then(
    (version) => { $('version-badge').textContent = `v${textOf(version)}`; },
    (err) => console.error('Failed to get version:', err),
  );
  await loadHotkeys();
  await loadThemeAndBroker();
  showSplash({ autoDismiss: true });
  await restoreSession();
}

bindControls();
bindMessages();
subscribeEvents();
bindLatency();
bindChart();
startUp();
