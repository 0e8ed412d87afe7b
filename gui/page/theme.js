// Colour themes: applied from the configuration at start-up, cycled with t
// and saved with save_theme.

import { setObStatus } from './dom.js';
import { invoke } from './bridge.js';
import { present } from './values.js';

const THEMES = [
  { name: 'default', label: 'Default' },
  { name: 'terminal', label: 'Terminal Green' },
  { name: 'cyberpunk', label: 'Neon Cyberpunk' },
  { name: 'blood', label: 'Blood Red' },
  { name: 'metal', label: 'Metal' },
];

let currentThemeIndex = 0;

// An unknown name still sets the attribute; t then moves on from the default.
export function applyTheme(name) {
  const root = document.documentElement;
  if (!present(name) || name === 'default') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', String(name));
  const index = THEMES.findIndex((t) => t.name === name);
  currentThemeIndex = index >= 0 ? index : 0;
}

export function cycleTheme() {
  currentThemeIndex = (currentThemeIndex + 1) % THEMES.length;
  const theme = THEMES[currentThemeIndex];
  applyTheme(theme.name);
  invoke('save_theme', { theme: theme.name })
    .catch((err) => console.error('Failed to save theme:', err));
  setObStatus(`Theme: ${theme.label}`);
}
