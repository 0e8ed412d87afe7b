// Start-up, connection state, metrics and the footer of the trading screen.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startEnv, openScreen, openConnected, fail, deferred, waitFor, EMPTY_CONFIG, VERSION,
} from './harness.mjs';
import { snapshot, metrics, order, position, account, sampleSession } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

test('start-up loads hotkeys, then configuration and theme, shows the splash, then asks for the state', async () => {
  const hotkeys = deferred();
  const state = deferred();
  const screen = await openScreen(env, {
    ready: false,
    answers: {
      get_hotkeys: () => hotkeys.promise,
      get_config: { ...EMPTY_CONFIG, theme: 'cyberpunk' },
      get_state: () => state.promise,
    },
  });
  await screen.waitForCall('get_hotkeys');
  assert.equal(screen.calls('get_config').length, 0, 'configuration waits for the hotkeys');
  assert.equal(await screen.text('#splash-trade-keys'), '', 'splash not filled yet');

  hotkeys.resolve([{ key: 'Alt+9', action: 'limit_buy', quantity: 3, price_offset: null }]);
  await screen.waitForCall('get_state');
  assert.deepEqual(screen.commands().filter((c) => c !== 'get_version'),
    ['get_hotkeys', 'get_arming', 'get_config', 'get_state']);
  // While the state is on its way, theme, splash and its hotkey rows are already there.
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), 'cyberpunk');
  assert.equal(await screen.splashOpen(), true);
  assert.deepEqual(await screen.texts('#splash-trade-keys .splash-row'), ['Alt+9Limit Buy (3)']);
  assert.equal(await screen.text('#version-badge'), `v${VERSION}`);

  state.resolve({ connected: false, account: null, state: null });
  await screen.settle();
  assert.equal(await screen.text('#status-text'), 'Disconnected');
  assert.equal(await screen.text('#connect-btn'), 'Connect');
  await screen.close();
});

test('start-up with a live session shows it connected with the configured broker', async () => {
  const snap = snapshot({
    metrics: metrics({ equity: 5000 }),
    positions: [position('AAPL', 10)],
    orders: [order('1', { transactionTime: '2024-03-01T14:00:00Z' })],
  });
  const screen = await openScreen(env, {
    answers: {
      get_config: { ...EMPTY_CONFIG, broker_type: 'ibkr' },
      get_state: { connected: true, account: 'ACC-1', state: snap },
    },
  });
  assert.equal(await screen.text('#status-text'), 'IBKR');
  assert.equal(await screen.hasClass('#status-dot', 'connected'), true);
  assert.equal(await screen.text('#connect-btn'), 'Disconnect');
  assert.equal(await screen.hasClass('#connect-btn', 'connected'), true);
  assert.equal(await screen.isHidden('#order-bar'), false);
  assert.equal(await screen.isHidden('#account-select'), false);
  assert.equal(await screen.text('#m-equity'), '5000.00');
  assert.equal(await screen.text('#pos-count'), '1');
  assert.equal(await screen.text('#ord-count'), '1');
  assert.equal(await screen.text('#account-desc'), 'DX-1001 · Paper · STOCK · USD');
  assert.equal(await screen.isHidden('#locate-toggle'), true);
  await screen.close();
});

test('start-up failures are written to the console and the page carries on', async (t) => {
  const cases = [
    { command: 'get_hotkeys', prefix: 'Failed to load hotkeys:' },
    { command: 'get_config', prefix: 'Failed to load theme:' },
    { command: 'get_state', prefix: 'init failed:' },
  ];
  for (const { command, prefix } of cases) {
    await t.test(command, async () => {
      const screen = await openScreen(env, { answers: { [command]: fail('boom') } });
      screen.allowConsoleError(new RegExp(`^${prefix} boom$`));
      await waitFor(() => screen.errors.length > 0, { message: 'console error' });
      assert.deepEqual(screen.errors, [`${prefix} boom`]);
      assert.equal(await screen.page.getAttribute('html', 'data-theme'), null);
      assert.equal(await screen.splashOpen(), true);
      assert.equal(await screen.text('#connect-btn'), 'Connect');
      await screen.close();
    });
  }
});

