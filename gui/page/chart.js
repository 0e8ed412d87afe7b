// The chart panel: one-minute candles with volume of the order bar's
// symbol for the current New York trading day, drawn by TradingView's
// lightweight-charts (embedded with the page as lightweight-charts.js),
// the tape beside it (tape.js). g opens and closes it; the configuration
// remembers it ([tui] chart, save_chart_open).
//
// open_chart answers the day's bars, the last prints and the symbol's tick
// size; "chart-bar" events bring the forming bar (series.update replaces
// the bar of the same minute) and "tape-prints" the new prints. On the
// chart: the trader's fills of the symbol today as markers (buy below the
// bar, sell above; the crosshair over one shows its quantity and price),
// each working order as a line at its limit, the position's cost basis.
//
// Events only queue: the chart and the tape draw once, at the end of the
// batch the page is handling, however many prints it held, and no sooner
// than DRAW_EVERY_MS after their last drawing: the library repaints its
// canvases whole for any change, which costs more than the rest of the page.
// Broker texts (symbol, notice, refusals) are written as text only.
//
// The library is loaded when a chart is first drawn, so a page that never
// opens the panel never parses it.

import { $, show } from './dom.js';
import { invoke, listen } from './bridge.js';
import { asList, isRecord, present, textOf } from './values.js';
import { isConnected, takingUpdates } from './session.js';
import { quoteOf } from './market.js';
import { newOrderVersions } from './order_history.js';
import {
  chartOrder, costBasisOf, fillGroups, fillMarks, newYorkDate, newYorkDay, newYorkMinute, orderLevels, priceFormatFor,
  readBar, readPrint, sizeText, workingLines,
} from './chart_marks.js';
import { addPrints, drawTape, lastPrintTime, resetTape } from './tape.js';

// The tape shows no more prints than this; a burst queues no more.
const QUEUED_PRINTS_LIMIT = 200;
// The chart and the tape draw at most this often (ms): four times a
// second keeps the forming bar and the tape live to the eye.
export const DRAW_EVERY_MS = 250;
// Working-order lines drawn at most, the prices nearest the market first.
export const MAX_ORDER_LEVELS = 12;
// The library's LineStyle values.
const SOLID = 0;
const DASHED = 2;

const chart = {
  open: false, // the panel is shown
  wanted: null, // the order bar's symbol as last looked up
  symbol: null, // the symbol whose open_chart is in flight or answered
  ready: false, // its answer is drawn: events go to the series, not the queue
  request: 0, // the number of the latest open_chart; older answers are stale
  library: null, // the promise of the library module
  view: null, // { api, candles, volume, markers } while a chart is drawn
  lines: new Map(), // price line id -> { line, key } of the lines drawn
  lastBarTime: null, // epoch s of the newest bar drawn
  day: null, // the New York day of the bars, "2024-03-01"
  // The session open (epoch s) while the chart has no bar and no notice:
  // a first bar after it says "since" when it comes.
  openWithoutBars: null,
  decimals: 2,
  bars: new Map(), // bars queued since the last draw, by time
  prints: [], // prints queued since the last draw, oldest first
  marksDirty: false,
  scheduled: false,
  lastDraw: -Infinity, // performance.now() of the last drawing
  fills: [], // the fill marks drawn, for the crosshair's text
  fillGroups: [], // the markers drawn, each with its fills
  drawnMarkers: '', // the markers last handed to the library, as text
  lineOptions: new Map(), // price line id -> its options as text, as drawn
  // The session as the marks need it: orders by key, positions, and the
  // revision of the last change set taken.
  orders: new Map(),
  positions: [],
  account: null,
  revision: null,
};

// The library objects of the chart on screen, for reading back what is
// drawn (series.data(), markers.markers(), series.priceLines()); null
// while no chart is drawn.
export function chartView() {
  return chart.view;
}

// ---- colours ----

function palette() {
  const style = getComputedStyle(document.body);
  const v = (name) => style.getPropertyValue(name).trim();
  return {
    background: v('--bg-secondary'), text: v('--text-muted'), grid: v('--border-color'), up: v('--positive'),
    down: v('--negative'), accent: v('--accent'), font: v('--font-mono'),
  };
}

// A hex colour with transparency, for the volume bars; other forms as they are.
function faded(color, alpha) {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color);
  if (!m) return color;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

