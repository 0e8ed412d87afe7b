// Saves pictures of the connected screen with sample data in every theme (and
// of the splash and the dialog) to build/artifacts/page/ (or the page/ folder
// of $ORVANE_ARTIFACTS), for a look by eye.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { startEnv, openScreen, openConnected, REPO_ROOT, DEFAULT_HOTKEYS, EMPTY_CONFIG } from './harness.mjs';
import { sampleSession } from './fixtures.mjs';

// scripts/test.sh names the artifact directory of the build under test.
const OUT = path.join(process.env.ORVANE_ARTIFACTS || path.join(REPO_ROOT, 'build/artifacts'), 'page');
const VIEWPORT = { width: 1280, height: 800 };

let env;
before(async () => {
  env = await startEnv();
  await fs.mkdir(OUT, { recursive: true });
});
after(async () => { await env.close(); });

async function saved(file) {
  const stat = await fs.stat(file);
  assert.ok(stat.size > 10000, `${file} looks empty`);
}

test('connected screen in each theme', async () => {
  const screen = await openConnected(env, sampleSession(), {
    viewport: VIEWPORT,
    answers: { search_symbol: { symbol: 'AAPL', description: 'Apple Inc.', borrow_status: 'ETB' } },
  });
  await screen.page.fill('#ob-symbol', 'AAPL');
  await screen.press('Enter');
  await screen.page.evaluate(() => document.activeElement.blur());
  await screen.emit('short-locate-destinations', ['CMEG_SHORT_LOCATE', 'LOCATE_DEST_2']);
  const now = await screen.page.evaluate(() => Date.now());
  await screen.emit('short-locate-update', {
    id: 'L1', symbol: 'GME', requestedQuantity: 1500, destination: 'CMEG_SHORT_LOCATE', status: 'ACCEPTED',
    quote: { availableQuantity: 1500, ratePerShare: 0.0125, totalCost: 18.75, expiresAt: '2024-03-01T14:20:00Z' },
    createdAt: '2024-03-01T14:18:00Z',
  });
  await screen.emit('short-locate-update', {
    id: 'L2', symbol: 'AMC', requestedQuantity: 2500, destination: 'CMEG_SHORT_LOCATE', status: 'QUOTED',
    quote: { availableQuantity: 12500, ratePerShare: 0.0213, totalCost: 53.25, expiresAt: new Date(now + 25000).toISOString() },
    createdAt: '2024-03-01T14:35:00Z',
  });
  await screen.tick(1000);

  for (const theme of ['default', 'terminal', 'cyberpunk', 'blood', 'metal']) {
    if (theme !== 'default') await screen.press('t');
    await screen.page.evaluate(() => { document.getElementById('ob-status').textContent = 'Order sent'; });
    const file = path.join(OUT, `screen-${theme}.png`);
    await screen.page.screenshot({ path: file, animations: 'disabled' });
    await saved(file);
  }
  await screen.close();
});

test('splash and configuration dialog', async () => {
  const screen = await openScreen(env, {
    viewport: VIEWPORT,
    answers: {
      get_hotkeys: DEFAULT_HOTKEYS,
      get_config: { ...EMPTY_CONFIG, base_url: 'https://trade.example-broker.com', username: 'trader', password: 'secret' },
    },
  });
  const splash = path.join(OUT, 'splash.png');
  await screen.page.screenshot({ path: splash, animations: 'disabled' });
  await saved(splash);
  await screen.dismissSplash();
  await screen.press('Escape');
  await screen.settle();
  const dialog = path.join(OUT, 'config.png');
  await screen.page.screenshot({ path: dialog, animations: 'disabled' });
  await saved(dialog);
  await screen.close();
});
