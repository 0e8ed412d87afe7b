// Layout: the order bar's controls never move under the pointer, and
// every panel fits the window (the dialog scrolls with Save in sight, the
// latency panel covers nothing, the orders table fits beside the locate
// pane) at the window's default size of 1000x620 and smaller.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected } from './harness.mjs';
import { snapshot, order, position, quote, sampleSession } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const DEFAULT_WINDOW = { width: 1000, height: 620 };

const boxesOf = (screen, selectors) => screen.page.evaluate((list) => list.map((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return [s, Math.round(r.x * 10) / 10, Math.round(r.y * 10) / 10, Math.round(r.width * 10) / 10,
    Math.round(r.height * 10) / 10];
}), selectors);

// Whether a click at the element's centre lands on it: in the window and
// under nothing else.
const reachable = (screen, selector) => screen.page.locator(selector).first().evaluate((el) => {
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.right > innerWidth || r.bottom > innerHeight || r.x < 0 || r.y < 0) return false;
  const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
  return hit !== null && (hit === el || el.contains(hit));
});

const CONTROLS = ['#ob-symbol', '#ob-buy', '#ob-sell', '#ob-type', '#ob-qty', '#ob-price', '#ob-tif', '#ob-send'];
const LONG_STATUS = 'Error: Blocked: 10000 shares is above your 500-share limit for AAPL; '
  + 'lower the quantity or raise the limit in the configuration dialog (Escape)';

test('the order bar\'s controls keep their place whatever the status and the quote line show', async (t) => {
  for (const viewport of [DEFAULT_WINDOW, { width: 1400, height: 800 }]) {
    await t.test(`${viewport.width}x${viewport.height}`, async () => {
      const screen = await openConnected(env, snapshot({
        prices: { AAPL: quote('AAPL', 186.11, 186.14, 186.12, { delayed: true }) },
      }), { viewport, answers: { search_symbol: { symbol: 'AAPL', description: 'Apple Inc.', borrow_status: 'HTB' } } });
      const empty = await boxesOf(screen, CONTROLS);
      const states = [
        ['a quote line with its delayed tag, name and badge', async () => {
          await screen.page.fill('#ob-symbol', 'aapl');
          await screen.press('Enter');
          assert.equal(await screen.text('#ob-quote'), '186.11 / 186.14delayedLast: 186.12');
        }],
        ['a long status', () => screen.emit('quote-notice', { symbol: 'AAPL', message: LONG_STATUS })],
        ['a short status', () => screen.emit('quote-notice', { symbol: 'AAPL', message: 'Sent' })],
        ['a long name', async () => {
          screen.answers.search_symbol = { symbol: 'AAPL', description: 'Apple Inc. Common Stock '.repeat(4) };
          await screen.page.fill('#ob-symbol', 'aapl');
          await screen.press('Enter');
        }],
        ['no quote line again', async () => {
          screen.answers.search_symbol = null;
          await screen.page.fill('#ob-symbol', 'aaplzz');
          await screen.press('Enter');
          assert.equal(await screen.text('#ob-quote'), '');
        }],
      ];
      for (const [name, act] of states) {
        await act();
        assert.deepEqual(await boxesOf(screen, CONTROLS), empty, name);
      }
      await screen.close();
    });
  }
});

test('the configuration dialog scrolls inside a small window with Save always in reach', async (t) => {
  for (const viewport of [DEFAULT_WINDOW, { width: 900, height: 500 }, { width: 640, height: 360 }]) {
    await t.test(`${viewport.width}x${viewport.height}`, async () => {
      const screen = await openConnected(env, null, { viewport });
      await screen.press('Escape');
      assert.equal(await screen.isHidden('#config-modal'), false);
      assert.equal(await reachable(screen, '#cfg-save'), true, 'Save');
      assert.equal(await reachable(screen, '#cfg-cancel'), true, 'Cancel');
      // The last field comes into sight by scrolling the dialog; Save stays.
      await screen.page.locator('#cfg-max-loss').evaluate((el) => el.scrollIntoView({ block: 'nearest' }));
      assert.equal(await reachable(screen, '#cfg-max-loss'), true, 'the last field');
      assert.equal(await reachable(screen, '#cfg-save'), true, 'Save after scrolling');
      if (viewport.height < 620) {
        assert.ok(await screen.page.locator('.modal-body').evaluate((el) => el.scrollTop > 0), 'the fields scrolled');
      }
      await screen.page.fill('#cfg-max-loss', '500');
      await screen.click('#cfg-save');
      assert.equal(screen.calls('save_config').at(-1).config.risk.max_daily_loss, 500);
      await screen.close();
    });
  }
});

