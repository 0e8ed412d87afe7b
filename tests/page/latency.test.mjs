// Order latency on the page: the key's time stamp on the order, an order
// row's timeline under the pointer, and the latency panel.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected } from './harness.mjs';
import { snapshot, quote, order } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const HOTKEYS = [{ key: 'Alt+A', action: 'limit_buy', quantity: 3, price_offset: null }];

function timeline(id, fields = {}) {
  return {
    id, broker: 'dxtrade', accountId: 'ACC-1', orderId: `O${id}`, orderChainId: `C${id}`, symbol: 'AAPL',
    side: 'BUY', outcome: '', startWallMs: 0,
    stages: { key: 0, command: 400, wire: 1_800, answer: 43_800, fill: 353_800, final: 353_800 },
    ...fields,
  };
}

function figures(label, count, medianUs, p99Us) {
  return { label, count, medianUs, p99Us, maxUs: p99Us };
}

test('the hotkey order carries the time of its key press', async () => {
  const screen = await openConnected(env, snapshot({ prices: { AAPL: quote('AAPL', 10, 10.02, 10.01) } }),
    { answers: { get_hotkeys: HOTKEYS } });
  await screen.page.fill('#ob-symbol', 'AAPL');
  await screen.page.evaluate(() => {
    document.activeElement.blur();
    window.__keyAt = null;
    document.addEventListener('keydown', (e) => { window.__keyAt = performance.timeOrigin + e.timeStamp; },
      { once: true });
  });
  await screen.press('Alt+KeyA');
  const [sent] = screen.calls('place_order');
  assert.equal(sent.keyTime, await screen.page.evaluate(() => window.__keyAt));
  assert.ok(Number.isFinite(sent.keyAge) && sent.keyAge >= 0, `and its age when sent: ${sent.keyAge}`);
  await screen.close();
});

test('an order row shows its timeline; the panel shows the day and the last orders', async () => {
  const screen = await openConnected(env, snapshot({
    orders: [order('C1', { orderId: 'O1' }), order('C2', { orderId: 'O2', instrument: 'MSFT' }),
      order('C9', { orderId: 'O9' })],
  }));
  await screen.emit('order-latency', {
    broker: '<b>dxtrade</b>',
    orders: [timeline(1), timeline(2, { symbol: 'MSFT', side: 'SELL', outcome: 'rejected',
      stages: { key: 0, command: 300, wire: 950, answer: 2_500_000, fill: null, final: 2_500_000 } })],
    figures: [figures('key→command', 2, 300, 400), figures('key→wire', 2, 950, 1_800),
      figures('answer→fill', 0, null, null)],
  });

  const cases = [
    { chain: 'C1', line: 'key→wire 1.8 ms · wire→answer 42 ms · answer→fill 310 ms' },
    { chain: 'C2', line: 'key→wire 950 µs · wire→answer 2499 ms' },
    { chain: 'C9', line: '' }, // an order this client did not send
  ];
  for (const c of cases) {
    await screen.page.hover(`#orders-body tr[data-chain-id="${c.chain}"]`);
    assert.equal(await screen.text('#latency-line'), c.line, c.chain);
  }

  assert.ok(await screen.isHidden('#latency-panel'));
  await screen.press('m');
  assert.ok(!(await screen.isHidden('#latency-panel')));
  assert.equal(await screen.text('#latency-broker'), '<b>dxtrade</b>', 'broker text is never markup');
  const rows = (id) => screen.page.$$eval(`#${id} tr`, (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
  assert.deepEqual(await rows('latency-figures'), [
    ['key→command', '2', '300 µs', '400 µs'],
    ['key→wire', '2', '950 µs', '1.8 ms'],
    ['answer→fill', '0', '--', '--'],
  ]);
  assert.deepEqual(await rows('latency-orders'), [
    ['MSFT SELL', '950 µs', '2499 ms', '--', 'rejected'],
    ['AAPL BUY', '1.8 ms', '42 ms', '310 ms', ''],
  ]);
  await screen.click('#latency-toggle');
  assert.ok(await screen.isHidden('#latency-panel'));
  await screen.close();
});
