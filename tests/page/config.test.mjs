// The configuration dialog and the colour themes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openScreen, openConnected, fail, waitFor, EMPTY_CONFIG } from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const FIELDS = ['#cfg-url', '#cfg-user', '#cfg-pass', '#cfg-gateway', '#cfg-client-id', '#cfg-account'];

async function fieldValues(screen) {
  const values = {};
  for (const f of FIELDS) values[f] = await screen.value(f);
  values.live = await screen.page.isChecked('#cfg-allow-live');
  values.broker = await screen.value('#cfg-broker');
  return values;
}

async function openDialog(screen) {
  const before = screen.calls('get_config').length;
  await screen.press('Escape');
  await screen.waitForCall('get_config', before + 1);
}

test('opening with no configuration: dxTrade, only the stored credentials, focus in the address', async () => {
  const screen = await openScreen(env, {
    answers: { get_config: { ...EMPTY_CONFIG, username: 'trader', password: ' s3cret ' } },
  });
  await screen.dismissSplash();
  await openDialog(screen);
  assert.equal(await screen.page.$eval('#config-modal', (el) => getComputedStyle(el).display), 'flex');
  assert.deepEqual(await fieldValues(screen), {
    '#cfg-url': '', '#cfg-user': 'trader', '#cfg-pass': ' s3cret ', '#cfg-gateway': '',
    '#cfg-client-id': '', '#cfg-account': '', live: false, broker: 'dxtrade',
  });
  assert.equal(await screen.isHidden('#cfg-dxtrade-fields'), false);
  assert.equal(await screen.isHidden('#cfg-ibkr-fields'), true);
  assert.equal(await screen.page.getAttribute('#cfg-pass', 'type'), 'password');
  assert.equal(await screen.page.evaluate(() => document.activeElement.id), 'cfg-url');
  await screen.close();
});

test('opening fills every field from the configuration and shows the broker group', async () => {
  const screen = await openScreen(env);
  await screen.dismissSplash();
  screen.answers.get_config = {
    broker_type: 'ibkr', base_url: 'https://dx.example', username: 'u', password: 'p',
    gateway_address: '127.0.0.1:4002', client_id: 2001, account_id: 'ACC-9', allow_live: true, theme: null,
  };
  await openDialog(screen);
  assert.deepEqual(await fieldValues(screen), {
    '#cfg-url': 'https://dx.example', '#cfg-user': 'u', '#cfg-pass': 'p', '#cfg-gateway': '127.0.0.1:4002',
    '#cfg-client-id': '2001', '#cfg-account': 'ACC-9', live: true, broker: 'ibkr',
  });
  assert.equal(await screen.isHidden('#cfg-dxtrade-fields'), true);
  assert.equal(await screen.isHidden('#cfg-ibkr-fields'), false);
  await screen.close();
});

test('a failed load is logged and the fields keep their values', async () => {
  const screen = await openScreen(env);
  await screen.dismissSplash();
  await openDialog(screen);
  await screen.page.fill('#cfg-url', 'https://kept.example');
  await screen.press('Escape');
  screen.answers.get_config = fail('locked');
  screen.allowConsoleError(/^Failed to load config: locked$/);
  await openDialog(screen);
  assert.equal(await screen.value('#cfg-url'), 'https://kept.example');
  assert.equal(await screen.isHidden('#config-modal'), false);
  assert.deepEqual(screen.errors, ['Failed to load config: locked']);
  await screen.close();
});

test('switching the broker swaps the field groups and keeps hidden values', async () => {
  const screen = await openScreen(env);
  await screen.dismissSplash();
  await openDialog(screen);
  await screen.page.fill('#cfg-user', 'keepme');
  await screen.page.selectOption('#cfg-broker', 'ibkr');
  assert.equal(await screen.isHidden('#cfg-dxtrade-fields'), true);
  assert.equal(await screen.isHidden('#cfg-ibkr-fields'), false);
  await screen.page.selectOption('#cfg-broker', 'dxtrade');
  assert.equal(await screen.isHidden('#cfg-dxtrade-fields'), false);
  assert.equal(await screen.value('#cfg-user'), 'keepme');
  await screen.close();
});

// The Risk group's fields left empty: every limit off.
const NO_LIMITS = { max_order_shares: null, max_order_notional: null, price_band_percent: null, max_daily_loss: null };

