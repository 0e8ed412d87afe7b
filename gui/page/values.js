// Reading values that came as JSON from the shell. Pure: no page,
// no DOM, so Node can test it.

export const asList = (v) => (Array.isArray(v) ? v : []);
export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
export const present = (v) => v !== null && v !== undefined && v !== '';
export const textOf = (v) => (present(v) ? String(v) : '');

// A finite number, or null for anything missing or unreadable.
export function toNumber(v) {
  if (!present(v) || typeof v === 'boolean') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}

// Whether two values read from JSON are equal, member order included.
// Compared in place: turning thousands of orders into text for each
// snapshot would make garbage faster than the page can draw.
export function sameJson(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  for (let i = 0; i < keysA.length; i++) {
    if (keysA[i] !== keysB[i] || !sameJson(a[keysA[i]], b[keysB[i]])) return false;
  }
  return true;
}
