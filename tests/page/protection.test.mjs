// The trader's way out and the safety on the trading keys: cancel-all and
// flatten ask for a second press of the same key within a second, the
// per-symbol pair acts at once, and the order-sending hotkeys send only
// while armed (the toolbar badge, the a key, connect, drop, focus).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openScreen, openConnected, fail } from './harness.mjs';
import { snapshot, position, quote } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const binding = (key, action, quantity = null) => ({ key, action, quantity, price_offset: null });
const HOTKEYS = [
  binding('Shift+!', 'limit_buy', 1),
  binding('Shift+X', 'close_position'),
  binding('Shift+B', 'fill_half_bp'),
  binding('Ctrl+Shift+C', 'cancel_all'),
  binding('Ctrl+Shift+F', 'flatten_all'),
  binding('Alt+C', 'cancel_symbol'),
  binding('Alt+F', 'flatten_symbol'),
];
const CANCEL_ALL = 'Control+Shift+KeyC';
const FLATTEN_ALL = 'Control+Shift+KeyF';

const HELD = snapshot({
  positions: [position('AAPL', 100)],
  prices: { AAPL: quote('AAPL', 190, 190.1, 190.05) },
});

async function open(answers = {}, state = HELD) {
  const screen = await openConnected(env, state, {
    answers: {
      get_hotkeys: HOTKEYS,
      protection_preview: ({ action }) => (action === 'flatten_all' ? { orders: 7, positions: 4 } : { orders: 7, positions: 0 }),
      flatten_all: { message: 'Flattened: closing 4 positions, cancelled 6 of 7 orders',
        failures: ['Cancel BUY 10 MSFT: HTTP error: order is being filled'] },
      cancel_all: { message: 'Cancelled 7 orders', failures: [] },
      flatten_symbol: { message: 'Flattened AAPL: closing 1 position', failures: [] },
      cancel_symbol: { message: 'Cancelled 2 AAPL orders', failures: [] },
      ...answers,
    },
  });
  await screen.page.fill('#ob-symbol', 'aapl');
  await screen.page.evaluate(() => document.activeElement.blur());
  return screen;
}

const status = (screen) => screen.text('#ob-status');
const badge = async (screen) => [await screen.text('#arm-badge'), await screen.hasClass('#arm-badge', 'armed')];

test('cancel-all and flatten: the first press says what the second would do, the second within 1 s does it', async (t) => {
  const cases = [
    {
      name: 'flatten, second press at 999 ms',
      key: FLATTEN_ALL, gap: 999, command: 'flatten_all',
      prompt: 'Press again to flatten 4 positions and cancel 7 orders',
      done: 'Flattened: closing 4 positions, cancelled 6 of 7 orders · Cancel BUY 10 MSFT: HTTP error: order is being filled',
    },
    {
      name: 'cancel all, second press at once',
      key: CANCEL_ALL, gap: 0, command: 'cancel_all',
      prompt: 'Press again to cancel 7 orders', done: 'Cancelled 7 orders',
    },
    {
      name: 'flatten, second press after 1 s only asks again',
      key: FLATTEN_ALL, gap: 1001, command: null, prompt: 'Press again to flatten 4 positions and cancel 7 orders',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const screen = await open();
      await screen.press(c.key);
      assert.equal(await status(screen), c.prompt);
      assert.deepEqual(screen.calls('protection_preview'), [{ action: c.key === FLATTEN_ALL ? 'flatten_all' : 'cancel_all' }]);
      await screen.tick(c.gap);
      await screen.press(c.key);
      assert.deepEqual(screen.calls('flatten_all').length + screen.calls('cancel_all').length, c.command ? 1 : 0);
      if (c.command) {
        assert.deepEqual(screen.calls(c.command), [{}]);
        assert.equal(await status(screen), c.done);
      } else {
        assert.equal(screen.calls('protection_preview').length, 2, 'the late press is a first press again');
        assert.equal(await status(screen), c.prompt);
      }
      await screen.close();
    });
  }

  await t.test('another key between the presses, or the prompt left to expire, sends nothing', async () => {
    const screen = await open();
    await screen.press(FLATTEN_ALL);
    await screen.press(CANCEL_ALL);
    await screen.press(FLATTEN_ALL);
    assert.equal(await status(screen), 'Press again to flatten 4 positions and cancel 7 orders');
    await screen.tick(1000);
    assert.equal(await status(screen), '', 'an expired prompt is taken down');
    assert.deepEqual([screen.calls('flatten_all'), screen.calls('cancel_all')], [[], []]);
    await screen.close();
  });

  await t.test('a held key repeats without counting as a second press', async () => {
    const screen = await open();
    await screen.page.keyboard.down('Control');
    await screen.page.keyboard.down('Shift');
    await screen.page.keyboard.down('KeyF');
    await screen.page.keyboard.down('KeyF'); // auto-repeat: a second keydown, repeat set
    await screen.page.keyboard.up('KeyF');
    await screen.page.keyboard.up('Shift');
    await screen.page.keyboard.up('Control');
    await screen.settle();
    assert.deepEqual(screen.calls('flatten_all'), []);
    await screen.close();
  });
});