function chartColours(p) {
  return {
    layout: { background: { type: 'solid', color: p.background }, textColor: p.text, fontFamily: p.font },
    grid: { vertLines: { color: p.grid }, horzLines: { color: p.grid } },
    rightPriceScale: { borderColor: p.grid },
    timeScale: { borderColor: p.grid },
  };
}

function candleColours(p) {
  return { upColor: p.up, downColor: p.down, wickUpColor: p.up, wickDownColor: p.down, borderVisible: false };
}

// The theme is named on the root element; a new one recolours the chart.
function followTheme() {
  new MutationObserver(() => {
    if (!chart.view) return;
    const p = palette();
    chart.view.api.applyOptions(chartColours(p));
    chart.view.candles.applyOptions(candleColours(p));
    chart.marksDirty = true;
    redrawVolume(p);
    scheduleDraw();
  }).observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
}

// ---- the library's chart ----

function loadLibrary() {
  if (chart.library === null) {
    chart.library = import('./lightweight-charts.js');
    // A failed load may be tried again at the next open.
    chart.library.catch(() => { chart.library = null; });
  }
  return chart.library;
}

// The axis and the crosshair label in New York time.
function tickMark(time, type) {
  const ms = time * 1000;
  return type < 3 ? newYorkDate(ms) : newYorkMinute(ms); // 0-2: year, month, day
}

// The library formats with the page's language, which a system without a
// locale names "C": no language tag, and every label would throw.
function chartLocale() {
  try {
    return Intl.getCanonicalLocales(navigator.language)[0] ?? 'en-US';
  } catch {
    return 'en-US';
  }
}

function createView(lib) {
  const p = palette();
  const api = lib.createChart($('chart-canvas'), {
    autoSize: true,
    ...chartColours(p),
    crosshair: { mode: lib.CrosshairMode.Normal },
    localization: {
      locale: chartLocale(),
      timeFormatter: (time) => `${newYorkDate(time * 1000)} ${newYorkMinute(time * 1000)}`,
    },
    // A few empty bars' room on the right keeps the newest bar and its
    // time label clear of the price axis.
    timeScale: {
      ...chartColours(p).timeScale, timeVisible: true, secondsVisible: false, tickMarkFormatter: tickMark, rightOffset: 4,
    },
  });
  const candles = api.addSeries(lib.CandlestickSeries, candleColours(p));
  const volume = api.addSeries(lib.HistogramSeries, {
    priceScaleId: 'volume', priceFormat: { type: 'volume' }, lastValueVisible: false, priceLineVisible: false,
  });
  api.priceScale('volume').applyOptions({ scaleMargins: { top: 0.8, bottom: 0 } });
  const markers = lib.createSeriesMarkers(candles, []);
  api.subscribeCrosshairMove(showFillTip);
  chart.view = { api, candles, volume, markers };
  chart.lines = new Map();
}

// Empties the chart drawn, for the next symbol or session.
function clearView() {
  chart.fills = [];
  chart.fillGroups = [];
  chart.drawnMarkers = '';
  chart.lineOptions = new Map();
  $('chart-more').textContent = '';
  show($('chart-tip'), false);
  if (!chart.view) return;
  const { candles, volume, markers } = chart.view;
  candles.setData([]);
  volume.setData([]);
  markers.setMarkers([]);
  for (const line of chart.lines.values()) candles.removePriceLine(line);
  chart.lines = new Map();
}

// A closed panel keeps no chart: nothing of it is drawn or held.
function removeView() {
  clearView();
  if (!chart.view) return;
  chart.view.api.remove();
  chart.view = null;
}

function volumeBar(bar, p) {
  return { time: bar.time, value: bar.volume, color: faded(bar.close >= bar.open ? p.up : p.down, 0.4) };
}

const candle = (bar) => ({ time: bar.time, open: bar.open, high: bar.high, low: bar.low, close: bar.close });

function redrawVolume(p) {
  const { candles, volume } = chart.view;
  const sizes = new Map(volume.data().map((v) => [v.time, v.value]));
  volume.setData(candles.data().map((c) => volumeBar({ ...c, volume: sizes.get(c.time) ?? 0 }, p)));
}

// ---- the panel ----

function setHead(symbol, notice) {
  $('chart-symbol').textContent = symbol ?? '';
  $('chart-notice').textContent = notice ?? '';
}

export const isChartOpen = () => chart.open;

// Forgets the chart drawn and whatever its feeds still queue; an answer
// still on its way is stale from here on.
function dropChart() {
  chart.request += 1;
  chart.openWithoutBars = null;
  chart.symbol = null;
  chart.ready = false;
  chart.bars.clear();
  chart.prints = [];
  chart.lastBarTime = null;
  clearView();
  resetTape(2);
  drawTape();
  setHead(null, null);
}