test('saving sends every key, trimmed except the password', async (t) => {
  const screen = await openScreen(env);
  await screen.dismissSplash();
  const cases = [
    {
      name: 'interactive brokers with a fractional client id',
      fill: { '#cfg-url': ' https://dx.example ', '#cfg-user': ' bob ', '#cfg-pass': ' pw ', '#cfg-account': ' A1 ',
        '#cfg-gateway': ' 10.0.0.5:4002 ', '#cfg-client-id': '2001.7' },
      broker: 'ibkr', live: true,
      want: { broker_type: 'ibkr', base_url: 'https://dx.example', username: 'bob', password: ' pw ',
        gateway_address: '10.0.0.5:4002', client_id: 2001, account_id: 'A1', allow_live: true, risk: NO_LIMITS },
    },
    {
      name: 'dxtrade with an empty client id',
      fill: { '#cfg-url': 'https://dx.example', '#cfg-user': '', '#cfg-pass': '', '#cfg-account': '',
        '#cfg-gateway': '', '#cfg-client-id': '' },
      broker: 'dxtrade', live: false,
      want: { broker_type: 'dxtrade', base_url: 'https://dx.example', username: '', password: '',
        gateway_address: '', client_id: null, account_id: '', allow_live: false, risk: NO_LIMITS },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await openDialog(screen);
      // Each group can only be typed into while it is shown.
      for (const [sel, v] of Object.entries(c.fill)) {
        const group = ['#cfg-gateway', '#cfg-client-id'].includes(sel) ? 'ibkr' : 'dxtrade';
        await screen.page.selectOption('#cfg-broker', group);
        await screen.page.fill(sel, v);
      }
      await screen.page.selectOption('#cfg-broker', c.broker);
      await screen.page.setChecked('#cfg-allow-live', c.live);
      const before = screen.calls('save_config').length;
      await screen.click('#cfg-save');
      assert.deepEqual(screen.calls('save_config').slice(before), [{ config: c.want }]);
      assert.equal(await screen.text('#status-text'), 'Config saved');
      assert.equal(await screen.isHidden('#config-modal'), true);
    });
  }

  await t.test('Enter in a field saves too; a failure keeps the dialog open', async () => {
    await openDialog(screen);
    screen.answers.save_config = fail('Failed to save config: config error: Failed to create config directory /x: denied');
    await screen.page.focus('#cfg-account');
    await screen.press('Enter');
    assert.equal(await screen.text('#status-text'),
      'Save failed: Failed to save config: config error: Failed to create config directory /x: denied');
    assert.equal(await screen.isHidden('#config-modal'), false);
  });
  await screen.close();
});

test('a file that did not load: the status line says why, and the save says where the old file went', async () => {
  // The reader quotes the user's text back; it must show as text.
  const why = 'Failed to parse /home/u/.config/orvane/config.toml: unclosed <b>table</b> at line 2, column 8';
  const screen = await openScreen(env, { answers: { get_config: { ...EMPTY_CONFIG, load_error: why } } });
  await screen.dismissSplash();
  assert.equal(await screen.text('#status-text'), `Config not loaded: ${why}. Press Escape to configure.`);
  assert.equal(await screen.page.$$eval('#status-text b', (nodes) => nodes.length), 0);

  await openDialog(screen);
  await screen.page.fill('#cfg-url', 'https://dx.example');
  screen.answers.save_config = { backup: '/home/u/.config/orvane/config.toml.bak' };
  await screen.click('#cfg-save');
  await waitFor(async () => (await screen.text('#status-text')).startsWith('Config saved'));
  assert.equal(await screen.text('#status-text'),
    'Config saved; the file that did not load was kept as /home/u/.config/orvane/config.toml.bak');
  assert.equal(await screen.isHidden('#config-modal'), true);
  await screen.close();
});

test('settings the program does not know are named on the status line at start-up, as text', async () => {
  const warnings = ['Unknown setting risk.max_order_share: ignored', 'Unknown hotkey action <i>limit_buyy</i>: ignored'];
  const screen = await openScreen(env, { answers: { get_config: { ...EMPTY_CONFIG, load_warnings: warnings } } });
  await screen.dismissSplash();
  assert.equal(await screen.text('#status-text'), warnings.join(' \u00b7 '));
  assert.equal(await screen.page.$$eval('#status-text i', (nodes) => nodes.length), 0);
  await screen.close();
});