test('what the first press says when there is little or nothing to do, and when it fails', async (t) => {
  const cases = [
    { name: 'flatten with orders only', key: FLATTEN_ALL, preview: { orders: 1, positions: 0 },
      text: 'Press again to cancel 1 order', acts: true },
    { name: 'flatten one position', key: FLATTEN_ALL, preview: { orders: 0, positions: 1 },
      text: 'Press again to flatten 1 position', acts: true },
    { name: 'nothing to flatten', key: FLATTEN_ALL, preview: { orders: 0, positions: 0 },
      text: 'Nothing to flatten', acts: false },
    { name: 'nothing to cancel', key: CANCEL_ALL, preview: { orders: 0, positions: 0 },
      text: 'No working orders to cancel', acts: false },
    { name: 'the preview fails', key: CANCEL_ALL, preview: fail('Not connected'), text: 'Error: Not connected', acts: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const screen = await open({ protection_preview: c.preview });
      await screen.press(c.key);
      assert.equal(await status(screen), c.text);
      // With nothing offered, a second press only asks again.
      await screen.press(c.key);
      assert.equal(screen.calls('flatten_all').length + screen.calls('cancel_all').length, c.acts ? 1 : 0);
      assert.equal(screen.calls('protection_preview').length, c.acts ? 1 : 2);
      await screen.close();
    });
  }
});

test('the symbol pair acts on one press for the order bar symbol; no symbol, nothing sent', async () => {
  const screen = await open();
  await screen.press('Alt+KeyF');
  assert.deepEqual(screen.calls('flatten_symbol'), [{ symbol: 'AAPL' }]);
  assert.equal(await status(screen), 'Flattened AAPL: closing 1 position');
  await screen.press('Alt+KeyC');
  assert.deepEqual(screen.calls('cancel_symbol'), [{ symbol: 'AAPL' }]);
  assert.equal(await status(screen), 'Cancelled 2 AAPL orders');
  assert.deepEqual(screen.calls('protection_preview'), []);

  await screen.page.fill('#ob-symbol', '');
  await screen.page.evaluate(() => document.activeElement.blur());
  await screen.press('Alt+KeyF');
  assert.equal(await status(screen), 'Enter symbol first');
  assert.equal(screen.calls('flatten_symbol').length, 1);
  await screen.close();
});

