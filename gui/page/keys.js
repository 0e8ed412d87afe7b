// Key presses as hotkey text, the form the bindings are written in
// ("Ctrl+Alt+Shift+K", "Shift+!"). Pure: takes anything shaped like a
// KeyboardEvent.

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);

// Modifiers in a fixed order, letters upper-case, Meta never named; null for
// a bare modifier.
export function normalizeKeyEvent(e) {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const parts = [];
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  let key = e.key;
  if (key.length === 1 && key.toLowerCase() !== key.toUpperCase()) key = key.toUpperCase();
  parts.push(key);
  return parts.join('+');
}
