// The keyboard flow of a trader: type a symbol, Enter, hotkey; every key
// that acts is on the splash; what the order bar shows belongs to the
// symbol in the field; the l key on a broker without short locates.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openScreen, openConnected, fail, EMPTY_CONFIG } from './harness.mjs';
import { snapshot, quote } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const binding = (key, action, quantity = null) => ({ key, action, quantity, price_offset: null });
const activeId = (screen) => screen.page.evaluate(() => (document.activeElement === document.body
  ? 'body' : document.activeElement.id));

test('Enter in the symbol field looks up and gives the keyboard back: the next key is a hotkey', async () => {
  const screen = await openConnected(env, snapshot({ prices: { AAPL: quote('AAPL', 10, 10.02, 10.01) } }), {
    answers: {
      get_hotkeys: [binding('Shift+!', 'limit_buy', 1), binding('Enter', 'bound Enter')],
      search_symbol: { symbol: 'AAPL', description: 'Apple Inc.', borrow_status: 'ETB' },
    },
  });
  await screen.page.focus('#ob-symbol');
  await screen.page.keyboard.type('aapl');
  await screen.press('Enter');
  assert.deepEqual(screen.calls('search_symbol'), [{ query: 'aapl' }]);
  assert.equal(await activeId(screen), 'body');
  assert.notEqual(await screen.text('#ob-status'), 'Unknown action: bound Enter',
    'the Enter that looked up is no screen key');

  await screen.press('Shift+Digit1');
  assert.equal(await screen.value('#ob-symbol'), 'aapl', 'the hotkey is not typed into the field');
  const [sent] = screen.calls('place_order');
  assert.deepEqual([sent.symbol, sent.side, sent.orderType, sent.quantity], ['AAPL', 'BUY', 'LIMIT', 1]);

  // At the screen, Enter is a key like any other.
  await screen.press('Enter');
  assert.equal(await screen.text('#ob-status'), 'Unknown action: bound Enter');

  // Escape in the field keeps its meaning: the dialog.
  await screen.page.focus('#ob-symbol');
  await screen.press('Escape');
  assert.equal(await screen.isHidden('#config-modal'), false);
  await screen.close();
});

// Keys a trader might press; Tab is the browser's own focus key.
const CANDIDATE_KEYS = [
  ...'abcdefghijklmnopqrstuvwxyz0123456789',
  ...'?!@#$%^&*()-_=+[]{};:\'",.<>/\\|`~',
  'Space', 'Enter', 'Escape', 'Backspace', 'Delete', 'ArrowUp', 'ArrowDown', 'F1', 'Control+KeyW',
];
const SPLASH_NAMES = { Escape: 'Esc', 'Control+KeyW': 'Ctrl+w' };

