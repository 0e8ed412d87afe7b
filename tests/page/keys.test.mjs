// Keyboard handling, hotkey actions, the order bar, the symbol lookup and the
// hotkey splash.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openScreen, openConnected, fail, deferred } from './harness.mjs';
import { snapshot, metrics, position, quote, instrument } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const binding = (key, action, quantity = null, price_offset = null) => ({ key, action, quantity, price_offset });

/** An order command's arguments with the key's time stamp and age, which
 * every order carries, checked and set aside. */
function withoutKeyTime(args) {
  const { keyTime, keyAge, ...rest } = args;
  assert.ok(Number.isFinite(keyTime) && keyTime > 0, `the order carries its key's time stamp: ${keyTime}`);
  assert.ok(Number.isFinite(keyAge) && keyAge >= 0, `the order carries its key's age: ${keyAge}`);
  return rest;
}
const ORDER_COMMANDS = new Set(['place_order', 'close_symbol_position']);
const orderCallsAsSent = (calls) => calls.map((c) => (ORDER_COMMANDS.has(c.command)
  ? { ...c, args: withoutKeyTime(c.args) } : c));

/** Puts a symbol in the order bar without leaving the focus there. */
async function setSymbol(screen, symbol) {
  await screen.page.fill('#ob-symbol', symbol);
  await screen.page.evaluate(() => document.activeElement.blur());
}

test('key text: modifiers in order, upper-case letters, Meta never named, bare modifiers ignored', async (t) => {
  // Each binding has its own unknown action, so the status line names the one that fired.
  const keys = ['Shift+!', 'Alt+1', 'Shift+C', 'B', 'Ctrl+Alt+Shift+K', 'F2', 'Alt+Enter', 'Z', 'Shift', 'Shift+Shift'];
  const screen = await openConnected(env, null, {
    answers: { get_hotkeys: keys.map((k) => binding(k, `fired ${k}`)) },
  });
  await setSymbol(screen, 'AAPL');
  const cases = [
    { press: 'Shift+Digit1', fires: 'Shift+!' },
    { press: 'Alt+Digit1', fires: 'Alt+1' },
    { press: 'Shift+KeyC', fires: 'Shift+C' },
    { press: 'KeyB', fires: 'B' },
    { press: 'Control+Alt+Shift+KeyK', fires: 'Ctrl+Alt+Shift+K' },
    { press: 'F2', fires: 'F2' },
    { press: 'Alt+Enter', fires: 'Alt+Enter' },
    { press: 'Meta+KeyZ', fires: 'Z' },
    { press: 'Shift', fires: null },
  ];
  for (const c of cases) {
    await t.test(c.press, async () => {
      await screen.page.evaluate(() => { document.getElementById('ob-status').textContent = ''; });
      await screen.press(c.press);
      assert.equal(await screen.text('#ob-status'), c.fires === null ? '' : `Unknown action: fired ${c.fires}`);
    });
  }
  await screen.close();
});

test('key handling order: Escape and Ctrl+w everywhere, nothing else in fields or the dialog', async () => {
  const screen = await openConnected(env, null, {
    answers: { get_hotkeys: [binding('Shift+T', 'bound Shift+T'), binding('B', 'bound B')] },
  });
  await setSymbol(screen, 'AAPL');

  // A binding wins over the application key of the same letter.
  await screen.press('b');
  assert.equal(await screen.text('#ob-status'), 'Unknown action: bound B');
  assert.equal(await screen.hasClass('#ob-buy', 'active'), true);

  // In a field: application keys and bindings do nothing, the key is typed.
  await screen.page.focus('#ob-symbol');
  await screen.press('t');
  await screen.press('?');
  await screen.press('b');
  assert.equal(await screen.value('#ob-symbol'), 'AAPLt?b');
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), null);
  assert.equal(await screen.text('#ob-status'), 'Unknown action: bound B');

  // Ctrl+w closes the window even from a field.
  await screen.press('Control+KeyW');
  assert.equal(screen.calls('close_window').length, 1);

  // Escape opens the dialog from a field; while it is open, t does nothing.
  await screen.press('Escape');
  assert.equal(await screen.isHidden('#config-modal'), false);
  await screen.page.evaluate(() => document.activeElement.blur());
  await screen.press('t');
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), null);
  await screen.press('Control+KeyW');
  assert.equal(screen.calls('close_window').length, 2);
  await screen.press('Escape');
  assert.equal(await screen.isHidden('#config-modal'), true);

  // Application keys compare the character exactly: Shift+T is bound, plain t cycles the theme.
  await screen.press('Shift+KeyT');
  assert.equal(await screen.text('#ob-status'), 'Unknown action: bound Shift+T');
  await screen.press('t');
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), 'terminal');
  await screen.close();
});

