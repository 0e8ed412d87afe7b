// The page interface, the one script the window injects into the main frame
// before the page's own modules run: window.orvane.invoke(command, args) and
// window.orvane.listen(event, handler). Not a module: the whole file is one
// function expression, which the host calls with the window's token and the
// window itself (gui/host/page_script.h), and which a test calls with a fake
// window. The pacing knobs are described in gui/bridge_api.h.
//
// Calls go to the host as requests on the page's own origin, and every
// answer is JSON text: {"ok": value} or {"error": text}. A failed call
// rejects with the bare error text.
//
// Events are pulled: one request at a time, the next only after the
// listeners had the last batch, which the host answers with a JSON list of
// [event, payload] pairs once it has something. While changes stream in, a
// batch is handled at most every MIN_GAP_MS after the last (HIDDEN_GAP_MS
// while the window is hidden); what arrives meanwhile joins the next batch,
// nothing is dropped. After a quiet spell the next batch is handled as soon
// as it comes. A batch is handled as its answer arrives, not in an
// animation frame, so input that came in before it is handled first.
(function installTransport(nonce, window) {
  'use strict';
  const document = window.document;
  const BRIDGE = 'orvane://app/bridge/';
  const MIN_GAP_MS = 80;
  const HIDDEN_GAP_MS = 250;
  const listeners = new Map();
  function errorText(e) { return String(e && e.message !== undefined ? e.message : e); }
  async function call(path, body) {
    const response = await window.fetch(BRIDGE + path, {
      method: 'POST', cache: 'no-store', body: body,
      headers: { 'Content-Type': 'application/json', 'X-Orvane-Token': nonce } });
    const reply = JSON.parse(await response.text());
    if (reply.error !== undefined) throw String(reply.error);
    return reply.ok === undefined ? null : reply.ok;
  }
  function invoke(command, args) {
    let body;
    try {
      body = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return call('command', body).catch((e) => { throw typeof e === 'string' ? e : errorText(e); });
  }
  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(name).add(entry);
    return () => { const set = listeners.get(name); if (set) set.delete(entry); };
  }
  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try { handler(payload); } catch (e) { window.console.error(e); }
    }
  }
  let lastHandled = -Infinity;
  function pause(ms) { return new Promise((resolve) => window.setTimeout(resolve, ms)); }
  async function pull() {
    for (;;) {
      const gap = document.hidden ? HIDDEN_GAP_MS : MIN_GAP_MS;
      const wait = lastHandled + gap - window.performance.now();
      if (wait > 0) await pause(wait);
      let batch;
      try {
        batch = await call('events', '');
      } catch (e) {
        return;  // refused, or the page is going away
      }
      if (!Array.isArray(batch)) continue;
      lastHandled = window.performance.now();
      for (const [event, payload] of batch) dispatch(event, payload);
    }
  }
  document.addEventListener('DOMContentLoaded', () => { pull(); }, { once: true });
  Object.defineProperty(window, 'orvane', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__orvaneDispatch', {
    value: dispatch, writable: false, configurable: false, enumerable: false });
})
