// Small DOM helpers. Broker data only ever reaches the page through
// textContent, value or option labels, never as markup: a hostile symbol
// stays text.

import { setMessage } from './messages.js';

export const $ = (id) => document.getElementById(id);

export function cell(text, className) {
  const td = document.createElement('td');
  if (className) td.className = className;
  td.textContent = text;
  return td;
}

export function span(text, className) {
  const s = document.createElement('span');
  s.className = className;
  s.textContent = text;
  return s;
}

// A button of a table row, labelled with fixed text.
export function rowButton(text, className, onClick) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = className;
  btn.textContent = text;
  btn.addEventListener('click', onClick);
  return btn;
}

export function show(node, visible) {
  node.classList.toggle('hidden', !visible);
}

// Writes text only when it differs from what is shown: the engine repaints
// whatever it is handed, and a live screen hands it the same figures again
// and again; every rect it repaints costs a share of the next frame.
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

export function setClass(node, className) {
  if (node.className !== className) node.className = className;
}

// The toolbar's status line and the order bar's (messages.js).
export function setStatusText(text) {
  setMessage('status-text', text);
}

export function setObStatus(text) {
  setMessage('ob-status', text);
}
