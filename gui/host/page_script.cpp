#include "gui/host/page_script.h"

#include "core/json.h"

namespace orvane::gui {

std::string page_interface_script(const std::string& nonce) {
  // The handler's promise rejects with an Error; the page expects the bare
  // error text, so the wrapper unwraps it.
  return R"JS((function () {
  'use strict';
  const post = window.webkit.messageHandlers.orvane;
  const nonce = )JS" + Json(nonce).dump() + R"JS(;
  const listeners = new Map();
  function invoke(command, args) {
    const message = { nonce: nonce, command: String(command), args: args === undefined ? {} : args };
    let sent;
    try {
      sent = post.postMessage(JSON.parse(JSON.stringify(message)));
    } catch (e) {
      return Promise.reject(String(e && e.message !== undefined ? e.message : e));
    }
    return Promise.resolve(sent).then(
      (value) => (typeof value === 'string' ? JSON.parse(value) : null),
      (e) => { throw (e && e.message !== undefined) ? String(e.message) : String(e); });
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
  // A batch is handled at the start of a frame, after the input that came
  // in meanwhile, so update work never holds a key press back by more than
  // a frame. A window that draws no frames (hidden) still takes a batch a
  // few times a second, so the host's queue stays short.
  function nextFrame() {
    return new Promise((resolve) => {
      let done = false;
      const go = () => { if (!done) { done = true; resolve(); } };
      requestAnimationFrame(go);
      setTimeout(go, 250);
    });
  }
  // One request at a time: the next goes out only after the listeners had
  // the last batch. The host answers each with a JSON list of
  // [event, payload] pairs.
  // While changes stream in, a batch is taken at most every MIN_GAP_MS (20
  // a second); what arrives meanwhile joins the next one, nothing is
  // dropped. A busy batch changes places far apart (the figures, a quote, a
  // new top row of the orders), so the engine repaints nearly the whole
  // window for it, in the page's process and again in the window's; at the
  // display's rate that cost a core and held key presses back by tens of
  // milliseconds. After a quiet spell the next batch is drawn at once.
  const MIN_GAP_MS = 50;
  let lastDrawn = -Infinity;
  function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
  async function pull() {
    for (;;) {
      const wait = lastDrawn + MIN_GAP_MS - performance.now();
      if (wait > 0) await pause(wait);
      let text;
      try {
        text = await post.postMessage({ nonce: nonce, pull: true });
      } catch (e) {
        return;
      }
      let batch;
      try {
        batch = JSON.parse(text);
      } catch (e) {
        console.error(e);
        continue;
      }
      await nextFrame();
      lastDrawn = performance.now();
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