// Presses one key at a bare screen and says whether anything happened:
// a command, a change of the page, or the focus moving. Then puts the
// screen back as it was.
async function keyActs(screen, key) {
  const commands = screen.log.length;
  const before = await activeId(screen);
  await screen.page.evaluate(() => {
    window.__changes = 0;
    window.__observer?.disconnect();
    window.__observer = new MutationObserver((records) => { window.__changes += records.length; });
    window.__observer.observe(document.documentElement,
      { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await screen.press(key);
  const acted = screen.log.length > commands || await activeId(screen) !== before
    || await screen.page.evaluate(() => window.__changes > 0);
  if (await screen.splashOpen()) {
    await screen.tick(50);
    await screen.press('Shift');
    await screen.tick(300);
  }
  if (!(await screen.isHidden('#config-modal'))) await screen.press('Escape');
  if (!(await screen.isHidden('#latency-panel'))) await screen.press('m');
  await screen.page.evaluate(() => document.activeElement.blur());
  if (!(await screen.isHidden('#locate-pane'))) {
    await screen.press('l');
    await screen.page.evaluate(() => document.activeElement.blur());
  }
  return acted;
}

test('every key that acts on the screen is on the splash, and every key there acts', async () => {
  const acting = new Set();
  const disconnected = await openScreen(env, { answers: { get_hotkeys: [] } });
  await disconnected.dismissSplash();
  const listed = await disconnected.page.$$eval('#splash-app-keys .splash-row .splash-key',
    (keys) => keys.map((k) => k.textContent));
  const connected = await openConnected(env, null, { answers: { get_hotkeys: [] } });
  for (const screen of [disconnected, connected]) {
    for (const key of CANDIDATE_KEYS) {
      if (await keyActs(screen, key)) acting.add(SPLASH_NAMES[key] ?? key);
    }
  }
  // Enter acts in the symbol and locate fields, not at the bare screen.
  assert.deepEqual([...acting].sort(), listed.filter((k) => k !== 'Enter').sort());
  assert.ok(listed.includes('m'), 'the latency key is listed');
  await disconnected.close();
  await connected.close();
});

const AAPL = { symbol: 'AAPL', description: 'Apple Inc.', borrow_status: 'ETB' };

// What the order bar shows beside the field: name, badge, quote line.
const details = async (screen) => ({
  name: await screen.text('#ob-symbol-name'),
  badge: await screen.text('#ob-borrow'),
  quote: await screen.text('#ob-quote'),
});

async function lookUp(screen, text, answer) {
  screen.answers.search_symbol = answer;
  await screen.page.fill('#ob-symbol', text);
  await screen.press('Enter');
}

test('no name, badge or quote of one symbol stays beside another', async (t) => {
  const screen = await openConnected(env, snapshot({ prices: { AAPL: quote('AAPL', 10, 10.05, 10.02) } }));
  const shown = { name: 'Apple Inc.', badge: 'ETB', quote: '10.00 / 10.05Last: 10.02' };
  const empty = { name: '', badge: '', quote: '' };
  const cases = [
    { name: 'a lookup that finds nothing', act: () => lookUp(screen, 'aaplzz', null), want: empty },
    { name: 'a failed lookup of another symbol', act: () => lookUp(screen, 'msftx', fail('timeout')), want: empty },
    { name: 'an emptied field', act: () => screen.page.fill('#ob-symbol', ''), want: empty },
    { name: 'a failed lookup of the same symbol keeps its figures',
      act: () => lookUp(screen, 'aapl', fail('timeout')), want: { ...shown, name: '' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await lookUp(screen, 'aapl', AAPL);
      assert.deepEqual(await details(screen), shown);
      await c.act();
      assert.deepEqual(await details(screen), c.want);
    });
  }
  await t.test('a later AAPL quote is not drawn beside AAPLZZ', async () => {
    await lookUp(screen, 'aapl', AAPL);
    await lookUp(screen, 'aaplzz', null);
    await screen.emit('state-update', { state: snapshot({ prices: { AAPL: quote('AAPL', 11, 11.05, 11.02) } }) });
    assert.deepEqual(await details(screen), empty);
  });
  await screen.close();
});

test('l on Interactive Brokers says there are no short locates; on dxTrade it opens the pane', async (t) => {
  const IBKR = { ...EMPTY_CONFIG, broker_type: 'ibkr' };
  const NO_LOCATES = 'Short locates are not available for Interactive Brokers';
  const cases = [
    { name: 'IBKR session found at start-up', startConfig: IBKR, connectConfig: null, pane: false },
    { name: 'IBKR session connected from the screen', startConfig: EMPTY_CONFIG, connectConfig: IBKR, pane: false },
    { name: 'dxTrade session', startConfig: EMPTY_CONFIG, connectConfig: EMPTY_CONFIG, pane: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const screen = await openScreen(env, {
        answers: {
          get_config: c.startConfig,
          get_state: c.connectConfig ? { connected: false, account: null, state: null }
            : { connected: true, account: 'U1', state: snapshot() },
        },
      });
      await screen.dismissSplash();
      if (c.connectConfig) {
        screen.answers.get_config = c.connectConfig;
        await screen.press('c');
        await screen.emit('connection-status', { connected: true, account: 'U1', status: 'Connected' });
      }
      await screen.press('l');
      assert.equal(await screen.isHidden('#locate-pane'), !c.pane);
      assert.equal(await screen.text('#ob-status'), c.pane ? '' : NO_LOCATES);
      await screen.close();
    });
  }
});