test('Cancel and Escape close without saving; the password toggle unmasks', async () => {
  const screen = await openConnected(env, null);
  await openDialog(screen);
  await screen.click('#cfg-pass-toggle');
  assert.equal(await screen.page.getAttribute('#cfg-pass', 'type'), 'text');
  await screen.click('#cfg-pass-toggle');
  assert.equal(await screen.page.getAttribute('#cfg-pass', 'type'), 'password');
  await screen.click('#cfg-cancel');
  assert.equal(await screen.isHidden('#config-modal'), true);
  await openDialog(screen);
  await screen.press('Escape');
  assert.equal(await screen.isHidden('#config-modal'), true);
  assert.equal(screen.calls('save_config').length, 0);
  assert.equal(await screen.text('#status-text'), 'dxTrade');
  await screen.close();
});

const PALETTES = {
  default: ['#0d0d0d', '#161616', '#1c1c1c', '#f0f0f0', '#999', '#2a2a2a', 'rgba(255, 255, 255, 0.04)', '#33ff77', '#ff4455', '#5599ff'],
  terminal: ['#000000', '#0a0a0a', '#0d1a0d', '#00ff41', '#33aa33', '#1a3a1a', 'rgba(0, 255, 65, 0.03)', '#00ff41', '#ff1744', '#00ff41'],
  cyberpunk: ['#0a0014', '#120020', '#1a0030', '#e0e0ff', '#8080bb', '#2a1050', 'rgba(0, 229, 255, 0.03)', '#00e5ff', '#ff4081', '#b388ff'],
  blood: ['#0d0000', '#1a0000', '#200000', '#f0d0d0', '#994444', '#3a1010', 'rgba(255, 23, 68, 0.03)', '#4caf50', '#ff1744', '#ff1744'],
  metal: ['#1a1a1a', '#222222', '#2a2a2a', '#d0d0d0', '#808080', '#3a3a3a', 'rgba(255, 255, 255, 0.03)', '#66bb6a', '#ef5350', '#90a4ae'],
};
const VARIABLES = ['--bg-primary', '--bg-secondary', '--bg-toolbar', '--text-primary', '--text-muted',
  '--border-color', '--row-even', '--positive', '--negative', '--accent'];

function palette(screen) {
  return screen.page.evaluate((vars) => {
    const style = getComputedStyle(document.body);
    return vars.map((v) => style.getPropertyValue(v).trim());
  }, VARIABLES);
}

test('t cycles through the five themes, saves each and names it', async () => {
  const screen = await openConnected(env, null);
  assert.deepEqual(await palette(screen), PALETTES.default);
  const steps = [
    ['terminal', 'Terminal Green'], ['cyberpunk', 'Neon Cyberpunk'], ['blood', 'Blood Red'],
    ['metal', 'Metal'], ['default', 'Default'],
  ];
  for (const [name, label] of steps) {
    await screen.press('t');
    assert.equal(await screen.page.getAttribute('html', 'data-theme'), name === 'default' ? null : name);
    assert.deepEqual(await palette(screen), PALETTES[name], name);
    assert.equal(await screen.text('#ob-status'), `Theme: ${label}`);
  }
  assert.deepEqual(screen.calls('save_theme').map((a) => a.theme),
    ['terminal', 'cyberpunk', 'blood', 'metal', 'default']);
  await screen.close();
});

test('a theme without palette shows the default colours and t moves on to terminal', async () => {
  const screen = await openScreen(env, { answers: { get_config: { ...EMPTY_CONFIG, theme: 'neon' } } });
  await screen.dismissSplash();
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), 'neon');
  assert.deepEqual(await palette(screen), PALETTES.default);
  await screen.press('t');
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), 'terminal');
  await screen.close();
});

test('a saved theme is applied at start-up and a failed save is only logged', async () => {
  const screen = await openScreen(env, {
    answers: { get_config: { ...EMPTY_CONFIG, theme: 'blood' }, save_theme: fail('disk full') },
  });
  await screen.dismissSplash();
  assert.deepEqual(await palette(screen), PALETTES.blood);
  screen.allowConsoleError(/^Failed to save theme: disk full$/);
  await screen.press('t');
  await waitFor(() => screen.errors.length > 0, { message: 'console error' });
  assert.deepEqual(screen.errors, ['Failed to save theme: disk full']);
  assert.equal(await screen.page.getAttribute('html', 'data-theme'), 'metal');
  await screen.close();
});
