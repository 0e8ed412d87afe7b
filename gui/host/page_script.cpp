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
  // A batch is handled at the start of a frame, after the input that came
  // in meanwhile, so update work never holds a key press back by more than
  // a frame. A window that draws no frames (hidden) still takes a batch a
  // few times a second, so the host's queue stays short. Answers the
  // frame's start time.
  function nextFrame() {
    return new Promise((resolve) => {
      let done = false;
      const go = (at) => { if (!done) { done = true; resolve(at ?? performance.now()); } };
      requestAnimationFrame(go);
      setTimeout(go, 250);
    });
  }
  // One request at a time: the next goes out only after the listeners had
  // the last batch. The host answers each with a JSON list of
  // [event, payload] pairs.
  // While changes stream in, a batch is drawn at most every MIN_GAP_MS (20
  // a second); what arrives meanwhile joins the next one, nothing is
  // dropped. A busy batch changes places far apart (the figures, a quote, a
  // new top row of the orders), so the engine repaints nearly the whole
  // window for it, in the page's process and again in the window's; at the
  // display's rate that cost a core and held key presses back by tens of
  // milliseconds. After a quiet spell the next batch is drawn at once.
  // The request goes out just ahead of the frame that is to draw it, by
  // about the time recent answers took: a batch asked for at the start of
  // a frame came back a few milliseconds too late for it and waited a
  // whole frame, so every quote on screen was a frame older than it needed
  // to be. The lead is a high mark of the last answer times, not their
  // worst: one slow answer (a collection, a held request) would otherwise
  // make every batch wait most of a frame again.
  const MIN_GAP_MS = 50;
  const LEAD_MARGIN_MS = 2;
  const MAX_LEAD_MS = 15;
  const ANSWERS_KEPT = 16;
  const ANSWERS_ABOVE_LEAD = 2;
  const answerTimes = [];  // the last request-to-answer times, ms
  let lastFrame = -Infinity;
  function lead() {
    const sorted = answerTimes.slice().sort((a, b) => b - a);
    const mark = sorted[Math.min(ANSWERS_ABOVE_LEAD, sorted.length - 1)] ?? 0;
    return Math.min(MAX_LEAD_MS, mark + LEAD_MARGIN_MS);
  }
  function noteAnswerTime(ms) {
    answerTimes.push(ms);
    if (answerTimes.length > ANSWERS_KEPT) answerTimes.shift();
  }
  function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
  async function pull() {
    for (;;) {
      const wait = lastFrame + MIN_GAP_MS - lead() - performance.now();
      if (wait > 0) await pause(wait);
      let batch;
      const asked = performance.now();
      try {
        batch = await call('events', '');
      } catch (e) {
        return;  // refused, or the page is going away
      }
      if (!Array.isArray(batch)) continue;
      const answered = performance.now();
      lastFrame = await nextFrame();
      // A request the host held until something happened says nothing of
      // how long an answer takes.
      if (answered - asked < MIN_GAP_MS) noteAnswerTime(answered - asked);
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