test('application keys that need a connection do nothing while disconnected', async () => {
  const screen = await openScreen(env);
  await screen.dismissSplash();
  for (const key of ['b', 's', 'l', 'r']) await screen.press(key);
  assert.deepEqual(screen.commands().filter((c) => !['get_version', 'get_hotkeys', 'get_arming', 'get_config', 'get_state'].includes(c)), []);
  assert.equal(await screen.isHidden('#locate-pane'), true);
  assert.equal(await screen.hasClass('#ob-buy', 'active'), true);
  await screen.close();
});

test('b and s choose the side, price at the far side of the spread and focus the symbol', async (t) => {
  const screen = await openConnected(env, snapshot({
    prices: {
      AAPL: quote('AAPL', 10.1, 10.2, 10.15),
      ZERO: quote('ZERO', 0, 0, 7.5),
      NONE: quote('NONE', null, null, null),
    },
  }));
  const cases = [
    { symbol: 'aapl', key: 'b', side: 'BUY', price: '10.20' },
    { symbol: 'aapl', key: 's', side: 'SELL', price: '10.10' },
    { symbol: 'ZERO', key: 'b', side: 'BUY', price: '7.50' },
    { symbol: 'NONE', key: 's', side: 'SELL', price: '1.23' }, // left alone
    { symbol: 'MISSING', key: 'b', side: 'BUY', price: '1.23' },
  ];
  for (const c of cases) {
    await t.test(`${c.key} on ${c.symbol}`, async () => {
      await screen.page.fill('#ob-price', '1.23');
      await setSymbol(screen, c.symbol);
      await screen.press(c.key);
      assert.equal(await screen.hasClass('#ob-buy', 'active'), c.side === 'BUY');
      assert.equal(await screen.hasClass('#ob-sell', 'active'), c.side === 'SELL');
      assert.equal(await screen.value('#ob-price'), c.price);
      assert.equal(await screen.page.evaluate(() => document.activeElement.id), 'ob-symbol');
      assert.equal(await screen.value('#ob-symbol'), c.symbol, 'the key is not typed into the field');
      await screen.page.evaluate(() => document.activeElement.blur());
    });
  }
  await screen.close();
});

const TRADING_SNAPSHOT = snapshot({
  metrics: metrics({ stockBuyingPower: 10000 }),
  positions: [position('AAPL', 100), position('SHRT', -30)],
  prices: {
    AAPL: quote('AAPL', 10.004, 10.006, 10.0),
    ZB: quote('ZB', 0, 10.5, 10.0),
    BP: quote('BP', 32.9, 33.0, 32.95),
    LASTONLY: quote('LASTONLY', null, 0, 40),
    PRICEY: quote('PRICEY', 19000, 20000, 19500),
    SHRT: quote('SHRT', 5.0, 5.2, 5.1),
    NULLS: quote('NULLS', null, null, null, { delayed: true }),
  },
});

const HOTKEYS = [
  binding('Alt+A', 'limit_buy'),
  binding('Alt+B', 'limit_sell'),
  binding('Alt+C', 'limit_buy', null, 0.02),
  binding('Alt+D', 'limit_buy', 200),
  binding('Alt+E', 'market_buy'),
  binding('Alt+F', 'market_sell', 7),
  binding('Alt+G', 'close_position'),
  binding('Alt+H', 'close_half', null, 0.05),
  binding('Alt+I', 'fill_half_bp'),
  binding('Alt+J', 'fill_full_bp'),
  binding('Alt+K', 'moon'),
];

