// The pre-trade guard as the trader sees it: a refused order's text in the
// order bar, the LOCKED badge of the daily loss lock, the Risk group of the
// configuration dialog and the hotkey preview in the splash.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openScreen, openConnected, fail, deferred, EMPTY_CONFIG } from './harness.mjs';
import { snapshot, metrics, position, quote } from './fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const binding = (key, action, quantity = null, price_offset = null) => ({ key, action, quantity, price_offset });
const SHARES_REFUSAL = 'Blocked: 5,000 shares is above your 1,000-share limit';
const LOCK_REASON = 'day P&L -1,250.00 on ACC-1 reached your 1,000.00 daily loss limit';

async function setSymbol(screen, symbol) {
  await screen.page.fill('#ob-symbol', symbol);
  await screen.page.evaluate(() => document.activeElement.blur());
}

test('a refused order shows the guard\'s text in the order bar', async (t) => {
  const screen = await openConnected(env, snapshot({ prices: { AAPL: quote('AAPL', 10, 10.02, 10.01) } }), {
    answers: {
      get_hotkeys: [binding('Alt+M', 'market_buy', 5000)],
      place_order: fail(SHARES_REFUSAL),
    },
  });
  await t.test('hotkey', async () => {
    await setSymbol(screen, 'aapl');
    await screen.press('Alt+KeyM');
    assert.equal(screen.calls('place_order').length, 1);
    assert.equal(await screen.text('#ob-status'), `Error: ${SHARES_REFUSAL}`);
  });
  await t.test('SEND', async () => {
    await screen.page.fill('#ob-qty', '5000');
    await screen.page.fill('#ob-price', '10');
    await screen.click('#ob-send');
    assert.equal(await screen.text('#ob-status'), `Error: ${SHARES_REFUSAL}`);
    assert.equal(await screen.page.locator('#ob-send').isDisabled(), false);
  });
  await screen.close();
});

test('the LOCKED badge follows the lock the shell reports', async () => {
  let lock = { locked: true, reason: LOCK_REASON, day: '2024-03-01', limit: 1000 };
  const screen = await openConnected(env, null, { answers: { get_risk_status: () => lock } });
  assert.equal(await screen.isHidden('#risk-badge'), true, 'nothing asked before a snapshot');

  // The first snapshot asks, so a lock kept from an earlier run shows at once.
  await screen.emit('state-update', { state: snapshot() });
  assert.equal(screen.calls('get_risk_status').length, 1);
  assert.equal(await screen.isHidden('#risk-badge'), false);
  assert.equal(await screen.text('#risk-badge'), `LOCKED${LOCK_REASON}; until 00:00 New York`);
  assert.equal(await screen.page.getAttribute('#risk-badge', 'title'), LOCK_REASON);

  // Quotes alone ask nothing; a new day P&L does.
  await screen.emit('state-update', { state: snapshot({ prices: { AAPL: quote('AAPL', 1, 2, 1.5) } }) });
  assert.equal(screen.calls('get_risk_status').length, 1);
  await screen.emit('state-update', { state: snapshot({ metrics: metrics({ dayNetPl: -1300 }) }) });
  assert.equal(screen.calls('get_risk_status').length, 2);

  // While locked it asks again each minute: midnight lifts it without new figures.
  lock = { locked: false, reason: null, day: '2024-03-02', limit: 1000 };
  await screen.tick(60000);
  assert.equal(screen.calls('get_risk_status').length, 3);
  assert.equal(await screen.isHidden('#risk-badge'), true);
  await screen.tick(120000);
  assert.equal(screen.calls('get_risk_status').length, 3, 'no more questions once unlocked');

  // The shell's own event engages it; a broker's text is never markup.
  await screen.emit('risk-status', { locked: true, reason: '<b>x</b>', day: '2024-03-02', limit: 1000 });
  assert.equal(await screen.text('#risk-reason'), '<b>x</b>; until 00:00 New York');
  assert.equal(await screen.page.locator('#risk-badge b').count(), 0);
  await screen.emit('risk-status', { locked: false, reason: null, day: '2024-03-02', limit: 1000 });
  assert.equal(await screen.isHidden('#risk-badge'), true);
  await screen.close();
});

test('a pushed lock outlives the answer to a question asked before it', async () => {
  const answer = deferred();
  const screen = await openConnected(env, null, { answers: { get_risk_status: () => answer.promise } });
  await screen.emit('state-update', { state: snapshot({ metrics: metrics({ dayNetPl: -900 }) }) });
  assert.equal(screen.calls('get_risk_status').length, 1);
  // The figures crossed the limit while the question was under way.
  await screen.emit('risk-status', { locked: true, reason: LOCK_REASON, day: '2024-03-01', limit: 1000 });
  assert.equal(await screen.isHidden('#risk-badge'), false);
  answer.resolve({ locked: false, reason: null, day: '2024-03-01', limit: 1000 });
  await screen.settle();
  assert.equal(await screen.isHidden('#risk-badge'), false);
  assert.equal(await screen.page.getAttribute('#risk-badge', 'title'), LOCK_REASON);
  await screen.close();
});

