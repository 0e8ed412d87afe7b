// The session's news: whole states (state-update) and change sets
// (state-changes), drawn into the figures, the tables, the account line and
// the order bar. Change sets carry a revision range; one that skips ahead of
// the page's revision makes the page ask for the whole state.

import { $ } from './dom.js';
import { invoke } from './bridge.js';
import { isRecord } from './values.js';
import { takingUpdates } from './session.js';
import { rememberChanges, rememberSnapshot } from './market.js';
import { updateMetrics } from './metrics.js';
import { showPositionQuotes, updatePositions } from './positions_table.js';
import { drawOrders, followAccount, clearOrderHistory, mergeOrders, updateOrders } from './orders_table.js';
import { newOrderVersions } from './order_history.js';
import { updateAccountInfo, updateAccountSelect } from './accounts.js';
import { showQuotes, updateBorrowFromInstruments } from './order_bar.js';

const FOOTER_THROTTLE_MS = 1000;

const updates = {
  // Position in the host's history of changes; null until a whole state
  // arrived. Change sets at or before it are old news.
  revision: null,
  resyncing: false,
  accounts: null, // the account list and current account last received,
  currentAccount: null, // for redrawing the selector when one changes
  footerPending: false,
  footerTimer: null,
  footerWrittenAt: -Infinity, // performance.now() of the last stamp
};

// The whole state into the store (market.js), then drawn: the positions
// table draws its Last and P&L at the stored quotes.
function takeSnapshot(snapshot) {
  rememberSnapshot(snapshot);
  updates.accounts = snapshot.accounts;
  updates.currentAccount = snapshot.current_account;
  updateMetrics(snapshot.metrics);
  // Rows just drawn already show the merged quotes.
  if (!updatePositions(snapshot.positions)) showPositionQuotes(snapshot.prices);
  followAccount(snapshot.current_account);
  updateOrders(snapshot.orders);
  updateAccountInfo(snapshot.current_account);
  updateAccountSelect(snapshot.accounts, snapshot.current_account);
}

// The stamp goes out with the batch that brings the news when the last one
// is a second old, so a steady stream paints it with the batch instead of
// in a paint of its own; a burst's later news waits for the rest of that
// second. At most one write a second either way.
function scheduleFooterStamp() {
  if (updates.footerPending) return;
  const wait = updates.footerWrittenAt + FOOTER_THROTTLE_MS - performance.now();
  if (wait <= 0) {
    writeFooterStamp();
    return;
  }
  updates.footerPending = true;
  updates.footerTimer = setTimeout(() => {
    updates.footerPending = false;
    updates.footerTimer = null;
    writeFooterStamp();
  }, wait);
}

function writeFooterStamp() {
  updates.footerWrittenAt = performance.now();
  $('last-update').textContent = `Updated: ${new Date().toLocaleTimeString()}`;
}

// A stamp scheduled before a disconnect would claim an update after it.
function cancelFooterStamp() {
  clearTimeout(updates.footerTimer);
  updates.footerTimer = null;
  updates.footerPending = false;
}

function rememberRevision(revision) {
  updates.revision = Number.isSafeInteger(revision) ? revision : null;
}

export function onStateUpdate(payload) {
  if (!takingUpdates() || !isRecord(payload) || !isRecord(payload.state)) return;
  const snapshot = payload.state;
  rememberRevision(payload.revision);
  takeSnapshot(snapshot);
  showQuotes();
  updateBorrowFromInstruments(snapshot.instruments);
  scheduleFooterStamp();
}

// The whole state, asked for when change sets were missed.
async function resyncState() {
  if (updates.resyncing) return;
  updates.resyncing = true;
  try {
    const result = await invoke('get_state');
    if (isRecord(result) && result.connected === true && isRecord(result.state)) {
      const revision = Number.isSafeInteger(result.revision) ? result.revision : null;
      if (revision === null || updates.revision === null || revision >= updates.revision) {
        onStateUpdate({ state: result.state, revision });
      }
    }
  } catch (err) {
    console.error('resync failed:', err);
  } finally {
    updates.resyncing = false;
  }
}

// What changed since the last state or set: only what is named is drawn.
export function onStateChanges(changes) {
  if (!takingUpdates() || !isRecord(changes)) return;
  const { from, to } = changes;
  if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to)) return;
  const since = updates.revision;
  if (since !== null && to <= since) return;
  if (since !== null && from > since) resyncState();
  updates.revision = to;

  rememberChanges(changes);
  const quoted = isRecord(changes.prices);
  if ('metrics' in changes) updateMetrics(changes.metrics);
  let positionsDrawn = false;
  if ('positions' in changes) positionsDrawn = updatePositions(changes.positions);
  if ('current_account' in changes) followAccount(changes.current_account);
  if (changes.account_changed === true) clearOrderHistory();
  mergeOrders(newOrderVersions(changes, since));
  drawOrders();
  if ('current_account' in changes) updateAccountInfo(changes.current_account);
  if ('accounts' in changes || 'current_account' in changes) {
    updates.accounts = 'accounts' in changes ? changes.accounts : updates.accounts;
    updateAccountSelect(updates.accounts, changes.current_account ?? updates.currentAccount);
  }
  if ('current_account' in changes) updates.currentAccount = changes.current_account;
  if (quoted) {
    if (!positionsDrawn) showPositionQuotes(changes.prices);
    showQuotes();
  }
  if ('instruments' in changes) updateBorrowFromInstruments(changes.instruments);
  scheduleFooterStamp();
}

// The session that was there before the page loaded, from get_state.
export function restoreSnapshot(result) {
  // Change sets already on their way are newer only past this revision.
  if (updates.revision === null) rememberRevision(result.revision);
  takeSnapshot(result.state);
}

// The session is gone: the next whole state starts the revisions again and
// no stamp of its news is written.
export function forgetUpdates() {
  updates.revision = null;
  cancelFooterStamp();
  $('last-update').textContent = '--';
}