// A session whose orders have the longest texts of each column.
function crowdedSession() {
  const session = sampleSession();
  session.positions.push(position('GOOGL', -10000, { cost: -18755500, costBasis: 1875.55 }));
  session.prices.GOOGL = quote('GOOGL', 1875.5, 1875.6, 1875.55);
  for (let i = 0; i < 12; i += 1) {
    session.orders.push(order(`95${i}`, {
      instrument: 'GOOGL', side: 'SELL', type: 'MARKET', quantity: 10000, limitPrice: 1875.55,
      averagePrice: 1875.55, filledQuantity: i % 2 ? 10000 : 0, status: i % 2 ? 'CANCELLED' : 'WORKING',
      transactionTime: '2024-03-01T12:59:59Z',
    }));
  }
  return session;
}

async function openCrowded(viewport = DEFAULT_WINDOW) {
  const screen = await openConnected(env, crowdedSession(), { viewport });
  await screen.emit('short-locate-destinations', ['NITE_SHORT_LOCATE']);
  await screen.press('l');
  await screen.page.evaluate(() => document.activeElement.blur());
  return screen;
}

test('with the locate pane open the orders table fits its section, Time and Cancel in sight', async () => {
  const screen = await openCrowded();
  const fit = await screen.page.evaluate(() => {
    const section = document.getElementById('orders-section');
    const table = document.getElementById('orders-table');
    const cut = [...table.querySelectorAll('th, td')].filter((c) => c.scrollWidth > c.clientWidth)
      .map((c) => c.textContent);
    const view = section.getBoundingClientRect();
    const cancels = [...section.querySelectorAll('.btn-cancel')].map((b) => b.getBoundingClientRect())
      .filter((r) => r.bottom <= view.bottom);
    return {
      sideways: section.scrollWidth - section.clientWidth,
      cut,
      cancels: cancels.length,
      outside: cancels.filter((r) => r.right > view.left + section.clientWidth).length,
    };
  });
  assert.deepEqual(fit, { sideways: 0, cut: [], cancels: fit.cancels, outside: 0 });
  assert.ok(fit.cancels > 0, 'some Cancel buttons are in view');
  assert.equal(await reachable(screen, '#orders-section .btn-cancel'), true);
  await screen.close();
});

function latencyPayload() {
  const orders = Array.from({ length: 20 }, (_, i) => ({
    id: i, broker: 'dxtrade', orderId: `O${i}`, orderChainId: `C${i}`, symbol: 'GOOGL', side: 'SELL',
    outcome: 'filled', stages: { key: 0, wire: 1800, answer: 43800, fill: 353800 },
  }));
  const figures = ['key→wire', 'wire→answer', 'answer→fill'].map((label) => ({
    label, count: 20, medianUs: 1800, p99Us: 9000, maxUs: 9000,
  }));
  return { broker: 'dxTrade', orders, figures };
}

test('the open latency panel covers no order, position or locate control', async (t) => {
  for (const viewport of [DEFAULT_WINDOW, { width: 900, height: 500 }]) {
    await t.test(`${viewport.width}x${viewport.height}`, async () => {
      const screen = await openCrowded(viewport);
      await screen.emit('order-latency', latencyPayload());
      await screen.press('m');
      assert.equal(await screen.isHidden('#latency-panel'), false);
      const overlaps = await screen.page.evaluate(() => {
        const panel = document.getElementById('latency-panel').getBoundingClientRect();
        const meets = (r) => r.left < panel.right && panel.left < r.right && r.top < panel.bottom && panel.top < r.bottom;
        return ['main-area', 'locate-pane', 'order-bar']
          .filter((id) => meets(document.getElementById(id).getBoundingClientRect()));
      });
      assert.deepEqual(overlaps, []);
      // At the default size every control is also in reach; a smaller
      // window leaves the tables too little height for a whole row.
      const controls = viewport === DEFAULT_WINDOW ? ['#orders-section .btn-cancel', '#positions-section .btn-close',
        '#loc-symbol', '#loc-qty', '#loc-dest', '#loc-submit', '#locate-close'] : [];
      for (const control of controls) {
        await screen.page.locator(control).first().evaluate((el) => el.scrollIntoView({ block: 'nearest' }));
        assert.equal(await reachable(screen, control), true, control);
      }
      await screen.close();
    });
  }
});
