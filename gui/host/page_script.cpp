#include "gui/host/page_script.h"

#include "core/json.h"

namespace orvane::gui {

std::string page_interface_script(const std::string& nonce) {
  // Calls go to the host as requests on the page's own origin, and every
  // answer is JSON text: {"ok": value} or {"error": text}. The page expects
  // the bare error text when a call fails, so the wrapper unwraps it.
  return R"JS((function () {
  'use strict';
  const nonce = )JS" + Json(nonce).dump() + R"JS(;
  const BRIDGE = 'orvane://app/bridge/';
  const listeners = new Map();
  function errorText(e) { return String(e && e.message !== undefined ? e.message : e); }
  async function call(path, body) {
    const response = await fetch(BRIDGE + path, {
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
      try { handler(payload); } catch (e) { console.error(e); }
    }
  }
  // One request at a time: the next goes out only after the listeners had
  // the last batch. The host answers each with a JSON list of
  // [event, payload] pairs, and holds a request until it has something.
  // While changes stream in, a batch is handled at most every MIN_GAP_MS
  // after the last; what arrives meanwhile joins the next one, nothing is
  // dropped. The gap bounds how often the engine repaints the window (a
  // busy batch repaints most of it, in both processes, and frequent paints
  // delay key presses); it ages no quote, since a batch carries each
  // instrument's latest price. After a quiet spell the next batch is
  // handled as soon as it comes. A hidden window draws nothing; it takes a
  // batch every HIDDEN_GAP_MS, so the host's queue stays short.
  // A batch is handled as its answer arrives, not in an animation frame:
  // the engine paints the change right after anyway, and a frame asked for
  // would age the quotes and keep the engine's display clock ticking.
  // Input that came in before the answer is handled first.
  const MIN_GAP_MS = 80;
  const HIDDEN_GAP_MS = 250;
  let lastHandled = -Infinity;
  function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
  async function pull() {
    for (;;) {
      const gap = document.hidden ? HIDDEN_GAP_MS : MIN_GAP_MS;
      const wait = lastHandled + gap - performance.now();
      if (wait > 0) await pause(wait);
      let batch;
      try {
        batch = await call('events', '');
      } catch (e) {
        return;  // refused, or the page is going away
      }
      if (!Array.isArray(batch)) continue;
      lastHandled = performance.now();
      for (const [event, payload] of batch) dispatch(event, payload);
    }
  }
  document.addEventListener('DOMContentLoaded', () => { pull(); }, { once: true });
  Object.defineProperty(window, 'orvane', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__orvaneDispatch', {
    value: dispatch, writable: false, configurable: false, enumerable: false });
})();)JS";
}

}  // namespace orvane::gui
