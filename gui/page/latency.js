// Order latency: the time stamp of the key or click that sends an order,
// each order's timeline, and the panel of today's figures.

import { $, cell, show } from './dom.js';
import { listen } from './bridge.js';
import { present, textOf, toNumber } from './values.js';
import { durationText } from './format.js';

const ROW_SPANS = [['key', 'wire'], ['wire', 'answer'], ['answer', 'fill']];

const latency = { inputStamp: null, byOrder: new Map(), last: null };

// Capture phase: noted before any handler that may send an order.
function noteInputTime(e) {
  latency.inputStamp = e.timeStamp;
}

// The order commands carry the moment of the key press or click behind
// them: its time (the engine's clock, set once from the wall clock and
// coarsened, can be milliseconds off the native side's) and its age now
// on the page's own clock, exact but short of the hand-off to the native
// side. The shell takes the better of the two.
export function withKeyTime(args) {
  const stamp = latency.inputStamp;
  if (!Number.isFinite(stamp)) return args;
  return { ...args, keyTime: performance.timeOrigin + stamp, keyAge: Math.max(0, performance.now() - stamp) };
}

function spanUs(timeline, from, to) {
  const stages = timeline && timeline.stages ? timeline.stages : {};
  const a = toNumber(stages[from]);
  const b = toNumber(stages[to]);
  return a === null || b === null || b < a ? null : b - a;
}

// "key→wire 1.8 ms · wire→answer 42 ms · answer→fill 310 ms"
function timelineText(timeline) {
  const parts = [];
  for (const [from, to] of ROW_SPANS) {
    const us = spanUs(timeline, from, to);
    if (us !== null) parts.push(`${from}→${to} ${durationText(us)}`);
  }
  return parts.join(' · ');
}

function onOrderLatency(payload) {
  if (!payload || !Array.isArray(payload.orders)) return;
  latency.last = payload;
  for (const timeline of payload.orders) {
    for (const id of [timeline.orderId, timeline.orderChainId]) {
      if (present(id)) latency.byOrder.set(String(id), timeline);
    }
  }
  if (latencyPanelOpen()) renderLatencyPanel();
}

function rowTimeline(tr) {
  if (!tr || !tr.dataset) return null;
  return latency.byOrder.get(tr.dataset.orderId) ?? latency.byOrder.get(tr.dataset.chainId) ?? null;
}

// Hovering or selecting an order row shows its timeline in the footer.
function showRowLatency(e) {
  const tr = e.target && e.target.closest ? e.target.closest('tr') : null;
  const timeline = rowTimeline(tr);
  $('latency-line').textContent = timeline ? timelineText(timeline) : '';
}

function latencyPanelOpen() {
  return !$('latency-panel').classList.contains('hidden');
}

export function toggleLatencyPanel() {
  show($('latency-panel'), !latencyPanelOpen());
  if (latencyPanelOpen()) renderLatencyPanel();
}

function msCell(us) {
  return cell(us === null || us === undefined ? '--' : durationText(us), 'num');
}

function renderLatencyPanel() {
  const payload = latency.last;
  $('latency-broker').textContent = payload && present(payload.broker) ? String(payload.broker) : '--';
  const figures = payload && Array.isArray(payload.figures) ? payload.figures : [];
  $('latency-figures').replaceChildren(...figures.map((f) => {
    const tr = document.createElement('tr');
    tr.append(cell(textOf(f.label)), cell(String(toNumber(f.count) ?? 0), 'num'),
      msCell(toNumber(f.medianUs)), msCell(toNumber(f.p99Us)));
    return tr;
  }));
  const orders = payload && Array.isArray(payload.orders) ? payload.orders.slice().reverse() : [];
  $('latency-orders').replaceChildren(...orders.map((t) => {
    const tr = document.createElement('tr');
    tr.append(cell(`${textOf(t.symbol)} ${textOf(t.side)}`), msCell(spanUs(t, 'key', 'wire')),
      msCell(spanUs(t, 'wire', 'answer')), msCell(spanUs(t, 'answer', 'fill')), cell(textOf(t.outcome)));
    return tr;
  }));
}

export function bindLatency() {
  document.addEventListener('keydown', noteInputTime, true);
  document.addEventListener('click', noteInputTime, true);
  $('orders-body').addEventListener('mouseover', showRowLatency);
  $('orders-body').addEventListener('click', showRowLatency);
  $('latency-toggle').addEventListener('click', toggleLatencyPanel);
  listen('order-latency', onOrderLatency);
}