function setPanel(open) {
  chart.open = open;
  show($('chart-panel'), open);
}

// g: opens or closes the panel and remembers it.
export function toggleChartPanel() {
  setPanel(!chart.open);
  invoke('save_chart_open', { open: chart.open }).catch((err) => console.error('Failed to save the chart setting:', err));
  if (chart.open) {
    showChartFor(chart.wanted);
  } else {
    const had = chart.symbol !== null;
    dropChart();
    removeView();
    if (had && isConnected()) invoke('close_chart').catch(() => {});
  }
}

// The configuration read at start-up: an open panel stays open.
export function applyChartSetting(config) {
  if (isRecord(config) && config.chart === true && !chart.open) setPanel(true);
}

// The order bar's symbol, once looked up: the chart follows it.
export function followChartSymbol(symbol) {
  chart.wanted = present(symbol) ? String(symbol) : null;
  if (chart.open) showChartFor(chart.wanted);
}

async function showChartFor(symbol) {
  if (!symbol || !isConnected() || symbol === chart.symbol) return;
  const switching = chart.symbol !== null;
  dropChart();
  const request = chart.request;
  chart.symbol = symbol;
  setHead(symbol, null);
  // The feeds of the chart left go before those of the next one come.
  if (switching) {
    await invoke('close_chart').catch(() => {});
    if (request !== chart.request) return;
  }
  let answer;
  let lib;
  try {
    [lib, answer] = await Promise.all([loadLibrary(), invoke('open_chart', { symbol })]);
  } catch (err) {
    if (request !== chart.request) return;
    console.error('Chart not opened:', err);
    setHead(symbol, textOf(err));
    return;
  }
  if (request !== chart.request) {
    // Closed while it opened: its feeds must not stay.
    if (!chart.open && chart.symbol === null && isConnected()) invoke('close_chart').catch(() => {});
    return;
  }
  drawHistory(lib, symbol, answer);
}

function drawHistory(lib, symbol, answer) {
  if (!isRecord(answer)) {
    console.warn('open_chart answered no chart for', symbol);
    return;
  }
  if (!chart.view) createView(lib);
  const format = priceFormatFor(answer.tickSize);
  chart.decimals = format.precision;
  chart.view.candles.applyOptions({ priceFormat: format });

  const byTime = new Map();
  let skipped = 0;
  for (const raw of asList(answer.bars)) {
    const bar = readBar(raw);
    if (bar) byTime.set(bar.time, bar);
    else skipped += 1;
  }
  if (skipped > 0) console.warn(`open_chart: ${skipped} unreadable bar(s) of ${symbol} skipped`);
  const bars = [...byTime.values()].sort((a, b) => a.time - b.time);
  const p = palette();
  chart.view.candles.setData(bars.map(candle));
  chart.view.volume.setData(bars.map((b) => volumeBar(b, p)));
  chart.lastBarTime = bars.length > 0 ? bars[bars.length - 1].time : null;
  const sessionOpen = Number.isSafeInteger(answer.sessionOpen) ? answer.sessionOpen : null;
  chart.day = newYorkDay(sessionOpen !== null ? sessionOpen * 1000 : Date.now());
  const notice = present(answer.notice) ? String(answer.notice) : null;
  chart.openWithoutBars = notice === null && bars.length === 0 ? sessionOpen : null;
  setHead(symbol, notice);

  resetTape(chart.decimals);
  const prints = asList(answer.prints).map(readPrint).filter(Boolean);
  addPrints(prints, quoteOf(symbol));
  // What the feeds brought while the answer was on its way: bars from the
  // last one answered on, prints after the last one answered.
  const since = lastPrintTime();
  if (since !== null) chart.prints = chart.prints.filter((print) => print.time > since);
  chart.ready = true;
  chart.marksDirty = true;
  scheduleDraw();
}

// ---- drawing, once per batch ----

function scheduleDraw() {
  if (chart.scheduled) return;
  chart.scheduled = true;
  const wait = chart.lastDraw + DRAW_EVERY_MS - performance.now();
  if (wait > 0) setTimeout(draw, wait);
  else queueMicrotask(draw);
}

function draw() {
  chart.scheduled = false;
  chart.lastDraw = performance.now();
  if (!chart.ready || !chart.view) return;
  if (chart.bars.size > 0) drawBars();
  if (chart.prints.length > 0) {
    addPrints(chart.prints, quoteOf(chart.symbol));
    chart.prints = [];
  }
  drawTape();
  if (chart.marksDirty) drawMarks();
}

