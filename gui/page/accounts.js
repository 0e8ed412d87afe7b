// The account line and the account selector in the toolbar.

import { $, setStatusText } from './dom.js';
import { invoke } from './bridge.js';
import { asList, isRecord, present } from './values.js';
import { DOT_SEPARATOR, ELLIPSIS } from './format.js';
import { clearOrderHistory } from './orders_table.js';

let accountIdsKey = null; // ids the account selector was last built from

const paperOrLive = (account) => (account.paperMoney === true ? 'Paper' : 'Live');

export function updateAccountInfo(current) {
  if (!isRecord(current)) return;
  const parts = [];
  if (present(current.accountCode)) parts.push(String(current.accountCode));
  parts.push(paperOrLive(current));
  const assets = asList(current.tradeAssetTypes).filter(present).map(String);
  if (assets.length > 0) parts.push(assets.join('/'));
  if (present(current.currency)) parts.push(String(current.currency));
  $('account-desc').textContent = parts.join(DOT_SEPARATOR);
}

function accountOptionLabel(account) {
  return [account.id, account.accountCode, paperOrLive(account)]
    .filter(present).map(String).join(DOT_SEPARATOR);
}

// Rebuilt only when the id list changes, so a drop-down the trader has
// open is not torn down by every snapshot.
export function updateAccountSelect(accounts, current) {
  const list = asList(accounts).filter((a) => isRecord(a) && present(a.id));
  if (list.length === 0) return;
  const select = $('account-select');
  const key = list.map((a) => String(a.id)).join(',');
  if (key !== accountIdsKey) {
    const options = document.createDocumentFragment();
    for (const account of list) {
      const option = document.createElement('option');
      option.value = String(account.id);
      option.textContent = accountOptionLabel(account);
      options.append(option);
    }
    select.replaceChildren(options);
    accountIdsKey = key;
  }
  if (isRecord(current) && present(current.id) && select.value !== String(current.id)) {
    select.value = String(current.id);
  }
}

// Empties the toolbar's account line and selector.
export function clearAccounts() {
  $('account-select').replaceChildren();
  accountIdsKey = null;
  $('account-desc').textContent = '';
}

export async function onAccountPicked() {
  const accountId = $('account-select').value;
  if (!accountId) return;
  clearOrderHistory();
  setStatusText(`Switching${ELLIPSIS}`);
  try {
    await invoke('switch_account', { accountId });
  } catch (err) {
    setStatusText(`Switch failed: ${err}`);
  }
}
