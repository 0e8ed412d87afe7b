// Key presses as hotkey text, in Node with events shaped like the browser's.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { normalizeKeyEvent } from '../../../gui/page/keys.js';

const press = (key, mods = {}) => ({ key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

test('key text: modifiers in order, upper-case letters, Meta never named, bare modifiers ignored', () => {
  const cases = [
    { event: press('!', { shiftKey: true }), want: 'Shift+!' },
    { event: press('1', { altKey: true }), want: 'Alt+1' },
    { event: press('C', { shiftKey: true }), want: 'Shift+C' },
    { event: press('b'), want: 'B' },
    { event: press('K', { ctrlKey: true, altKey: true, shiftKey: true }), want: 'Ctrl+Alt+Shift+K' },
    { event: press('k', { shiftKey: true, ctrlKey: true }), want: 'Ctrl+Shift+K' },
    { event: press('F2'), want: 'F2' },
    { event: press('Enter', { altKey: true }), want: 'Alt+Enter' },
    { event: press('z', { metaKey: true }), want: 'Z' },
    { event: press('é'), want: 'É' },
    { event: press('?', { shiftKey: true }), want: 'Shift+?' },
    { event: press(' '), want: ' ' },
    { event: press('Shift', { shiftKey: true }), want: null },
    { event: press('Control', { ctrlKey: true }), want: null },
    { event: press('Alt', { altKey: true }), want: null },
    { event: press('Meta', { metaKey: true }), want: null },
  ];
  for (const c of cases) assert.equal(normalizeKeyEvent(c.event), c.want, JSON.stringify(c.event));
});