function drawBars() {
  const bars = [...chart.bars.values()].sort((a, b) => a.time - b.time);
  chart.bars.clear();
  const p = palette();
  const firstOfDay = chart.lastBarTime === null;
  for (const bar of bars) {
    // The library takes no bar older than its newest one.
    if (chart.lastBarTime !== null && bar.time < chart.lastBarTime) continue;
    chart.view.candles.update(candle(bar));
    chart.view.volume.update(volumeBar(bar, p));
    chart.lastBarTime = bar.time;
  }
  // The day's history starts with these bars, later than the open: said as
  // open_chart says it when it has bars, "since 10:42".
  const open = chart.openWithoutBars;
  chart.openWithoutBars = null;
  if (firstOfDay && open !== null && bars[0].time > open) {
    $('chart-notice').textContent = `since ${newYorkMinute(bars[0].time * 1000)}`;
  }
}

function drawMarks() {
  chart.marksDirty = false;
  const p = palette();
  const orders = [...chart.orders.values()];
  chart.fills = fillMarks(orders, chart.symbol, chart.day);
  chart.fillGroups = fillGroups(chart.fills);
  const markers = chart.fillGroups.map((g) => ({
    id: g.id,
    time: g.time,
    position: g.side === 'BUY' ? 'belowBar' : 'aboveBar',
    shape: g.side === 'BUY' ? 'arrowUp' : 'arrowDown',
    color: g.side === 'BUY' ? p.up : p.down,
  }));
  // Any call redraws the whole chart: unchanged marks make none.
  const markersText = JSON.stringify(markers);
  if (markersText !== chart.drawnMarkers) {
    chart.view.markers.setMarkers(markers);
    chart.drawnMarkers = markersText;
  }

  const { levels, total } = orderLevels(workingLines(orders, chart.symbol), referencePrice(), MAX_ORDER_LEVELS);
  $('chart-more').textContent = total > levels.length ? `${levels.length} of ${total} order prices` : '';
  const wanted = levels.map((w) => ({
    id: `order:${w.id}`, price: w.price, color: w.side === 'BUY' ? p.up : p.down, lineStyle: DASHED,
    title: `${w.side} ${sizeText(w.quantity)}${w.count > 1 ? ` (${w.count})` : ''}`,
  }));
  const basis = costBasisOf(chart.positions, chart.symbol);
  if (basis !== null) wanted.push({ id: 'cost-basis', price: basis, color: p.accent, lineStyle: SOLID, title: 'Cost basis' });
  drawLines(wanted);
}

// Lines are moved or relabelled in place; only lines that come or go are
// created or removed.
function drawLines(wanted) {
  const { candles } = chart.view;
  const keep = new Set(wanted.map((w) => w.id));
  for (const [id, line] of chart.lines) {
    if (keep.has(id)) continue;
    candles.removePriceLine(line);
    chart.lines.delete(id);
    chart.lineOptions.delete(id);
  }
  for (const w of wanted) {
    const options = { ...w, lineWidth: 1, axisLabelVisible: true };
    const text = JSON.stringify(options);
    if (chart.lineOptions.get(w.id) === text) continue;
    chart.lineOptions.set(w.id, text);
    const line = chart.lines.get(w.id);
    if (line) line.applyOptions(options);
    else chart.lines.set(w.id, candles.createPriceLine(options));
  }
}

// Where the market is, for choosing the order lines nearest it: the last
// trade, else the quote's middle, else the newest bar's close.
function referencePrice() {
  const q = quoteOf(chart.symbol);
  const last = q ? Number(q.last) : NaN;
  if (Number.isFinite(last) && last > 0) return last;
  const bid = q ? Number(q.bid) : NaN;
  const ask = q ? Number(q.ask) : NaN;
  if (Number.isFinite(bid) && Number.isFinite(ask) && bid > 0 && ask > 0) return (bid + ask) / 2;
  const bars = chart.view ? chart.view.candles.data() : [];
  return bars.length > 0 ? bars[bars.length - 1].close : null;
}

// The fills the crosshair points at: the marker under it, else those of
// the bar it is on.
function fillsAt(param) {
  if (!param || !param.point || param.time === undefined) return [];
  const marker = chart.fillGroups.find((g) => g.id === param.hoveredObjectId);
  return marker ? marker.fills : chart.fills.filter((f) => f.time === param.time);
}