test('hotkey actions send what they should and report it', async (t) => {
  const screen = await openConnected(env, TRADING_SNAPSHOT, { answers: { get_hotkeys: HOTKEYS } });
  const order = (side, orderType, quantity, price, symbol = 'AAPL') => ({
    command: 'place_order', args: { symbol, side, orderType, quantity, price, tif: 'DAY' },
  });
  const close = (symbol, fraction, price) => ({ command: 'close_symbol_position', args: { symbol, fraction, price } });
  const cases = [
    { name: 'limit buy rounds 10.004 down', key: 'Alt+KeyA', qty: '3', call: order('BUY', 'LIMIT', 3, 10), status: 'Sent BUY 3 AAPL @ 10.00' },
    { name: 'limit sell rounds 10.006 up', key: 'Alt+KeyB', qty: '3', call: order('SELL', 'LIMIT', 3, 10.01), status: 'Sent SELL 3 AAPL @ 10.01' },
    { name: 'zero bid prices from last plus offset', symbol: 'zb', key: 'Alt+KeyC', qty: '1', call: order('BUY', 'LIMIT', 1, 10.02, 'ZB'), status: 'Sent BUY 1 ZB @ 10.02' },
    { name: 'binding quantity wins over the field', key: 'Alt+KeyD', qty: '5', call: order('BUY', 'LIMIT', 200, 10), status: 'Sent BUY 200 AAPL @ 10.00' },
    { name: 'fractional field quantity', key: 'Alt+KeyA', qty: '2.5', call: order('BUY', 'LIMIT', 2.5, 10), status: 'Sent BUY 2.5 AAPL @ 10.00' },
    { name: 'no quantity anywhere', key: 'Alt+KeyA', qty: '', call: null, status: 'No quantity' },
    { name: 'no quote for a limit order', symbol: 'nodata', key: 'Alt+KeyB', qty: '1', call: null, status: 'No price data' },
    { name: 'a quote without prices for a limit order', symbol: 'nulls', key: 'Alt+KeyA', qty: '1', call: null, status: 'No price data' },
    { name: 'market buy', key: 'Alt+KeyE', qty: '5', call: order('BUY', 'MARKET', 5, null), status: 'Sent BUY 5 AAPL' },
    { name: 'market sell with binding quantity', key: 'Alt+KeyF', qty: '', call: order('SELL', 'MARKET', 7, null), status: 'Sent SELL 7 AAPL' },
    { name: 'close long sells from the ask', key: 'Alt+KeyG', call: close('AAPL', 1, 10.01), status: 'Close sent AAPL @ 10.01' },
    { name: 'close half of a short buys from the bid up', symbol: 'shrt', key: 'Alt+KeyH', call: close('SHRT', 0.5, 5.05), status: 'Close sent SHRT (half) @ 5.05' },
    { name: 'close without a quote goes without price', symbol: 'nodata', key: 'Alt+KeyG', call: close('NODATA', 1, null), status: 'Close sent NODATA' },
    { name: 'half buying power', symbol: 'bp', key: 'Alt+KeyI', qty: '1', call: null, status: '50% BP = 151 shares @ $33.00', qtyAfter: '151' },
    { name: 'full buying power from last when the ask is zero', symbol: 'lastonly', key: 'Alt+KeyJ', qty: '1', call: null, status: '100% BP = 250 shares @ $40.00', qtyAfter: '250' },
    { name: 'buying power too small for one share', symbol: 'pricey', key: 'Alt+KeyI', qty: '9', call: null, status: 'Qty too small', qtyAfter: '9' },
    { name: 'buying power without a quote', symbol: 'nodata', key: 'Alt+KeyJ', qty: '9', call: null, status: 'No price data', qtyAfter: '9' },
    { name: 'unknown action', key: 'Alt+KeyK', call: null, status: 'Unknown action: moon' },
    { name: 'empty symbol', symbol: '  ', key: 'Alt+KeyA', qty: '1', call: null, status: 'Enter symbol first' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.qty !== undefined) await screen.page.fill('#ob-qty', c.qty);
      await setSymbol(screen, c.symbol ?? 'aapl');
      const before = screen.log.length;
      await screen.press(c.key);
      const sent = screen.log.slice(before).filter((x) => x.command !== 'search_symbol');
      assert.deepEqual(orderCallsAsSent(sent), c.call ? [c.call] : []);
      assert.equal(await screen.text('#ob-status'), c.status);
      if (c.qtyAfter) assert.equal(await screen.value('#ob-qty'), c.qtyAfter);
    });
  }
  await screen.close();
});