test('the Risk group: filled from the configuration, empty is off, bad values are refused', async (t) => {
  const screen = await openScreen(env, {
    answers: {
      get_config: {
        ...EMPTY_CONFIG,
        risk: { max_order_shares: 1000, max_order_notional: null, price_band_percent: 2.5, max_daily_loss: 750 },
      },
    },
  });
  await screen.dismissSplash();
  await screen.press('Escape');
  await screen.waitForCall('get_config', 2);
  const fields = ['#cfg-max-shares', '#cfg-max-notional', '#cfg-price-band', '#cfg-max-loss'];
  const values = [];
  for (const f of fields) values.push(await screen.value(f));
  assert.deepEqual(values, ['1000', '', '2.5', '750']);

  await t.test('saved as numbers, empty as null', async () => {
    await screen.page.fill('#cfg-max-notional', '25000');
    await screen.page.fill('#cfg-max-loss', '');
    await screen.click('#cfg-save');
    const [args] = screen.calls('save_config');
    assert.deepEqual(args.config.risk,
      { max_order_shares: 1000, max_order_notional: 25000, price_band_percent: 2.5, max_daily_loss: null });
    assert.equal(await screen.isHidden('#config-modal'), true);
  });

  const bad = [
    { field: '#cfg-max-shares', value: '0', error: 'Max order shares must be a positive number' },
    { field: '#cfg-price-band', value: '-1', error: 'Price band % must be a positive number' },
  ];
  for (const c of bad) {
    await t.test(`${c.field} = ${c.value}`, async () => {
      await screen.press('Escape');
      await screen.page.fill(c.field, c.value);
      const saves = screen.calls('save_config').length;
      await screen.click('#cfg-save');
      assert.equal(screen.calls('save_config').length, saves, 'nothing saved');
      assert.equal(await screen.text('#status-text'), `Save failed: ${c.error}`);
      assert.equal(await screen.isHidden('#config-modal'), false);
      await screen.press('Escape');
    });
  }
  await screen.close();
});

test('the splash previews each hotkey\'s order and marks the ones the guard refuses', async () => {
  const hotkeys = [
    binding('Shift+!', 'limit_buy', 100),
    binding('Alt+1', 'limit_sell', 5000, 0.05),
    binding('Alt+M', 'market_buy', 10),
    binding('Shift+C', 'close_half'),
    binding('Alt+2', 'limit_sell', 10, 0.05),
    binding('F8', 'fill_half_bp'),
  ];
  const screen = await openConnected(env, snapshot({
    positions: [position('AAPL', 7)],
    prices: { AAPL: quote('AAPL', 186.11, 186.14, 186.12), NOQ: quote('NOQ', null, null, null) },
  }), {
    answers: {
      get_hotkeys: hotkeys,
      check_order: (args) => (args.quantity > 1000 ? SHARES_REFUSAL : null),
    },
  });
  await setSymbol(screen, 'aapl');
  await screen.press('?');
  const rows = () => screen.page.$$eval('#splash-trade-keys .splash-row', (rs) => rs.map((r) => ({
    key: r.children[0].textContent,
    preview: r.querySelector('.splash-preview')?.textContent ?? null,
    refused: r.classList.contains('refused'),
  })));
  assert.deepEqual(await rows(), [
    { key: 'Shift+!', preview: 'BUY 100 AAPL LIMIT @ 186.11 DAY', refused: false },
    { key: 'Alt+1', preview: `SELL 5000 AAPL LIMIT @ 186.09 DAY \u2014 ${SHARES_REFUSAL}`, refused: true },
    { key: 'Alt+M', preview: 'BUY 10 AAPL MARKET DAY', refused: false },
    { key: 'Shift+C', preview: 'SELL 4 AAPL LIMIT @ 186.14 DAY', refused: false },
    { key: 'Alt+2', preview: 'SELL 10 AAPL LIMIT @ 186.09 DAY', refused: false },
    { key: 'F8', preview: null, refused: false },
  ]);
  // Exactly what the keys would send is what was checked; closes are never checked.
  assert.deepEqual(screen.calls('check_order'), [
    { symbol: 'AAPL', side: 'BUY', orderType: 'LIMIT', quantity: 100, price: 186.11, tif: 'DAY' },
    { symbol: 'AAPL', side: 'SELL', orderType: 'LIMIT', quantity: 5000, price: 186.09, tif: 'DAY' },
    { symbol: 'AAPL', side: 'BUY', orderType: 'MARKET', quantity: 10, price: null, tif: 'DAY' },
    { symbol: 'AAPL', side: 'SELL', orderType: 'LIMIT', quantity: 10, price: 186.09, tif: 'DAY' },
  ]);
  assert.equal(screen.calls('place_order').length, 0, 'a preview sends nothing');

  // A symbol without a quote: the limit keys say why they would send nothing.
  // The splash "?" opened stays until a key closes it.
  await screen.tick(50);
  await screen.press('Shift');
  await screen.tick(300);
  await setSymbol(screen, 'noq');
  await screen.press('?');
  const noq = await rows();
  assert.equal(noq[0].preview, 'no price data');
  assert.equal(noq[3].preview, 'no NOQ position');
  await screen.close();
});
