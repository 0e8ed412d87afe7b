// Messages: no status text is cut off (its whole text is the line's
// content and title, and a click shows it in a popover), a second line
// moves nothing, and every failure shown goes to page_log under its line's
// tag.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected, fail } from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const LONG = 'HTTP error: HTTP 503 from https://trade.example-broker.com/api/orders/single: the order '
  + 'service is not available at this moment, retry in 30 seconds (request gwt-uid-4821-1f3a9c)';

const box = (screen, selector) => screen.page.locator(selector).evaluate((el) => {
  const r = el.getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height };
});

// Each line, the trader's action that makes it show a long failure, and
// the boxes that must not move when it does.
const LINES = [
  { line: '#status-text', tag: 'status', text: `Refresh error: ${LONG}`, around: ['#toolbar', '#connect-btn', '#locate-toggle'],
    show: async (screen) => {
      screen.answers.refresh = fail(LONG);
      await screen.page.evaluate(() => document.activeElement.blur());
      await screen.press('r');
    } },
  { line: '#ob-status', tag: 'order bar', text: `Error: ${LONG}`, around: ['#order-bar', '#ob-send'],
    show: async (screen) => {
      screen.answers.place_order = fail(LONG);
      await screen.page.fill('#ob-symbol', 'AAPL');
      await screen.page.fill('#ob-price', '10');
      await screen.click('#ob-send');
    } },
  { line: '#loc-status', tag: 'locate', text: `Error: ${LONG}`, around: ['#loc-submit', '#locate-history'],
    show: async (screen) => {
      screen.answers.request_short_locate = fail(LONG);
      await screen.page.fill('#loc-symbol', 'GME');
      await screen.click('#loc-submit');
    } },
];

test('a long failure is whole on its line, moves nothing, shows in a popover and goes to page_log', async (t) => {
  const screen = await openConnected(env, null);
  await screen.emit('short-locate-destinations', ['NITE_SHORT_LOCATE']);
  await screen.click('#locate-toggle');
  for (const c of LINES) {
    await t.test(c.line, async () => {
      const before = await Promise.all(c.around.map((s) => box(screen, s)));
      await c.show(screen);
      assert.equal(await screen.text(c.line), c.text);
      assert.equal(await screen.page.getAttribute(c.line, 'title'), c.text);
      const line = await box(screen, c.line);
      assert.ok(line.height <= 32.5, `two lines at most: ${line.height}px`);
      assert.deepEqual(await Promise.all(c.around.map((s) => box(screen, s))), before, 'nothing around it moved');
      assert.deepEqual(screen.calls('page_log').at(-1), { tag: c.tag, text: c.text });

      await screen.click(c.line);
      assert.equal(await screen.isHidden('#message-popover'), false);
      assert.equal(await screen.text('#message-popover'), c.text);
      const pop = await box(screen, '#message-popover');
      const viewport = screen.page.viewportSize();
      assert.ok(pop.x >= 0 && pop.y >= 0 && pop.x + pop.width <= viewport.width
        && pop.y + pop.height <= viewport.height, `the popover is inside the window: ${JSON.stringify(pop)}`);
      await screen.click('#footer');
      assert.equal(await screen.isHidden('#message-popover'), true);
    });
  }
  await screen.close();
});

test('failures go to page_log, other messages do not; a long one is cut at a character', async (t) => {
  const screen = await openConnected(env, null);
  const cases = [
    { text: 'Error: Blocked: 10 shares is above your 5-share limit', logged: true },
    { text: 'Refresh error: timeout', logged: true },
    { text: 'Save failed: Max daily loss must be a positive number', logged: true },
    { text: 'Switch failed: Not connected', logged: true },
    { text: 'Config not loaded: line 3: expected a value. Press Escape to configure.', logged: true },
    { text: 'Rejected: insufficient buying power', logged: true },
    { text: 'Bought 10 AAPL @ 10.02', logged: false },
    { text: 'Theme: Terminal Green', logged: false },
    { text: 'Unknown action: warp_drive', logged: false },
    { text: 'No price data', logged: false },
    { text: 'Requested market data is not subscribed: AAPL', logged: false },
  ];
  for (const c of cases) {
    await t.test(c.text, async () => {
      const before = screen.calls('page_log').length;
      await screen.emit('quote-notice', { symbol: 'AAPL', message: c.text });
      assert.equal(await screen.text('#ob-status'), c.text);
      assert.deepEqual(screen.calls('page_log').slice(before), c.logged ? [{ tag: 'order bar', text: c.text }] : []);
    });
  }
  await t.test('a text of 2000 characters with a pair at the cut', async () => {
    const text = `Error: ${'x'.repeat(992)}\u{1F4C9}${'y'.repeat(1000)}`;
    await screen.emit('quote-notice', { symbol: 'AAPL', message: text });
    assert.equal(await screen.text('#ob-status'), text, 'the line keeps all of it');
    const sent = screen.calls('page_log').at(-1).text;
    assert.equal(Array.from(sent).length, 1000);
    assert.equal(sent, `Error: ${'x'.repeat(992)}\u{1F4C9}`);
  });
  await screen.close();
});