test('hotkey progress and failure messages', async () => {
  const screen = await openConnected(env, TRADING_SNAPSHOT, { answers: { get_hotkeys: HOTKEYS } });
  await screen.page.fill('#ob-qty', '4');
  await setSymbol(screen, 'AAPL');
  const cases = [
    { key: 'Alt+KeyB', command: 'place_order', during: 'Selling 4 AAPL @ 10.01...' },
    { key: 'Alt+KeyE', command: 'place_order', during: 'Buying 4 AAPL...' },
    { key: 'Alt+KeyH', command: 'close_symbol_position', during: 'Closing half AAPL @ 9.96...' },
  ];
  for (const c of cases) {
    const pending = deferred();
    screen.answers[c.command] = () => pending.promise;
    await screen.press(c.key);
    assert.equal(await screen.text('#ob-status'), c.during);
    pending.resolve(fail('rejected by broker'));
    await screen.settle();
    assert.equal(await screen.text('#ob-status'), 'Error: rejected by broker');
    // The line may cut a long refusal; the whole text stays one hover away.
    assert.equal(await screen.page.getAttribute('#ob-status', 'title'), 'Error: rejected by broker');
  }
  await screen.close();
});

test('hotkeys need a connection and a buying power figure', async () => {
  // The order bar keeps its symbol across a lost connection.
  const screen = await openConnected(env, snapshot({ prices: { AAPL: quote('AAPL', 1, 2, 1.5) } }),
    { answers: { get_hotkeys: HOTKEYS } });
  await screen.page.fill('#ob-qty', '1');
  await setSymbol(screen, 'AAPL');
  await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
  await screen.press('Alt+KeyA');
  assert.equal(await screen.text('#ob-status'), 'Not connected');
  assert.equal(screen.calls('place_order').length, 0);

  await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
  await screen.press('Alt+KeyI');
  assert.equal(await screen.text('#ob-status'), 'No buying power data');
  await screen.close();
});

test('hotkeys-updated reloads the bindings', async () => {
  const screen = await openConnected(env, TRADING_SNAPSHOT, { answers: { get_hotkeys: [binding('Alt+K', 'first')] } });
  await setSymbol(screen, 'AAPL');
  screen.answers.get_hotkeys = [binding('Alt+K', 'second'), binding('Alt+K', 'third')];
  await screen.emit('hotkeys-updated', null);
  await screen.press('Alt+KeyK');
  assert.equal(await screen.text('#ob-status'), 'Unknown action: third');
  screen.answers.get_hotkeys = fail('nope');
  screen.allowConsoleError(/^Failed to load hotkeys: nope$/);
  await screen.emit('hotkeys-updated', null);
  await screen.press('Alt+KeyK');
  assert.equal(await screen.text('#ob-status'), 'Unknown action: third', 'a failed reload keeps the map');
  await screen.close();
});