test('disarmed: order-sending hotkeys say so and send nothing; the rest still works; a arms again', async () => {
  const screen = await open();
  assert.deepEqual(await badge(screen), ['ARMED', true], 'armed on connect');
  await screen.press('a');
  assert.deepEqual(await badge(screen), ['DISARMED', false]);

  for (const key of ['Shift+Digit1', 'Shift+KeyX']) {
    await screen.page.evaluate(() => { document.getElementById('ob-status').textContent = ''; });
    await screen.press(key);
    assert.equal(await status(screen), 'Hotkeys disarmed (press a)', key);
  }
  assert.deepEqual([screen.calls('place_order'), screen.calls('close_symbol_position')], [[], []]);

  // Not order keys: the quantity fill, the symbol pair, the two-press pair.
  await screen.press('Shift+KeyB');
  assert.equal(await status(screen), 'No buying power data');
  await screen.press('Alt+KeyC');
  assert.equal(screen.calls('cancel_symbol').length, 1);
  await screen.press(FLATTEN_ALL);
  await screen.press(FLATTEN_ALL);
  assert.equal(screen.calls('flatten_all').length, 1);
  // SEND and the row's Close are the trader's own clicks.
  await screen.page.fill('#ob-price', '190');
  await screen.click('#ob-send');
  assert.equal(screen.calls('place_order').length, 1);
  await screen.page.locator('#positions-body .btn-close').first().click();
  await screen.settle();
  assert.equal(screen.calls('close_symbol_position').length, 1);

  await screen.press('a');
  assert.deepEqual(await badge(screen), ['ARMED', true]);
  await screen.press('Shift+Digit1');
  assert.equal(screen.calls('place_order').length, 2);
  await screen.close();
});

test('arming follows the session: the setting on connect, a drop disarms, an account switch keeps the choice', async (t) => {
  await t.test('arm_on_connect = false connects disarmed', async () => {
    const screen = await open({ get_arming: { arm_on_connect: false, disarm_after_unfocus_s: null } });
    assert.deepEqual(await badge(screen), ['DISARMED', false]);
    await screen.press('Shift+Digit1');
    assert.equal(await status(screen), 'Hotkeys disarmed (press a)');
    await screen.close();
  });

  await t.test('drop and reconnect', async () => {
    const screen = await open();
    await screen.press('a');
    await screen.emit('connection-status', { connected: true, account: 'ACC-2', status: 'Connected' });
    assert.deepEqual(await badge(screen), ['DISARMED', false], 'a switch of account is no new connection');
    await screen.press('a');
    await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
    assert.deepEqual(await badge(screen), ['DISARMED', false], 'a dropped connection disarms');
    await screen.press('a');
    assert.deepEqual(await badge(screen), ['DISARMED', false], 'nothing to arm without a session');
    await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
    assert.deepEqual(await badge(screen), ['ARMED', true]);
    await screen.close();
  });

  await t.test('a session found at start-up is armed like a new one', async () => {
    const screen = await openScreen(env, {
      answers: { get_hotkeys: HOTKEYS, get_state: { connected: true, account: 'ACC-1', state: HELD } },
    });
    await screen.settle();
    assert.deepEqual(await badge(screen), ['ARMED', true]);
    await screen.close();
  });
});

test('the window out of focus longer than disarm_after_unfocus_s disarms; back in time, it stays armed', async (t) => {
  const blur = (screen) => screen.page.evaluate(() => window.dispatchEvent(new Event('blur')));
  const focus = (screen) => screen.page.evaluate(() => window.dispatchEvent(new Event('focus')));

  await t.test('set to 5 s', async () => {
    const screen = await open({ get_arming: { arm_on_connect: true, disarm_after_unfocus_s: 5 } });
    await blur(screen);
    await screen.tick(4000);
    await focus(screen);
    await screen.tick(10000);
    assert.deepEqual(await badge(screen), ['ARMED', true], 'back within 5 s');
    await blur(screen);
    await screen.tick(4999);
    assert.deepEqual(await badge(screen), ['ARMED', true]);
    await screen.tick(1);
    assert.deepEqual(await badge(screen), ['DISARMED', false]);
    await focus(screen);
    assert.deepEqual(await badge(screen), ['DISARMED', false], 'coming back does not arm');
    await screen.close();
  });

  await t.test('not set: never', async () => {
    const screen = await open();
    await blur(screen);
    await screen.tick(3_600_000);
    assert.deepEqual(await badge(screen), ['ARMED', true]);
    await screen.close();
  });
});