test('connection-status switches the look both ways and the disconnect resets the screen', async () => {
  const screen = await openConnected(env, sampleSession());
  assert.equal(await screen.text('#status-text'), 'dxTrade');
  assert.equal(await screen.text('#ord-count'), '5');
  await screen.page.evaluate(() => { document.getElementById('ob-status').textContent = 'something'; });

  await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
  const reset = {
    '#status-text': 'Disconnected',
    '#connect-btn': 'Connect',
    '#ob-status': '',
    '#account-desc': '',
    '#m-equity': '--', '#m-bp': '--', '#m-openpl': '--', '#m-dayrpl': '--', '#m-margin': '--',
    '#pos-count': '0', '#ord-count': '0',
    '#positions-body': '', '#orders-body': '',
    '#last-update': '--',
  };
  for (const [selector, text] of Object.entries(reset)) {
    assert.equal(await screen.text(selector), text, selector);
  }
  assert.equal(await screen.hasClass('#status-dot', 'disconnected'), true);
  assert.equal(await screen.hasClass('#status-dot', 'connected'), false);
  assert.equal(await screen.hasClass('#connect-btn', 'connected'), false);
  assert.equal(await screen.hasClass('#m-openpl', 'positive'), false);
  assert.equal(await screen.hasClass('#m-dayrpl', 'negative'), false);
  assert.equal(await screen.isHidden('#order-bar'), true);
  assert.equal(await screen.isHidden('#account-select'), true);
  assert.equal(await screen.page.locator('#account-select option').count(), 0);
  assert.equal(await screen.isHidden('#positions-empty'), false);
  assert.equal(await screen.isHidden('#orders-empty'), false);

  // A lost connection keeps the session's orders: they return with the next snapshot.
  await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
  await screen.emit('state-update', { state: snapshot({ orders: [] }) });
  assert.equal(await screen.text('#ord-count'), '5');
  // The selector was forgotten, so it is rebuilt for the same ids.
  assert.equal(await screen.page.locator('#account-select option').count(), 1);
  await screen.close();
});

test('metric values: "--" for missing figures, P&L defaults to 0.00 with a colour', async (t) => {
  const screen = await openConnected(env, null);
  const cases = [
    {
      name: 'all figures',
      m: metrics({ equity: 1234.5, stockBuyingPower: 99.999, openPl: -12.346, dayClosedPl: 3, initialMargin: 0 }),
      want: { equity: '1234.50', bp: '100.00', openpl: '-12.35', dayrpl: '3.00', margin: '0.00' },
      classes: { openpl: 'negative', dayrpl: 'positive' },
    },
    {
      name: 'figures absent',
      m: metrics(),
      want: { equity: '--', bp: '--', openpl: '0.00', dayrpl: '0.00', margin: '--' },
      classes: { openpl: 'positive', dayrpl: 'positive' },
    },
    {
      name: 'large negative equity, no grouping',
      m: metrics({ equity: -1234567.891, openPl: 0 }),
      want: { equity: '-1234567.89', bp: '--', openpl: '0.00', dayrpl: '0.00', margin: '--' },
      classes: { openpl: 'positive', dayrpl: 'positive' },
    },
    {
      name: 'no metrics record',
      m: null,
      want: { equity: '--', bp: '--', openpl: '--', dayrpl: '--', margin: '--' },
      classes: { openpl: null, dayrpl: null },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await screen.emit('state-update', { state: snapshot({ metrics: c.m }) });
      for (const [id, text] of Object.entries(c.want)) {
        assert.equal(await screen.text(`#m-${id}`), text, id);
      }
      for (const [id, cls] of Object.entries(c.classes)) {
        assert.equal(await screen.hasClass(`#m-${id}`, 'positive'), cls === 'positive', `${id} positive`);
        assert.equal(await screen.hasClass(`#m-${id}`, 'negative'), cls === 'negative', `${id} negative`);
      }
    });
  }
  await screen.close();
});

test('a state-update without a state is ignored', async () => {
  const screen = await openConnected(env, snapshot({ metrics: metrics({ equity: 1 }) }));
  await screen.emit('state-update', {});
  await screen.emit('state-update', null);
  assert.equal(await screen.text('#m-equity'), '1.00');
  await screen.close();
});