test('manual order: validation, payload, SEND held while in flight', async (t) => {
  const screen = await openConnected(env, null);
  const cases = [
    { name: 'no symbol', symbol: ' ', qty: '1', price: '10', status: 'Enter symbol' },
    { name: 'no quantity', symbol: 'aapl', qty: '', price: '10', status: 'Enter quantity' },
    { name: 'zero quantity', symbol: 'aapl', qty: '0', price: '10', status: 'Enter quantity' },
    { name: 'no limit price', symbol: 'aapl', qty: '1', price: '', status: 'Enter price' },
    { name: 'negative limit price', symbol: 'aapl', qty: '1', price: '-1', status: 'Enter price' },
    {
      name: 'limit sell', symbol: ' aapl ', qty: '2.5', price: '10.5', side: '#ob-sell', tif: 'GTC',
      status: 'Sent SELL 2.5 AAPL @ 10.50',
      args: { symbol: 'AAPL', side: 'SELL', orderType: 'LIMIT', quantity: 2.5, price: 10.5, tif: 'GTC' },
    },
    {
      name: 'market buy ignores the empty price', symbol: 'msft', qty: '3', price: '', side: '#ob-buy', type: 'MARKET',
      status: 'Sent BUY 3 MSFT',
      args: { symbol: 'MSFT', side: 'BUY', orderType: 'MARKET', quantity: 3, price: null, tif: 'DAY' },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await screen.page.selectOption('#ob-type', c.type ?? 'LIMIT');
      await screen.page.selectOption('#ob-tif', c.tif ?? 'DAY');
      if (c.side) await screen.click(c.side);
      await screen.page.fill('#ob-symbol', c.symbol);
      await screen.page.fill('#ob-qty', c.qty);
      if (!c.type) await screen.page.fill('#ob-price', c.price);
      const before = screen.calls('place_order').length;
      await screen.click('#ob-send');
      assert.equal(await screen.text('#ob-status'), c.status);
      assert.deepEqual(screen.calls('place_order').slice(before).map(withoutKeyTime), c.args ? [c.args] : []);
    });
  }

  await t.test('in flight and failing', async () => {
    const pending = deferred();
    screen.answers.place_order = () => pending.promise;
    await screen.page.selectOption('#ob-type', 'LIMIT');
    await screen.page.fill('#ob-price', '1');
    await screen.click('#ob-send');
    assert.equal(await screen.text('#ob-status'), 'Sending...');
    assert.equal(await screen.page.locator('#ob-send').isDisabled(), true);
    pending.resolve(fail('Insufficient buying power'));
    await screen.settle();
    assert.equal(await screen.text('#ob-status'), 'Error: Insufficient buying power');
    assert.equal(await screen.page.locator('#ob-send').isDisabled(), false);
  });
  await screen.close();
});

test('order type switches the price field and the side buttons toggle', async () => {
  const screen = await openConnected(env, null);
  const priceLook = () => screen.page.$eval('#ob-price', (el) => [el.disabled, getComputedStyle(el).opacity]);
  assert.deepEqual(await priceLook(), [false, '1']);
  await screen.page.selectOption('#ob-type', 'MARKET');
  assert.deepEqual(await priceLook(), [true, '0.4']);
  await screen.page.selectOption('#ob-type', 'LIMIT');
  assert.deepEqual(await priceLook(), [false, '1']);

  await screen.click('#ob-sell');
  assert.deepEqual([await screen.hasClass('#ob-buy', 'active'), await screen.hasClass('#ob-sell', 'active')], [false, true]);
  await screen.click('#ob-buy');
  assert.deepEqual([await screen.hasClass('#ob-buy', 'active'), await screen.hasClass('#ob-sell', 'active')], [true, false]);
  await screen.close();
});

