// Whether the trading hotkeys may send orders: the toolbar's ARMED /
// DISARMED badge and the a key. A connection arms them (unless the
// configuration's arm_on_connect is false), a dropped one disarms them,
// and so does the window staying out of focus for the configured time
// (disarm_after_unfocus_s; never when it is not set). Only the keys that
// send orders ask; SEND, the Close buttons and the cancel and flatten keys
// do not.
//
// It follows the toolbar's connected look (connection.js), which every way
// of reaching a session takes, one restored at start-up included, and
// which an account switch leaves alone. Registers its own observers (that
// look, window focus) when first imported; the settings come with the
// hotkeys (loadArmingSettings).

import { $ } from './dom.js';
import { invoke } from './bridge.js';
import { isRecord, toNumber } from './values.js';
import { isConnected } from './session.js';

export const DISARMED_TEXT = 'Hotkeys disarmed (press a)';

const arming = {
  armed: false,
  // A session was seen since the last drop and the arm-on-connect choice
  // made for it; from then on the trader's own choice stands.
  session: false,
  armOnConnect: true,
  unfocusMs: null, // null: the window may stay out of focus for ever
  unfocusTimer: null,
  why: '',
};

function drawBadge() {
  const badge = $('arm-badge');
  badge.textContent = arming.armed ? 'ARMED' : 'DISARMED';
  badge.classList.toggle('armed', arming.armed);
  badge.classList.toggle('disarmed', !arming.armed);
  badge.title = arming.armed ? 'Trading hotkeys send orders (a disarms)' : `${arming.why} (a arms)`;
}

function setArmed(armed, why = '') {
  arming.armed = armed;
  arming.why = armed ? '' : why || 'Trading hotkeys send nothing';
  drawBadge();
}

function sessionBegins() {
  arming.session = true;
  setArmed(arming.armOnConnect, 'Not armed on connect (arm_on_connect = false)');
}

function sessionEnds() {
  arming.session = false;
  setArmed(false, 'Not connected');
}

function followSession() {
  if (isConnected() && !arming.session) sessionBegins();
  else if (!isConnected() && arming.session) sessionEnds();
}

export function isArmed() {
  followSession();
  return arming.armed;
}

// The a key: flips the state while connected; a closed session stays
// disarmed.
export function toggleArmed() {
  followSession();
  if (!arming.session) return;
  setArmed(!arming.armed, 'Disarmed by the a key');
}

// { arm_on_connect, disarm_after_unfocus_s } as get_arming answers it;
// anything unreadable keeps the defaults (armed on connect, no timer).
export async function loadArmingSettings() {
  let settings;
  try {
    settings = await invoke('get_arming');
  } catch (err) {
    console.error('Failed to load the arming settings:', err);
    return;
  }
  arming.armOnConnect = !(isRecord(settings) && settings.arm_on_connect === false);
  const seconds = isRecord(settings) ? toNumber(settings.disarm_after_unfocus_s) : null;
  arming.unfocusMs = seconds !== null && seconds > 0 ? seconds * 1000 : null;
}

function windowLeft() {
  if (arming.unfocusMs === null || arming.unfocusTimer !== null) return;
  arming.unfocusTimer = setTimeout(() => {
    arming.unfocusTimer = null;
    if (arming.armed) setArmed(false, 'Disarmed while the window was out of focus');
  }, arming.unfocusMs);
}

function windowBack() {
  clearTimeout(arming.unfocusTimer);
  arming.unfocusTimer = null;
}

new MutationObserver(followSession).observe($('status-dot'), { attributes: true, attributeFilter: ['class'] });
window.addEventListener('blur', windowLeft);
window.addEventListener('focus', windowBack);
document.addEventListener('visibilitychange', () => (document.hidden ? windowLeft() : windowBack()));
drawBadge();
