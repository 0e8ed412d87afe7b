// The order bar follows the order a hotkey or SEND placed: "Sent" once the
// broker took it, then what the session's news says of that order, and
// only of the latest one.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected, fail, deferred } from './harness.mjs';
import { snapshot, metrics, position, quote, order } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const HOTKEYS = [
  { key: 'Alt+A', action: 'limit_buy', quantity: 100, price_offset: null },
  { key: 'Alt+S', action: 'market_sell', quantity: 5, price_offset: null },
  { key: 'Alt+H', action: 'close_half', quantity: null, price_offset: null },
  { key: 'Alt+I', action: 'fill_half_bp', quantity: null, price_offset: null },
];

const TRADING = {
  metrics: metrics({ stockBuyingPower: 10000 }),
  positions: [position('AAPL', 100)],
  prices: { AAPL: quote('AAPL', 10, 10.01, 10), MSFT: quote('MSFT', 10.4, 10.5, 10.45) },
};

// Order `n` as the state carries it, and place_order's answer naming it.
const orderNo = (n, fields = {}) => order(`C${n}`, { orderId: `O${n}`, limitPrice: 10, ...fields });
const placed = (n) => ({ message: `{"orderId":"O${n}"}`, orderId: `O${n}`, orderChainId: `C${n}` });
const filled = (n, fields = {}) => orderNo(n, { version: 3, status: 'COMPLETED', filledQuantity: 100,
  averagePrice: 10, ...fields });
const HOLD = Symbol('hold'); // an answer the story gives later with `release`

const BUY_SENT = 'Sent BUY 100 AAPL @ 10.00';
const SELL_SENT = 'Sent SELL 5 AAPL';
const sell = { side: 'SELL', type: 'MARKET', quantity: 5, limitPrice: null };