test('the footer stamp goes out with the news, at most once a second', async () => {
  const screen = await openConnected(env, null);
  const snap = snapshot();
  assert.equal(await screen.text('#last-update'), '--');
  await screen.emit('state-update', { state: snap }); // at 14:30:05.3: no stamp yet, so at once
  assert.equal(await screen.text('#last-update'), 'Updated: 2:30:05 PM');
  await screen.tick(600);
  await screen.emit('state-update', { state: snap });
  assert.equal(await screen.text('#last-update'), 'Updated: 2:30:05 PM');
  await screen.tick(400); // the burst's later news, a second after the last stamp
  assert.equal(await screen.text('#last-update'), 'Updated: 2:30:06 PM');
  // One write for the burst: nothing else was scheduled.
  await screen.tick(5000);
  assert.equal(await screen.text('#last-update'), 'Updated: 2:30:06 PM');
  // News after a quiet second is stamped with its own batch.
  await screen.emit('state-update', { state: snap });
  assert.equal(await screen.text('#last-update'), 'Updated: 2:30:11 PM');
  await screen.close();
});

test('connect: configuration, status text, destinations, button held until connection-status', async () => {
  const connect = deferred();
  const screen = await openScreen(env, {
    answers: {
      get_config: { ...EMPTY_CONFIG, broker_type: 'ibkr' },
      connect: () => connect.promise,
      get_short_locate_destinations: ['CMEG_SHORT_LOCATE'],
    },
  });
  await screen.dismissSplash();
  await screen.click('#connect-btn');
  assert.equal(await screen.text('#status-text'), 'Connecting to IBKR\u2026');
  assert.equal(await screen.page.locator('#connect-btn').isDisabled(), true);
  assert.equal(await screen.value('#cfg-broker'), 'ibkr');

  connect.resolve(null);
  await screen.waitForCall('get_short_locate_destinations');
  assert.equal(await screen.isHidden('#locate-toggle'), false);
  assert.equal(await screen.page.locator('#connect-btn').isDisabled(), true);

  await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
  assert.equal(await screen.page.locator('#connect-btn').isDisabled(), false);
  assert.equal(await screen.text('#status-text'), 'IBKR');
  assert.deepEqual(screen.commands().slice(-3), ['get_config', 'connect', 'get_short_locate_destinations']);
  await screen.close();
});

test('connect failures show the error and free the button', async (t) => {
  for (const failing of ['get_config', 'connect']) {
    await t.test(failing, async () => {
      const screen = await openScreen(env);
      await screen.dismissSplash();
      screen.answers[failing] = fail('Connection failed: refused');
      await screen.press('c');
      assert.equal(await screen.text('#status-text'), 'Error: Connection failed: refused');
      assert.equal(await screen.page.locator('#connect-btn').isDisabled(), false);
      assert.equal(screen.calls('get_short_locate_destinations').length, 0);
      await screen.close();
    });
  }
});

test('disconnect forgets the session orders; a failure is shown and the button freed', async () => {
  const screen = await openConnected(env, sampleSession());
  screen.answers.disconnect = fail('oops');
  await screen.click('#connect-btn');
  assert.equal(screen.calls('disconnect').length, 1);
  assert.equal(await screen.text('#status-text'), 'Error: oops');
  assert.equal(await screen.page.locator('#connect-btn').isDisabled(), false);

  screen.answers.disconnect = null;
  await screen.press('d');
  await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
  await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
  await screen.emit('state-update', { state: snapshot({ orders: [order('77')] }) });
  assert.equal(await screen.text('#ord-count'), '1');
  await screen.close();
});

test('c and d only act in the matching connection state', async () => {
  const screen = await openScreen(env);
  await screen.dismissSplash();
  await screen.press('d');
  assert.equal(screen.calls('disconnect').length, 0);
  await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
  await screen.press('c');
  assert.equal(screen.calls('connect').length, 0);
  assert.equal(screen.calls('get_config').length, 1);
  await screen.close();
});

test('a second c or d while one is under way starts nothing', async () => {
  const connect = deferred();
  const screen = await openScreen(env, { answers: { connect: () => connect.promise } });
  await screen.dismissSplash();
  await screen.press('c');
  await screen.press('c');
  await screen.click('#connect-btn').catch(() => {}); // disabled: no click lands
  assert.equal(screen.calls('connect').length, 1);
  connect.resolve(null);
  await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });

  const disconnect = deferred();
  screen.answers.disconnect = () => disconnect.promise;
  await screen.press('d');
  await screen.press('d');
  assert.equal(screen.calls('disconnect').length, 1);
  disconnect.resolve(null);
  await screen.settle();
  assert.equal(await screen.page.locator('#connect-btn').isDisabled(), false);
  await screen.close();
});