test('symbol lookup waits 350 ms after the last edit; Enter looks up at once', async () => {
  const screen = await openConnected(env, null, {
    answers: { search_symbol: (args) => ({ symbol: args.query.toUpperCase(), description: 'Apple Inc.' }) },
  });
  await screen.page.focus('#ob-symbol');
  await screen.page.keyboard.type('aa');
  await screen.tick(200);
  await screen.page.keyboard.type('pl');
  await screen.tick(349);
  assert.deepEqual(screen.calls('search_symbol'), []);
  await screen.tick(1);
  assert.deepEqual(screen.calls('search_symbol'), [{ query: 'aapl' }]);
  assert.equal(await screen.text('#ob-symbol-name'), 'Apple Inc.');
  assert.deepEqual(screen.calls('subscribe_quotes'), [{ symbols: ['AAPL'] }]);

  // Enter: immediate, and the pending timer does not repeat it.
  await screen.page.keyboard.type(' ');
  await screen.press('Enter');
  assert.deepEqual(screen.calls('search_symbol').slice(1), [{ query: 'aapl' }]);
  await screen.tick(1000);
  assert.equal(screen.calls('search_symbol').length, 2);

  // Clearing the field clears the name and looks nothing up.
  await screen.page.fill('#ob-symbol', '');
  await screen.tick(1000);
  assert.equal(await screen.text('#ob-symbol-name'), '');
  assert.equal(screen.calls('search_symbol').length, 2);
  await screen.close();
});

test('lookup results fill the name line, the borrow badge and the quote line', async (t) => {
  const screen = await openConnected(env, snapshot({ prices: { AAPL: quote('AAPL', 10, 10.05, 10.02) } }));
  const cases = [
    { name: 'easy to borrow', answer: { symbol: 'AAPL', description: 'Apple Inc.', borrow_status: 'ETB' },
      line: 'Apple Inc.', badge: 'ETB', cls: 'etb', quote: '10.00 / 10.05Last: 10.02' },
    { name: 'hard to borrow, no description', answer: { symbol: 'AAPL', description: '', borrow_status: 'HTB' },
      line: 'AAPL', badge: 'HTB', cls: 'htb', quote: '10.00 / 10.05Last: 10.02' },
    { name: 'no symbol in the answer uses the query', answer: { symbol: '', description: '' },
      line: 'XYZ', badge: '', cls: null, quote: '' },
    { name: 'no result', answer: null, line: '', badge: '', cls: null, quote: '' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      screen.answers.search_symbol = c.answer;
      await screen.page.fill('#ob-symbol', c.answer === null || c.answer.symbol ? 'aapl' : 'xyz');
      await screen.press('Enter');
      assert.equal(await screen.text('#ob-symbol-name'), c.line);
      assert.equal(await screen.text('#ob-borrow'), c.badge);
      assert.equal(await screen.hasClass('#ob-borrow', 'etb'), c.cls === 'etb');
      assert.equal(await screen.hasClass('#ob-borrow', 'htb'), c.cls === 'htb');
      if (c.answer) assert.equal(await screen.text('#ob-quote'), c.quote);
    });
  }
  await t.test('failed lookup empties only the name line', async () => {
    // Enter leaves the field; each lookup starts in it again.
    screen.answers.search_symbol = { symbol: 'AAPL', description: 'Apple', borrow_status: 'ETB' };
    await screen.page.focus('#ob-symbol');
    await screen.press('Enter');
    screen.answers.search_symbol = fail('Not connected');
    await screen.page.focus('#ob-symbol');
    await screen.press('Enter');
    assert.equal(await screen.text('#ob-symbol-name'), '');
    assert.equal(await screen.text('#ob-borrow'), 'ETB');
  });
  await screen.close();
});

test('quote line shows what is present, zero included', async (t) => {
  const screen = await openConnected(env, null);
  await setSymbol(screen, 'q');
  const cases = [
    { q: quote('Q', 1.5, 1.6, 1.55), text: '1.50 / 1.60Last: 1.55' },
    { q: quote('Q', 0, null, null), text: '0.00' },
    { q: quote('Q', null, 2, null), text: '2.00' },
    { q: quote('Q', null, null, 3), text: 'Last: 3.00' },
    { q: quote('Q', null, null, null), text: '' },
  ];
  for (const c of cases) {
    await t.test(c.text || 'empty', async () => {
      await screen.emit('state-update', { state: snapshot({ prices: { Q: c.q } }) });
      assert.equal(await screen.text('#ob-quote'), c.text);
    });
  }
  await screen.close();
});