// The crosshair over a bar with fills of the trader's: their sides,
// quantities and prices in a small box beside it.
function showFillTip(param) {
  const tip = $('chart-tip');
  const fills = fillsAt(param);
  if (fills.length === 0) {
    if (!tip.classList.contains('hidden')) show(tip, false);
    return;
  }
  tip.textContent = fills.map((f) => `${f.side} ${sizeText(f.quantity)} @ ${f.price.toFixed(chart.decimals)}`).join('\n');
  show(tip, true);
  const box = $('chart-canvas');
  const x = Math.min(param.point.x + 14, Math.max(0, box.clientWidth - tip.offsetWidth - 4));
  const y = Math.min(param.point.y + 14, Math.max(0, box.clientHeight - tip.offsetHeight - 4));
  tip.style.transform = `translate(${x}px, ${y}px)`;
}

// ---- the feeds ----

// A late event of a symbol the chart no longer shows is ignored.
function onChartBar(payload) {
  if (!takingUpdates() || !isRecord(payload) || payload.symbol !== chart.symbol || chart.symbol === null) return;
  const bar = readBar(payload.bar);
  if (!bar) {
    console.warn('chart-bar without a readable bar skipped');
    return;
  }
  chart.bars.set(bar.time, bar);
  if (chart.ready) scheduleDraw();
}

function onTapePrints(payload) {
  if (!takingUpdates() || !isRecord(payload) || payload.symbol !== chart.symbol || chart.symbol === null) return;
  for (const raw of asList(payload.prints)) {
    const print = readPrint(raw);
    if (print) chart.prints.push(print);
  }
  if (chart.prints.length > QUEUED_PRINTS_LIMIT) chart.prints = chart.prints.slice(-QUEUED_PRINTS_LIMIT);
  if (chart.ready) scheduleDraw();
}

// ---- the session's orders and positions, for the marks ----

function takeOrders(versions) {
  let touched = false;
  for (const version of versions) {
    const order = chartOrder(version);
    if (!order) continue;
    chart.orders.set(order.key, order);
    touched = touched || order.symbol === chart.symbol;
  }
  return touched;
}

function touches(positions) {
  return asList(positions).some((p) => isRecord(p) && p.symbol === chart.symbol)
    || chart.positions.some((p) => isRecord(p) && p.symbol === chart.symbol);
}

// The orders belong to one account: another one's start afresh.
function followAccount(current) {
  if (!isRecord(current) || !present(current.id)) return;
  const id = String(current.id);
  if (chart.account !== null && chart.account !== id) chart.orders.clear();
  chart.account = id;
}

function marksChanged() {
  chart.marksDirty = true;
  if (chart.ready) scheduleDraw();
}

function onStateUpdate(payload) {
  if (!takingUpdates() || !isRecord(payload) || !isRecord(payload.state)) return;
  const snapshot = payload.state;
  chart.revision = Number.isSafeInteger(payload.revision) ? payload.revision : null;
  followAccount(snapshot.current_account);
  takeOrders(asList(snapshot.orders));
  chart.positions = asList(snapshot.positions);
  marksChanged();
}

function onStateChanges(changes) {
  if (!takingUpdates() || !isRecord(changes) || !Number.isSafeInteger(changes.to)) return;
  const since = chart.revision;
  if (since !== null && changes.to <= since) return;
  chart.revision = changes.to;
  let touched = false;
  if ('current_account' in changes) {
    const before = chart.account;
    followAccount(changes.current_account);
    touched = before !== chart.account;
  }
  if (changes.account_changed === true) {
    chart.orders.clear();
    touched = true;
  }
  touched = takeOrders(newOrderVersions(changes, since)) || touched;
  if ('positions' in changes) {
    touched = touched || touches(changes.positions);
    chart.positions = asList(changes.positions);
  }
  if (touched) marksChanged();
}

function onConnection(payload) {
  const connected = isRecord(payload) && payload.connected === true;
  if (connected) {
    if (chart.open && chart.symbol === null) showChartFor(chart.wanted);
    return;
  }
  dropChart();
  chart.orders.clear();
  chart.positions = [];
  chart.account = null;
  chart.revision = null;
}

export function bindChart() {
  listen('chart-bar', onChartBar);
  listen('tape-prints', onTapePrints);
  listen('state-update', onStateUpdate);
  listen('state-changes', onStateChanges);
  listen('connection-status', onConnection);
  followTheme();
}
