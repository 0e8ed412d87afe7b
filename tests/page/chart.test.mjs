// The chart panel and the tape: what open_chart, the chart events and the
// session's orders and positions put on the chart, read back through the
// library's own API; the tape's rows and colours; a symbol switch; the g
// key and its setting. The page is served as the shell serves it: with the
// chart library beside the page's files and the same content-security
// policy, which every screen's close checks was never broken.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import {
  CSP, EMPTY_CONFIG, REPO_ROOT, T0, deferred, fail, launchBrowser, openConnected, openScreen, waitFor,
} from './harness.mjs';
import { order, position, quote, snapshot } from './fixtures.mjs';
import {
  costBasisOf, fillGroups, fillMarks, chartOrder, orderLevels, priceFormatFor, printSide, readBar, workingLines,
} from '../../gui/page/chart_marks.js';

const LIBRARY = path.join(REPO_ROOT, 'node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.mjs');

// gui/page plus the library under the name the build embeds it by.
async function startChartServer() {
  const server = http.createServer(async (req, res) => {
    const name = new URL(req.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
    const ext = path.extname(name);
    const type = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' }[ext];
    const file = name === 'lightweight-charts.js' ? LIBRARY : path.join(REPO_ROOT, 'gui/page', name);
    try {
      if (!type || name.includes('/')) throw new Error('not a page file');
      const body = await fs.readFile(file);
      res.writeHead(200, { 'Content-Type': `${type}; charset=utf-8`, 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(name === 'favicon.ico' ? 204 : 404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => new Promise((r) => server.close(r)) };
}

let env;
before(async () => {
  const server = await startChartServer();
  const browser = await launchBrowser();
  env = { server, browser, close: async () => { await browser.close(); await server.close(); } };
});
after(async () => { await env.close(); });

// ---- a scripted session: 1 March 2024, the open at 09:30 New York (14:30 UTC) ----

const OPEN_S = T0 / 1000;
const min = (n) => OPEN_S + 60 * n;
const bar = (n, open, high, low, close, volume) => ({ time: min(n), open, high, low, close, volume });

const AAPL_BARS = [bar(0, 184, 185, 183.5, 184.8, 1200), bar(1, 184.8, 185.2, 184.1, 184.2, 900), bar(2, 184.2, 186, 184, 185.9, 1500)];
const AAPL_PRINTS = [
  { time: T0 + 1000, price: 184.01, size: 100 },
  { time: T0 + 2000, price: 184.02, size: 50 },
];

const answers = {
  AAPL: {
    symbol: 'AAPL', tickSize: 0.01, bars: AAPL_BARS, since: min(0), sessionOpen: OPEN_S, prints: AAPL_PRINTS, notice: null,
  },
  MSFT: {
    symbol: 'MSFT', tickSize: 0.05, bars: [bar(12, 410, 411, 409.5, 410.5, 300)], since: min(12), sessionOpen: OPEN_S,
    prints: [], notice: 'since 09:42',
  },
};

const at = (minute, second = 0) => new Date(T0 + minute * 60000 + second * 1000).toISOString();

const SESSION = snapshot({
  positions: [position('AAPL', 50, { costBasis: 184.5 }), position('MSFT', 0, { costBasis: 400 })],
  orders: [
    order('f1', { instrument: 'AAPL', side: 'BUY', status: 'FILLED', quantity: 100, filledQuantity: 100, averagePrice: 184.3, transactionTime: at(1, 5) }),
    order('f2', { instrument: 'AAPL', side: 'SELL', status: 'FILLED', quantity: 50, filledQuantity: 50, averagePrice: 185.7, transactionTime: at(2, 40) }),
    order('old', { instrument: 'AAPL', side: 'BUY', status: 'FILLED', quantity: 10, filledQuantity: 10, averagePrice: 170, transactionTime: '2024-02-29T15:00:00Z' }),
    order('tsla', { instrument: 'TSLA', side: 'BUY', status: 'FILLED', quantity: 5, filledQuantity: 5, averagePrice: 240, transactionTime: at(1) }),
    order('w1', { instrument: 'AAPL', side: 'BUY', status: 'WORKING', quantity: 200, limitPrice: 183.5, issueTime: at(2) }),
    order('w2', { instrument: 'AAPL', side: 'SELL', status: 'WORKING', quantity: 80, remainingQuantity: 30, filledQuantity: 50, limitPrice: 187.25, issueTime: at(2) }),
    order('gone', { instrument: 'AAPL', side: 'BUY', status: 'CANCELLED', quantity: 10, limitPrice: 180, issueTime: at(2) }),
    order('m1', { instrument: 'MSFT', side: 'BUY', status: 'WORKING', quantity: 5, limitPrice: 405.5, issueTime: at(12) }),
  ],
  prices: { AAPL: quote('AAPL', 184.0, 184.02, 184.01), MSFT: quote('MSFT', 410, 410.5, 410.2) },
});

const chartAnswers = (extra = {}) => ({
  get_config: { ...EMPTY_CONFIG, chart: true },
  search_symbol: ({ query }) => ({ symbol: query.toUpperCase(), description: null, borrow_status: null }),
  open_chart: ({ symbol }) => answers[symbol] ?? fail(`No chart for ${symbol}`),
  ...extra,
});

async function lookUp(screen, symbol) {
  await screen.page.fill('#ob-symbol', symbol);
  await screen.press('Enter');
  await screen.settle();
}

// What the chart on screen holds, through the library's API.
function readChart(screen) {
  return screen.page.evaluate(async () => {
    const { chartView } = await import('./chart.js');
    const view = chartView();
    if (!view) return null;
    return {
      candles: view.candles.data().map(({ time, open, high, low, close }) => ({ time, open, high, low, close })),
      volume: view.volume.data().map(({ time, value }) => ({ time, value })),
      markers: view.markers.markers().map(({ id, time, position, shape }) => ({ id, time, position, shape })),
      lines: view.candles.priceLines().map((l) => l.options()).map(({ title, price }) => ({ title, price }))
        .sort((a, b) => a.price - b.price),
      priceFormat: view.candles.options().priceFormat,
      logo: view.api.options().layout.attributionLogo,
    };
  });
}

// The library loads apart from the commands the harness waits for: this
// waits until the chart holds the bars of the minute `time` first.
async function chartDrawn(screen, time) {
  return waitFor(async () => {
    const chart = await readChart(screen);
    return chart && chart.candles.length > 0 && chart.candles[0].time === time ? chart : null;
  }, { message: 'the chart drawn' });
}

// The chart and the tape draw at most every DRAW_EVERY_MS of the page's
// clock (chart.js); this lets the next drawing happen.
const DRAW_EVERY_MS = 250;
const drawn = (screen) => screen.tick(DRAW_EVERY_MS);

const tapeRows = (screen) => screen.page.$$eval('#tape-rows .tape-row:not(.empty)',
  (rows) => rows.map((r) => [r.className.replace('tape-row ', ''), ...[...r.children].map((c) => c.textContent)]));

async function chartedScreen(extra) {
  const screen = await openConnected(env, SESSION, { answers: chartAnswers(extra) });
  await lookUp(screen, 'AAPL');
  await screen.waitForCall('open_chart');
  await chartDrawn(screen, min(0));
  return screen;
}

// ---- pure parts, in Node ----

test('marks from orders: today\'s fills of the symbol, its working limits, the held position\'s cost basis', () => {
  const orders = SESSION.orders.map(chartOrder);
  assert.deepEqual(fillMarks(orders, 'AAPL', '2024-03-01').map((f) => [f.id, f.time, f.side, f.quantity, f.price]), [
    ['f1', min(1), 'BUY', 100, 184.3], ['f2', min(2), 'SELL', 50, 185.7],
  ]);
  assert.deepEqual(workingLines(orders, 'AAPL').map((w) => [w.id, w.side, w.quantity, w.price]), [
    ['w1', 'BUY', 200, 183.5], ['w2', 'SELL', 30, 187.25],
  ]);
  assert.equal(costBasisOf(SESSION.positions, 'AAPL'), 184.5);
  assert.equal(costBasisOf(SESSION.positions, 'MSFT'), null, 'a flat position has no basis line');
  // A fill at 23:30 New York on 29 February is 04:30 UTC on 1 March, not today's.
  const lateNight = chartOrder(order('n', { instrument: 'AAPL', status: 'FILLED', filledQuantity: 1, averagePrice: 1, transactionTime: '2024-03-01T04:30:00Z' }));
  assert.deepEqual(fillMarks([lateNight], 'AAPL', '2024-03-01'), []);
});

test('order lines: one per side and price, the nearest the market first, at most the limit; fills: one marker per bar and side', () => {
  const line = (id, side, quantity, price) => ({ id, side, quantity, price });
  const lines = [
    line('a', 'BUY', 100, 99.5), line('b', 'BUY', 200, 99.5), line('c', 'SELL', 50, 99.5),
    line('d', 'BUY', 10, 90), line('e', 'SELL', 30, 100.25), line('f', 'BUY', 5, 99.9),
  ];
  const cases = [
    ['all levels, nearest 100 first', 100, 10, [['BUY', 99.9, 5, 1], ['SELL', 100.25, 30, 1], ['BUY', 99.5, 300, 2], ['SELL', 99.5, 50, 1], ['BUY', 90, 10, 1]]],
    ['capped to the nearest two', 100, 2, [['BUY', 99.9, 5, 1], ['SELL', 100.25, 30, 1]]],
    ['no market price: by price', null, 2, [['BUY', 90, 10, 1], ['BUY', 99.5, 300, 2]]],
    ['no room', 100, 0, []],
  ];
  for (const [name, reference, limit, want] of cases) {
    const { levels, total } = orderLevels(lines, reference, limit);
    assert.deepEqual(levels.map((l) => [l.side, l.price, l.quantity, l.count]), want, name);
    assert.equal(total, 5, name);
  }
  const mark = (id, time, side) => ({ id, time, side, quantity: 1, price: 1, ms: time * 1000 });
  const groups = fillGroups([mark('x', 60, 'BUY'), mark('y', 60, 'SELL'), mark('z', 60, 'BUY'), mark('w', 120, 'BUY')]);
  assert.deepEqual(groups.map((g) => [g.id, g.time, g.side, g.fills.map((f) => f.id)]), [
    ['x', 60, 'BUY', ['x', 'z']], ['y', 60, 'SELL', ['y']], ['w', 120, 'BUY', ['w']],
  ]);
});

test('bars, prints and the price axis are read strictly', () => {
  const cases = [
    ['a bar', { time: 60, open: 1, high: 2, low: 0.5, close: 1.5, volume: 10 }, { time: 60, open: 1, high: 2, low: 0.5, close: 1.5, volume: 10 }],
    ['no volume', { time: 60, open: 1, high: 1, low: 1, close: 1 }, { time: 60, open: 1, high: 1, low: 1, close: 1, volume: 0 }],
    ['a time in ms text', { time: '60', open: 1, high: 1, low: 1, close: 1 }, null],
    ['a fractional time', { time: 60.5, open: 1, high: 1, low: 1, close: 1 }, null],
    ['a price as text', { time: 60, open: '1', high: 1, low: 1, close: 1 }, null],
    ['not a bar', [60, 1, 1, 1, 1], null],
  ];
  for (const [name, input, want] of cases) assert.deepEqual(readBar(input), want, name);
  assert.deepEqual(priceFormatFor(0.0001), { type: 'price', precision: 4, minMove: 0.0001 });
  assert.deepEqual(priceFormatFor(0.25), { type: 'price', precision: 2, minMove: 0.25 });
  assert.deepEqual(priceFormatFor(0), { type: 'price', precision: 2, minMove: 0.01 });
  const q = quote('X', 10, 10.02, 10.01);
  assert.deepEqual([10.02, 10.05, 10, 9.9, 10.01].map((p) => printSide(p, q)), ['up', 'up', 'down', 'down', 'mid']);
  assert.equal(printSide(10, null), 'mid');
});

// ---- the page ----

test('open_chart\'s day, the fills, working orders and cost basis are on the chart; the tape lists the prints', async () => {
  const screen = await chartedScreen();
  assert.deepEqual(screen.calls('open_chart'), [{ symbol: 'AAPL' }]);
  const chart = await readChart(screen);
  assert.deepEqual(chart.candles, AAPL_BARS.map(({ volume, ...c }) => c));
  assert.deepEqual(chart.volume, AAPL_BARS.map((b) => ({ time: b.time, value: b.volume })));
  assert.deepEqual(chart.markers, [
    { id: 'f1', time: min(1), position: 'belowBar', shape: 'arrowUp' },
    { id: 'f2', time: min(2), position: 'aboveBar', shape: 'arrowDown' },
  ]);
  assert.deepEqual(chart.lines, [
    { title: 'BUY 200', price: 183.5 }, { title: 'Cost basis', price: 184.5 }, { title: 'SELL 30', price: 187.25 },
  ]);
  assert.deepEqual(chart.priceFormat, { type: 'price', precision: 2, minMove: 0.01 });
  assert.equal(chart.logo, true, 'the library\'s attribution stays');
  assert.equal(await screen.text('#chart-symbol'), 'AAPL');
  assert.equal(await screen.text('#chart-notice'), '');
  assert.deepEqual(await tapeRows(screen), [['up', '09:30:02', '184.02', '50'], ['mid', '09:30:01', '184.01', '100']]);

  // A fill, a new working order and a cancelled one arrive as changes.
  await screen.emit('state-changes', {
    from: 1, to: 2,
    orders: [
      [2, order('f3', { instrument: 'AAPL', side: 'BUY', status: 'FILLED', quantity: 20, filledQuantity: 20, averagePrice: 185, transactionTime: at(2, 50) })],
      [2, order('w1', { instrument: 'AAPL', side: 'BUY', status: 'CANCELLED', quantity: 200, limitPrice: 183.5, issueTime: at(2) })],
    ],
    positions: [position('AAPL', 70, { costBasis: 184.65 })],
  });
  await drawn(screen);
  const after = await readChart(screen);
  assert.deepEqual(after.markers.map((m) => m.id), ['f1', 'f2', 'f3']);
  assert.deepEqual(after.lines, [{ title: 'Cost basis', price: 184.65 }, { title: 'SELL 30', price: 187.25 }]);
  await screen.close();
});

test('a storm of working orders and fills: the nearest order prices as lines, said how many; drawings paced', async () => {
  const screen = await chartedScreen();
  const calls = () => screen.page.evaluate(() => window.__chartCalls);
  await screen.page.evaluate(async () => {
    const { chartView } = await import('./chart.js');
    const view = chartView();
    window.__chartCalls = { markers: 0, update: 0 };
    const setMarkers = view.markers.setMarkers.bind(view.markers);
    view.markers.setMarkers = (m) => { window.__chartCalls.markers += 1; return setMarkers(m); };
    const update = view.candles.update.bind(view.candles);
    view.candles.update = (b) => { window.__chartCalls.update += 1; return update(b); };
  });
  // 20 buy limits below the market (184.01), three of them at 183.90 and
  // the others a cent apart under it, and three buys filled in minute 2:
  // three batches within one pace.
  const working = Array.from({ length: 20 }, (_, i) => [3, order(`s${i}`, {
    instrument: 'AAPL', side: 'BUY', status: 'WORKING', quantity: 10, limitPrice: Number((183.9 - Math.max(0, i - 2) * 0.01).toFixed(2)), issueTime: at(2),
  })]);
  const fills = ['g1', 'g2', 'g3'].map((id) => [3, order(id, {
    instrument: 'AAPL', side: 'BUY', status: 'FILLED', quantity: 1, filledQuantity: 1, averagePrice: 184.1, transactionTime: at(2, 30),
  })]);
  await screen.emit('state-changes', { from: 1, to: 2, orders: working.slice(0, 10) });
  await screen.emit('chart-bar', { symbol: 'AAPL', bar: bar(2, 184.2, 186.2, 184, 186.1, 1600) });
  await screen.emit('state-changes', { from: 2, to: 3, orders: [...working.slice(10), ...fills] });
  await drawn(screen);
  assert.deepEqual(await calls(), { markers: 1, update: 1 }, 'one drawing for the batches of one pace');
  const chart = await readChart(screen);
  const orderLines = chart.lines.filter((l) => l.title !== 'Cost basis');
  // 20 prices (18 of the new orders', w1's and w2's): the 12 nearest 184.01.
  assert.deepEqual(orderLines.map((l) => l.price), Array.from({ length: 12 }, (_, i) => Number((183.79 + i * 0.01).toFixed(2))));
  assert.deepEqual(orderLines.slice(-2).map((l) => l.title), ['BUY 10', 'BUY 30 (3)']);
  assert.equal(await screen.text('#chart-more'), '12 of 20 order prices');
  assert.deepEqual(chart.markers.map((m) => m.id), ['f1', 'g1', 'f2'], 'the three buys of minute 2 are one marker');

  // The same orders again change nothing: no call to the library at all.
  await screen.emit('state-changes', { from: 3, to: 4, orders: working.slice(0, 2).map(([, o]) => [4, o]) });
  await drawn(screen);
  assert.deepEqual(await calls(), { markers: 1, update: 1 });
  await screen.close();
});

test('the crosshair over a fill\'s bar shows its side, quantity and price as text', async () => {
  const screen = await chartedScreen();
  const point = await screen.page.evaluate(async (time) => {
    const { chartView } = await import('./chart.js');
    const view = chartView();
    const box = document.getElementById('chart-canvas').getBoundingClientRect();
    return { x: box.left + view.api.timeScale().timeToCoordinate(time), y: box.top + view.candles.priceToCoordinate(184.5) };
  }, min(1));
  // On the cost basis line, in the bar of the buy.
  await screen.page.mouse.move(point.x, point.y);
  await screen.tick(100);
  assert.equal(await screen.isHidden('#chart-tip'), false);
  assert.equal(await screen.text('#chart-tip'), 'BUY 100 @ 184.30');
  await screen.page.mouse.move(point.x + 400, point.y);
  await screen.tick(100);
  assert.equal(await screen.isHidden('#chart-tip'), true);
  await screen.close();
});

test('live bars: the forming bar is replaced, the next appended, a late or foreign bar ignored, once per batch', async () => {
  const screen = await chartedScreen();
  await screen.page.evaluate(async ([forming, next]) => {
    const { chartView } = await import('./chart.js');
    const view = chartView();
    let calls = 0;
    const update = view.candles.update.bind(view.candles);
    view.candles.update = (b) => { calls += 1; return update(b); };
    // One batch: three states of the forming minute, one next minute, a bar
    // of an earlier minute, another symbol's bar and an unreadable one.
    for (const close of [186.1, 186.3, forming.close]) window.__orvaneTest.emit('chart-bar', { symbol: 'AAPL', bar: { ...forming, close } });
    window.__orvaneTest.emit('chart-bar', { symbol: 'AAPL', bar: next });
    window.__orvaneTest.emit('chart-bar', { symbol: 'AAPL', bar: { ...next, time: next.time - 180, close: 1 } });
    window.__orvaneTest.emit('chart-bar', { symbol: 'MSFT', bar: { ...next, close: 999 } });
    window.__orvaneTest.emit('chart-bar', { symbol: 'AAPL', bar: { time: 'soon' } });
    window.__updates = () => calls;
  }, [bar(2, 184.2, 186.4, 184, 186.2, 1700), bar(3, 186.2, 186.5, 186, 186.4, 200)]);
  await drawn(screen);
  const updates = await screen.page.evaluate(() => window.__updates());
  assert.equal(updates, 2, 'one update per minute the batch touched');
  const chart = await readChart(screen);
  assert.deepEqual(chart.candles.slice(-2), [
    { time: min(2), open: 184.2, high: 186.4, low: 184, close: 186.2 },
    { time: min(3), open: 186.2, high: 186.5, low: 186, close: 186.4 },
  ]);
  assert.equal(chart.candles.length, 4);
  assert.deepEqual(chart.volume.slice(-2), [{ time: min(2), value: 1700 }, { time: min(3), value: 200 }]);
  await screen.close();
});

test('tape: colours against the quote, the newest 200 prints in the same 200 rows, another symbol\'s prints ignored', async () => {
  const screen = await chartedScreen();
  // AAPL's quote is 184.00 / 184.02.
  const cases = [
    ['at the ask', 184.02, 'up'], ['above the ask', 184.1, 'up'], ['at the bid', 184.0, 'down'],
    ['below the bid', 183.9, 'down'], ['between', 184.01, 'mid'],
  ];
  const prints = cases.map(([, price], i) => ({ time: T0 + 10000 + i * 1000, price, size: 100 + i }));
  await screen.emit('tape-prints', { symbol: 'AAPL', prints });
  await drawn(screen);
  const rows = await tapeRows(screen);
  cases.forEach(([name, price, side], i) => {
    assert.deepEqual(rows[cases.length - 1 - i], [side, `09:30:${10 + i}`, price.toFixed(2), String(100 + i)], name);
  });

  await screen.page.evaluate(() => {
    for (const row of document.querySelectorAll('#tape-rows .tape-row')) row.dataset.kept = 'yes';
  });
  const burst = Array.from({ length: 250 }, (_, i) => ({ time: T0 + 60000 + i, price: 184.01, size: i + 1 }));
  await screen.page.evaluate((all) => {
    window.__orvaneTest.emit('tape-prints', { symbol: 'AAPL', prints: all.slice(0, 120) });
    window.__orvaneTest.emit('tape-prints', { symbol: 'MSFT', prints: [{ time: 1, price: 1, size: 1 }] });
    window.__orvaneTest.emit('tape-prints', { symbol: 'AAPL', prints: [...all.slice(120), { time: 'x', price: 1, size: 1 }] });
  }, burst);
  await drawn(screen);
  const kept = await screen.page.$$eval('#tape-rows .tape-row', (all) => [all.length, all.filter((r) => r.dataset.kept === 'yes').length]);
  assert.deepEqual(kept, [200, 200], 'the same 200 rows');
  const shown = await tapeRows(screen);
  assert.equal(shown.length, 200);
  assert.deepEqual(shown[0].slice(2), ['184.01', '250']);
  assert.deepEqual(shown[199].slice(2), ['184.01', '51']);

  // Ten more: the rows in view show them at once, and a row out of view
  // reads right once it scrolls into view.
  const more = Array.from({ length: 10 }, (_, i) => ({ time: T0 + 70000 + i, price: 184.01, size: 1000 + i }));
  await screen.emit('tape-prints', { symbol: 'AAPL', prints: more });
  await drawn(screen);
  assert.deepEqual((await tapeRows(screen))[0].slice(2), ['184.01', '1009']);
  const oldest = await screen.page.evaluate(() => {
    const body = document.getElementById('tape-rows');
    body.scrollTop = body.scrollHeight;
    body.dispatchEvent(new Event('scroll'));
    const rows = body.querySelectorAll('.tape-row');
    return rows[rows.length - 1].lastChild.textContent;
  });
  assert.equal(oldest, '61', 'the oldest of the newest 200');
  await screen.close();
});

test('switching the symbol closes the chart and opens the next; the earlier symbol\'s late answer and events change nothing', async () => {
  const slowAapl = deferred();
  const screen = await openConnected(env, SESSION, {
    answers: chartAnswers({ open_chart: ({ symbol }) => (symbol === 'AAPL' ? slowAapl.promise : answers[symbol]) }),
  });
  await lookUp(screen, 'AAPL');
  await lookUp(screen, 'MSFT');
  await screen.waitForCall('open_chart', 2);
  assert.deepEqual(screen.calls('open_chart'), [{ symbol: 'AAPL' }, { symbol: 'MSFT' }]);
  assert.equal(screen.commands().filter((c) => c === 'close_chart' || c === 'open_chart').join(' '), 'open_chart close_chart open_chart');
  slowAapl.resolve(answers.AAPL);
  await screen.settle();
  await chartDrawn(screen, min(12));
  await screen.emit('chart-bar', { symbol: 'AAPL', bar: bar(13, 1, 1, 1, 1, 1) });
  await screen.emit('tape-prints', { symbol: 'AAPL', prints: [{ time: T0 + 1, price: 1, size: 1 }] });

  const chart = await readChart(screen);
  assert.deepEqual(chart.candles, [{ time: min(12), open: 410, high: 411, low: 409.5, close: 410.5 }]);
  assert.deepEqual(chart.markers, []);
  assert.deepEqual(chart.lines, [{ title: 'BUY 5', price: 405.5 }], 'MSFT is flat: no cost basis');
  assert.deepEqual(chart.priceFormat, { type: 'price', precision: 2, minMove: 0.05 });
  assert.equal(await screen.text('#chart-symbol'), 'MSFT');
  assert.equal(await screen.text('#chart-notice'), 'since 09:42');
  assert.deepEqual(await tapeRows(screen), []);
  await screen.close();
});

test('g opens and closes the panel and saves it; the setting opens it at start', async () => {
  const screen = await openConnected(env, SESSION, { answers: chartAnswers({ get_config: EMPTY_CONFIG }) });
  assert.equal(await screen.isHidden('#chart-panel'), true);
  await lookUp(screen, 'AAPL');
  assert.equal(screen.calls('open_chart').length, 0, 'no chart while the panel is closed');
  await screen.press('g');
  assert.equal(await screen.isHidden('#chart-panel'), false);
  assert.deepEqual(screen.calls('save_chart_open'), [{ open: true }]);
  await screen.waitForCall('open_chart');
  await chartDrawn(screen, min(0));

  await screen.press('g');
  assert.equal(await screen.isHidden('#chart-panel'), true);
  assert.deepEqual(screen.calls('save_chart_open'), [{ open: true }, { open: false }]);
  assert.equal(screen.calls('close_chart').length, 1);
  assert.equal(await readChart(screen), null, 'a closed panel keeps no chart');
  assert.match(await screen.text('#hotkeys'), /g: chart/);
  await screen.close();

  const opened = await openScreen(env, { answers: { get_config: { ...EMPTY_CONFIG, chart: true } } });
  await opened.settle();
  assert.equal(await opened.isHidden('#chart-panel'), false);
  assert.equal(opened.calls('save_chart_open').length, 0);
  await opened.close();
});

test('a chart opened before the day\'s first bar says "since" when that bar comes after the open', async () => {
  const cases = [['a first bar at 10:42', 72, 'since 10:42'], ['a first bar at the open', 0, '']];
  for (const [name, minute, notice] of cases) {
    const screen = await openConnected(env, SESSION, {
      answers: chartAnswers({ open_chart: { ...answers.AAPL, bars: [], since: null, prints: [] } }),
    });
    await lookUp(screen, 'AAPL');
    await waitFor(() => readChart(screen), { message: 'the chart' });
    await screen.emit('chart-bar', { symbol: 'AAPL', bar: bar(minute, 1, 2, 1, 2, 5) });
    await screen.emit('chart-bar', { symbol: 'AAPL', bar: bar(minute + 1, 2, 3, 2, 3, 5) });
    await drawn(screen);
    assert.equal((await readChart(screen)).candles.length, 2, name);
    assert.equal(await screen.text('#chart-notice'), notice, name);
    await screen.close();
  }
});

test('a refused chart and the broker\'s notice are shown as text; a disconnect empties the chart', async () => {
  const refusal = '<b>No market data</b> for XYZ';
  const screen = await openConnected(env, SESSION, {
    answers: chartAnswers({
      open_chart: ({ symbol }) => (symbol === 'XYZ' ? fail(refusal) : { ...answers.AAPL, notice: '<i>HMDS query returned no data</i>' }),
    }),
  });
  screen.allowConsoleError(/Chart not opened/);
  await lookUp(screen, 'XYZ');
  await screen.waitForCall('open_chart');
  assert.equal(await screen.text('#chart-notice'), refusal);
  await lookUp(screen, 'AAPL');
  await screen.waitForCall('open_chart', 2);
  await chartDrawn(screen, min(0));
  assert.equal(await screen.text('#chart-notice'), '<i>HMDS query returned no data</i>');
  assert.equal(await screen.page.$$eval('#chart-head b, #chart-head i', (n) => n.length), 0);

  await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
  const chart = await readChart(screen);
  assert.deepEqual([chart.candles, chart.markers, chart.lines], [[], [], []]);
  assert.deepEqual(await tapeRows(screen), []);
  await screen.close();
});