test('quotes merge across snapshots and instruments drive the borrow badge', async () => {
  let verdict = null; // the native lookup's borrow status
  const screen = await openConnected(env, snapshot({ prices: { AAPL: quote('AAPL', 1, 2, 1.5) } }), {
    answers: { search_symbol: () => ({ symbol: 'AAPL', description: 'Apple Inc.', borrow_status: verdict }) },
  });
  await setSymbol(screen, 'aapl');
  await screen.emit('state-update', { state: snapshot({ prices: { MSFT: quote('MSFT', 5, 6, 5.5) } }) });
  assert.equal(await screen.text('#ob-quote'), '1.00 / 2.00Last: 1.50', 'AAPL kept its last quote');

  // A new instrument asks the native lookup again: the badge is its
  // verdict, never the page's own reading of the fields.
  const cases = [
    { fields: { VELOCITY_EASY_TO_BORROW: 'true' }, verdict: 'ETB' },
    { fields: { VELOCITY_EASY_TO_BORROW: 'true' }, verdict: 'HTB' },
    { fields: {}, verdict: 'HTB' },
  ];
  for (const c of cases) {
    verdict = c.verdict;
    const asked = screen.calls('search_symbol').length;
    await screen.emit('state-update', { state: snapshot({ instruments: [instrument('AAPL', { additionalFields: c.fields })] }) });
    assert.deepEqual(screen.calls('search_symbol').slice(asked), [{ query: 'aapl' }]);
    assert.equal(await screen.text('#ob-borrow'), c.verdict);
    assert.equal(await screen.hasClass('#ob-borrow', c.verdict.toLowerCase()), true);
  }
  // An instrument without additional fields leaves the badge as it is.
  const asked = screen.calls('search_symbol').length;
  await screen.emit('state-update', { state: snapshot({ instruments: [instrument('AAPL')] }) });
  assert.equal(screen.calls('search_symbol').length, asked);
  assert.equal(await screen.text('#ob-borrow'), 'HTB');
  await screen.close();
});

test('splash: rows, 50 ms guard, key dismissal, 4 s timer, ? reopens it until a key', async () => {
  const screen = await openScreen(env, {
    answers: { get_hotkeys: [binding('Shift+!', 'limit_buy', 1), binding('Alt+1', 'limit_sell', 0, 0.05), binding('F9', 'warp_drive')] },
  });
  assert.deepEqual(await screen.texts('#splash-app-keys .splash-col-title'), ['App']);
  assert.deepEqual(await screen.page.$$eval('#splash-app-keys .splash-row', (rs) => rs.map((r) => [r.children[0].textContent, r.children[1].textContent])), [
    ['Esc', 'Config'], ['Ctrl+w', 'Close window'], ['c', 'Connect'], ['d', 'Disconnect'], ['b', 'Buy mode'],
    ['s', 'Sell mode'], ['Enter', 'Look up symbol / request locate'], ['l', 'Locate pane'],
    ['a', 'Arm / disarm trading hotkeys'], ['r', 'Refresh'],
    ['m', 'Latency panel'], ['g', 'Chart panel'], ['t', 'Cycle theme'], ['?', 'This screen'],
  ]);
  assert.deepEqual(await screen.page.$$eval('#splash-trade-keys .splash-row', (rs) => rs.map((r) => [r.children[0].textContent, r.children[1].textContent])), [
    ['Shift+!', 'Limit Buy (1)'], ['Alt+1', 'Limit Sell'], ['F9', 'warp_drive'],
  ]);

  // Within 50 ms a key is ignored altogether.
  await screen.tick(49);
  await screen.press('t');
  assert.equal(await screen.splashOpen(), true);
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), null);

  // The first key after that closes it and does nothing else.
  await screen.tick(1);
  await screen.press('t');
  assert.equal(await screen.hasClass('#hotkey-splash', 'fade-out'), true);
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), null);
  await screen.tick(299);
  assert.equal(await screen.isHidden('#hotkey-splash'), false);
  await screen.tick(1);
  assert.equal(await screen.isHidden('#hotkey-splash'), true);

  // ? shows it again and it stays until a key; the next key is handled normally.
  await screen.press('?');
  assert.equal(await screen.splashOpen(), true);
  await screen.tick(60000);
  assert.equal(await screen.splashOpen(), true);
  await screen.press('Shift');
  assert.equal(await screen.splashOpen(), false);
  await screen.tick(300);
  await screen.press('t');
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), 'terminal');
  await screen.close();
});