test('r refreshes and reports in the toolbar', async () => {
  const screen = await openConnected(env, null);
  const refresh = deferred();
  screen.answers.refresh = () => refresh.promise;
  await screen.press('r');
  assert.equal(await screen.text('#status-text'), 'Refreshing\u2026');
  refresh.resolve(null);
  await screen.settle();
  assert.equal(await screen.text('#status-text'), 'Refreshed');
  screen.answers.refresh = fail('Not connected');
  await screen.press('r');
  assert.equal(await screen.text('#status-text'), 'Refresh error: Not connected');
  await screen.close();
});

test('the splitter moves the split and keeps 15 % for each section', async () => {
  const screen = await openConnected(env, sampleSession());
  const page = screen.page;
  const box = await page.locator('#resize-handle').boundingBox();
  const heights = () => page.evaluate(() => {
    const main = document.getElementById('main-area');
    const h = main.clientHeight - document.getElementById('resize-handle').offsetHeight;
    return {
      top: document.getElementById('positions-section').offsetHeight / h,
      bottom: document.getElementById('orders-section').offsetHeight / h,
    };
  });
  const start = await heights();
  assert.ok(Math.abs(start.top - start.bottom) < 0.02, 'equal shares at start');

  await page.mouse.move(box.x + 50, box.y + 2);
  await page.mouse.down();
  assert.equal(await screen.hasClass('#resize-handle', 'dragging'), true);
  await page.mouse.move(box.x + 50, box.y - 1000);
  const top = await heights();
  assert.ok(Math.abs(top.top - 0.15) < 0.02, `positions keep 15 %, got ${top.top}`);
  await page.mouse.move(box.x + 50, box.y + 1000);
  const bottom = await heights();
  assert.ok(Math.abs(bottom.bottom - 0.15) < 0.02, `orders keep 15 %, got ${bottom.bottom}`);
  await page.mouse.up();
  assert.equal(await screen.hasClass('#resize-handle', 'dragging'), false);
  await screen.close();
});

test('account switch empties the history and reports a failure', async () => {
  const accounts = [account('ACC-1', { code: 'A' }), account('ACC-2', { code: 'B', paper: false })];
  const screen = await openConnected(env, snapshot({
    accounts, current_account: accounts[0], orders: [order('1'), order('2')],
  }));
  const sw = deferred();
  screen.answers.switch_account = () => sw.promise;
  await screen.page.selectOption('#account-select', 'ACC-2');
  await screen.waitForCall('switch_account');
  assert.deepEqual(screen.calls('switch_account'), [{ accountId: 'ACC-2' }]);
  assert.equal(await screen.text('#status-text'), 'Switching\u2026');
  sw.resolve(fail('Blocked: ACC-2 is a live account (enable Allow Live Accounts in config)'));
  await screen.settle();
  assert.equal(await screen.text('#status-text'),
    'Switch failed: Blocked: ACC-2 is a live account (enable Allow Live Accounts in config)');
  await screen.emit('state-update', { state: snapshot({ accounts, current_account: accounts[0], orders: [] }) });
  assert.equal(await screen.text('#ord-count'), '0');
  await screen.close();
});

test('account switch: a late snapshot of the old account does not list its orders under the new one', async () => {
  const accounts = [account('ACC-1', { code: 'A' }), account('ACC-2', { code: 'B' })];
  const screen = await openConnected(env, snapshot({
    accounts, current_account: accounts[0], orders: [order('OLD-1'), order('OLD-2')],
  }));
  await screen.page.selectOption('#account-select', 'ACC-2');
  await screen.waitForCall('switch_account');
  // Still on its way when the trader picked: the old account's state.
  await screen.emit('state-update', { state: snapshot({
    accounts, current_account: accounts[0], orders: [order('OLD-1'), order('OLD-2')],
  }) });
  await screen.emit('connection-status', { connected: true, account: 'ACC-2', status: 'Connected' });
  await screen.emit('state-update', { state: snapshot({
    accounts, current_account: accounts[1], orders: [order('NEW-1', { instrument: 'SPY' })],
  }) });
  const instruments = await screen.page.$$eval('#orders-body tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
  assert.deepEqual(instruments, ['SPY']);
  assert.equal(await screen.text('#ord-count'), '1');
  await screen.close();
});
