// The page's message lines: the toolbar's status, the order bar's status
// and the locate pane's status. No message is cut off: a line wraps to a
// second line inside a box of fixed height (so nothing around it moves),
// holds its whole text as its title, and a click shows the whole text in
// a popover under it. A message that reports a failure is also written to
// standard error, under the line's tag, through the page_log command.
//
// A line's only content is its text, so a caller may compare the line's
// textContent with what it wrote.

import { invoke } from './bridge.js';

// Line id -> the tag its failures are logged under.
const LINE_TAGS = { 'status-text': 'status', 'ob-status': 'order bar', 'loc-status': 'locate' };

// A failure names itself before its first colon: "Error: ...", "Refresh
// error: ...", "Save failed: ...", "Config not loaded: ...", "Rejected: ...".
const FAILURE_LABEL = /^[^:]*\b(error|failed|rejected|not loaded)\b[^:]*:/i;

// page_log takes at most 4096 bytes; a thousand characters always fit.
const LOG_MAX_CHARS = 1000;

const popover = { lineId: null };

export const isFailureText = (text) => FAILURE_LABEL.test(text);

// Cut at a character, never inside a surrogate pair.
const firstChars = (text, n) => (text.length <= n ? text : Array.from(text).slice(0, n).join(''));

function logFailure(tag, text) {
  invoke('page_log', { tag, text: firstChars(text, LOG_MAX_CHARS) }).catch(() => {});
}

// Shows `text` on the line `id` (a key of LINE_TAGS).
export function setMessage(id, text) {
  const line = document.getElementById(id);
  line.textContent = text;
  line.title = text;
  line.classList.toggle('has-message', text !== '');
  if (popover.lineId === id) {
    if (text === '') closeMessagePopover();
    else fillPopover(line);
  }
  if (isFailureText(text)) logFailure(LINE_TAGS[id], text);
}

function popoverNode() {
  return document.getElementById('message-popover');
}

// Under the line, inside the window.
function fillPopover(line) {
  const node = popoverNode();
  node.textContent = line.textContent;
  node.classList.remove('hidden');
  const at = line.getBoundingClientRect();
  const width = node.offsetWidth;
  const left = Math.max(8, Math.min(at.left, window.innerWidth - width - 8));
  node.style.left = `${left}px`;
  node.style.top = `${Math.min(at.bottom + 4, window.innerHeight - node.offsetHeight - 8)}px`;
}

export function closeMessagePopover() {
  popover.lineId = null;
  popoverNode().classList.add('hidden');
}

function onLineClick(e) {
  const line = e.currentTarget;
  if (popover.lineId === line.id) {
    closeMessagePopover();
    return;
  }
  if (line.textContent === '') return;
  popover.lineId = line.id;
  fillPopover(line);
}

// A click anywhere but on a line or the popover closes it; the popover
// itself stays for the trader to select and copy its text.
function onDocumentClick(e) {
  if (popover.lineId === null) return;
  const target = e.target;
  if (target.closest && (target.closest('#message-popover') || target.closest('.message-line'))) return;
  closeMessagePopover();
}

export function bindMessages() {
  for (const id of Object.keys(LINE_TAGS)) {
    const line = document.getElementById(id);
    line.classList.add('message-line');
    line.addEventListener('click', onLineClick);
  }
  document.addEventListener('click', onDocumentClick);
  window.addEventListener('resize', closeMessagePopover);
}