test('splash with no bindings says so', async () => {
  const screen = await openScreen(env, { answers: { get_hotkeys: [] } });
  assert.deepEqual(await screen.texts('#splash-trade-keys .splash-row'), ['No hotkeys configured']);
  await screen.close();
});

// A held key repeats its keydown; only the first of them may trade.
test('a held key sends one order: hotkeys and Enter on SEND ignore repeated keydowns', async (t) => {
  const screen = await openConnected(env, TRADING_SNAPSHOT, { answers: { get_hotkeys: HOTKEYS } });
  await screen.page.fill('#ob-qty', '2');
  await setSymbol(screen, 'AAPL');
  const hold = async (key, repeats) => {
    for (let i = 0; i <= repeats; i += 1) {
      await screen.page.keyboard.down(key);
      await screen.settle();
    }
    await screen.page.keyboard.up(key);
    await screen.settle();
  };

  await t.test('a market hotkey held down', async () => {
    const before = screen.calls('place_order').length;
    await screen.page.keyboard.down('Alt');
    await hold('KeyE', 4);
    await screen.page.keyboard.up('Alt');
    assert.equal(screen.calls('place_order').length - before, 1);
    assert.equal(await screen.text('#ob-status'), 'Sent BUY 2 AAPL');
  });

  await t.test('Enter held on the focused SEND button', async () => {
    await screen.page.selectOption('#ob-type', 'MARKET');
    await screen.page.focus('#ob-send');
    const before = screen.calls('place_order').length;
    await hold('Enter', 4);
    assert.equal(screen.calls('place_order').length - before, 1);
    assert.equal(await screen.text('#ob-status'), 'Sent BUY 2 AAPL');
  });

  await t.test('separate presses still send one order each', async () => {
    const before = screen.calls('place_order').length;
    await screen.press('Alt+KeyE');
    await screen.press('Alt+KeyE');
    assert.equal(screen.calls('place_order').length - before, 2);
  });
  await screen.close();
});

// Only the answer for the text the field still holds may touch the order bar.
test('a slow lookup answer for an earlier text is ignored', async () => {
  const slow = deferred();
  const screen = await openConnected(env, null, {
    answers: {
      search_symbol: (args) => (args.query === 'aa' ? slow.promise
        : { symbol: 'AAPL', description: 'Apple Inc.', borrow_status: 'ETB' }),
    },
  });
  await screen.page.fill('#ob-symbol', 'aa');
  await screen.press('Enter');
  await screen.page.fill('#ob-symbol', 'aapl');
  await screen.press('Enter');
  assert.equal(await screen.text('#ob-symbol-name'), 'Apple Inc.');

  slow.resolve({ symbol: 'AA', description: 'Alcoa Corp.', borrow_status: 'HTB' });
  await screen.settle();
  assert.equal(await screen.text('#ob-symbol-name'), 'Apple Inc.');
  assert.equal(await screen.text('#ob-borrow'), 'ETB');
  assert.deepEqual(screen.calls('subscribe_quotes'), [{ symbols: ['AAPL'] }]);

  // The same holds for an answer of nothing and for a failure.
  for (const late of [null, fail('timeout')]) {
    const pending = deferred();
    screen.answers.search_symbol = () => pending.promise;
    await screen.page.fill('#ob-symbol', 'msf');
    await screen.press('Enter');
    await screen.page.fill('#ob-symbol', 'aapl');
    screen.answers.search_symbol = { symbol: 'AAPL', description: 'Apple Inc.', borrow_status: 'ETB' };
    await screen.press('Enter');
    pending.resolve(late);
    await screen.settle();
    assert.equal(await screen.text('#ob-symbol-name'), 'Apple Inc.');
    assert.equal(await screen.text('#ob-borrow'), 'ETB');
  }
  await screen.close();
});
