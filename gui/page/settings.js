// The configuration dialog (Escape): broker, credentials, gateway, live
// accounts and risk limits, read from get_config and written by save_config.

import { $, setStatusText, show } from './dom.js';
import { invoke } from './bridge.js';
import { isRecord, present, textOf } from './values.js';
import { brokerLabel } from './format.js';
import { fillRiskFields, readRiskFields } from './risk.js';

let dialogOpen = false;

export const isConfigOpen = () => dialogOpen;

// The broker chosen in the dialog names the session in the status line.
export function selectedBrokerLabel() {
  return brokerLabel($('cfg-broker').value);
}

// The broker a configuration names; dxTrade when it names none.
export function brokerTypeOf(config) {
  return isRecord(config) && present(config.broker_type) ? String(config.broker_type) : 'dxtrade';
}

export function setBrokerSelector(config) {
  $('cfg-broker').value = brokerTypeOf(config);
}

export function updateBrokerFields() {
  const dx = $('cfg-broker').value === 'dxtrade';
  show($('cfg-dxtrade-fields'), dx);
  show($('cfg-ibkr-fields'), !dx);
}

export async function openConfigModal() {
  try {
    const config = await invoke('get_config');
    const c = isRecord(config) ? config : {};
    setBrokerSelector(c);
    updateBrokerFields();
    $('cfg-url').value = textOf(c.base_url);
    $('cfg-user').value = textOf(c.username);
    $('cfg-pass').value = textOf(c.password);
    $('cfg-gateway').value = textOf(c.gateway_address);
    $('cfg-client-id').value = textOf(c.client_id);
    $('cfg-account').value = textOf(c.account_id);
    $('cfg-allow-live').checked = c.allow_live === true;
    fillRiskFields(c);
  } catch (err) {
    console.error('Failed to load config:', err);
  }
  show($('config-modal'), true);
  dialogOpen = true;
  $('cfg-url').focus();
}

export function closeConfigModal() {
  show($('config-modal'), false);
  dialogOpen = false;
}

function readClientId() {
  const raw = $('cfg-client-id').value;
  if (raw === '') return null;
  const id = parseInt(raw, 10);
  return Number.isNaN(id) ? null : id;
}

export async function saveConfig(e) {
  e.preventDefault();
  const limits = readRiskFields();
  if (limits.error) {
    setStatusText(`Save failed: ${limits.error}`);
    return;
  }
  const config = {
    broker_type: $('cfg-broker').value,
    base_url: $('cfg-url').value.trim(),
    username: $('cfg-user').value.trim(),
    password: $('cfg-pass').value,
    gateway_address: $('cfg-gateway').value.trim(),
    client_id: readClientId(),
    account_id: $('cfg-account').value.trim(),
    allow_live: $('cfg-allow-live').checked,
    risk: limits.risk,
  };
  try {
    const saved = await invoke('save_config', { config });
    setStatusText(isRecord(saved) && present(saved.backup)
      ? `Config saved; the file that did not load was kept as ${textOf(saved.backup)}`
      : 'Config saved');
    closeConfigModal();
  } catch (err) {
    setStatusText(`Save failed: ${err}`);
  }
}

export function togglePasswordVisibility() {
  const field = $('cfg-pass');
  field.type = field.type === 'password' ? 'text' : 'password';
}