// Each story: the answers to the order commands in turn, then steps (a key,
// SEND, an answer released, news of orders as a change set or whole state)
// with the status line after each.
const STORIES = [
  {
    name: 'a limit buy is sent, partly filled, then filled at its average price',
    answers: [placed(1)],
    steps: [
      { press: 'Alt+KeyA', status: BUY_SENT },
      { changes: [orderNo(1)], status: BUY_SENT, why: 'working says nothing new' },
      { changes: [filled(9)], status: BUY_SENT, why: 'another order of the symbol is not followed' },
      { changes: [null, 'junk', { status: 'FILLED' }], status: BUY_SENT, why: 'malformed versions are skipped' },
      { changes: [orderNo(1, { version: 2, filledQuantity: 40, averagePrice: 9.99 })],
        status: 'Partly filled 40/100 BUY AAPL @ 9.99' },
      { changes: [orderNo(1, { version: 3, filledQuantity: 70, averagePrice: 9.985 })],
        status: 'Partly filled 70/100 BUY AAPL @ 9.985' },
      { changes: [orderNo(1, { version: 2, filledQuantity: 40, averagePrice: 9.99 })],
        status: 'Partly filled 70/100 BUY AAPL @ 9.985', why: 'a replayed older version' },
      { state: [filled(1, { version: 4, averagePrice: 9.987562 })], status: 'Filled BUY 100 AAPL @ 9.9876' },
    ],
  },
  {
    name: 'a fill without an average price shows the order\'s price',
    answers: [placed(2)],
    steps: [
      { press: 'Alt+KeyA', status: BUY_SENT },
      { changes: [filled(2, { averagePrice: null, limitPrice: 10.05 })], status: 'Filled BUY 100 AAPL @ 10.05' },
    ],
  },
  {
    name: 'a market sell is rejected with the broker\'s reason',
    answers: [placed(3)],
    steps: [
      { press: 'Alt+KeyS', status: SELL_SENT },
      { changes: [orderNo(3, { ...sell, status: 'REJECTED', rejectReason: 'Not enough <b>shares</b>' })],
        status: 'Rejected: Not enough <b>shares</b>' },
    ],
  },
  {
    name: 'a rejection without a reason names the order',
    answers: [placed(4)],
    steps: [
      { press: 'Alt+KeyS', status: SELL_SENT },
      { changes: [orderNo(4, { ...sell, status: 'REJECTED' })], status: 'Rejected SELL 5 AAPL' },
    ],
  },
  {
    name: 'SEND is sent, then cancelled',
    answers: [placed(5)],
    steps: [
      { send: { symbol: 'msft', qty: '3', price: '10.5' }, status: 'Sent BUY 3 MSFT @ 10.50' },
      { changes: [orderNo(5, { instrument: 'MSFT', quantity: 3, limitPrice: 10.5, status: 'CANCELED' })],
        status: 'Cancelled BUY 3 MSFT' },
    ],
  },
  {
    name: 'a half close is sent, then filled as the order says',
    answers: [placed(6)],
    steps: [
      { press: 'Alt+KeyH', status: 'Close sent AAPL (half) @ 10.01' },
      { changes: [filled(6, { side: 'SELL', quantity: 50, filledQuantity: 50, averagePrice: 10.02 })],
        status: 'Filled SELL 50 AAPL @ 10.02' },
    ],
  },
  {
    name: 'a fill that comes before the answer is shown with it',
    answers: [HOLD],
    steps: [
      { press: 'Alt+KeyA', status: 'Buying 100 AAPL @ 10...' },
      { changes: [filled(7)], status: 'Buying 100 AAPL @ 10...' },
      { release: 0, with: placed(7), status: 'Filled BUY 100 AAPL @ 10.00' },
    ],
  },
  {
    name: 'a newer order replaces the followed one',
    answers: [placed(8), placed(10)],
    steps: [
      { press: 'Alt+KeyA', status: BUY_SENT },
      { press: 'Alt+KeyS', status: SELL_SENT },
      { changes: [filled(8)], status: SELL_SENT },
      { changes: [filled(10, { ...sell, filledQuantity: 5 })], status: 'Filled SELL 5 AAPL @ 10.00' },
    ],
  },
  {
    name: 'late answers of older orders leave the newer one\'s status',
    answers: [HOLD, HOLD, placed(12)],
    steps: [
      { press: 'Alt+KeyA', status: 'Buying 100 AAPL @ 10...' },
      { press: 'Alt+KeyA', status: 'Buying 100 AAPL @ 10...' },
      { press: 'Alt+KeyS', status: SELL_SENT },
      { release: 0, with: placed(11), status: SELL_SENT },
      { release: 1, with: fail('Blocked: too many orders'), status: SELL_SENT },
      { changes: [filled(11)], status: SELL_SENT },
    ],
  },
  {
    name: 'another action\'s status ends the following',
    answers: [placed(13)],
    steps: [
      { press: 'Alt+KeyA', status: BUY_SENT },
      { press: 'Alt+KeyI', status: '50% BP = 499 shares @ $10.01' },
      { changes: [filled(13)], status: '50% BP = 499 shares @ $10.01' },
    ],
  },
  {
    name: 'an answer that names no order stays at sent',
    answers: ['done'],
    steps: [
      { press: 'Alt+KeyA', status: BUY_SENT },
      { changes: [filled(14)], status: BUY_SENT },
    ],
  },
];

async function tell(screen, story) {
  const queue = [...story.answers];
  const held = [];
  const answer = () => {
    const next = queue.shift();
    if (next !== HOLD) return next;
    const later = deferred();
    held.push(later);
    return later.promise;
  };
  screen.answers.place_order = answer;
  screen.answers.close_symbol_position = answer;
  let revision = 0;
  for (const [i, step] of story.steps.entries()) {
    if (step.press) await screen.press(step.press);
    if (step.send) {
      await screen.page.fill('#ob-symbol', step.send.symbol);
      await screen.page.fill('#ob-qty', step.send.qty);
      await screen.page.fill('#ob-price', step.send.price);
      await screen.click('#ob-send');
    }
    if (step.release !== undefined) {
      held[step.release].resolve(step.with);
      await screen.settle();
    }
    if (step.changes) {
      revision += 1;
      await screen.emit('state-changes', { from: revision, to: revision,
        orders: step.changes.map((version) => [revision, version]) });
    }
    if (step.state) await screen.emit('state-update', { state: snapshot({ ...TRADING, orders: step.state }) });
    assert.equal(await screen.text('#ob-status'), step.status, `step ${i + 1}${step.why ? `: ${step.why}` : ''}`);
  }
}

test('the order bar follows the latest order it sent', async (t) => {
  for (const story of STORIES) {
    await t.test(story.name, async () => {
      const screen = await openConnected(env, snapshot(TRADING), { answers: { get_hotkeys: HOTKEYS } });
      await screen.page.fill('#ob-qty', '1');
      await screen.page.fill('#ob-symbol', 'AAPL');
      await screen.page.evaluate(() => document.activeElement.blur());
      await tell(screen, story);
      await screen.close();
    });
  }
});
