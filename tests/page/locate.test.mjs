// The short locator pane: destinations, requests, the quote with its
// countdown, accept and decline, history and the reset on disconnection.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv, openConnected, fail, deferred } from './harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env.close(); });

const DESTS = ['CMEG_SHORT_LOCATE', 'LOCATE_DEST_2', 'X_SHORT_LOCATE_Y'];

function locate(id, status, fields = {}) {
  return {
    id, symbol: 'GME', requestedQuantity: 1500, destination: 'CMEG_SHORT_LOCATE', status,
    quote: null, createdAt: '2024-03-01T14:29:00Z', ...fields,
  };
}

function offer(expiresAt, fields = {}) {
  return { availableQuantity: 12500, ratePerShare: 0.0125, totalCost: 18.75, expiresAt, ...fields };
}

async function pageNow(screen) {
  return screen.page.evaluate(() => Date.now());
}

async function openWithDestinations(codes = DESTS) {
  const screen = await openConnected(env, null);
  await screen.emit('short-locate-destinations', codes);
  return screen;
}

function historyRows(screen) {
  return screen.page.$$eval('#locate-body tr', (trs) => trs.map((tr) => ({
    cells: [...tr.cells].map((td) => td.textContent),
    row: tr.className,
    status: tr.cells[3].className,
  })));
}

test('destinations fill the chooser and show the toolbar button', async () => {
  const screen = await openWithDestinations();
  assert.deepEqual(await screen.texts('#loc-dest option'), ['CMEG', 'LOCATE DEST 2', 'X SHORT LOCATE Y']);
  assert.deepEqual(await screen.page.$$eval('#loc-dest option', (os) => os.map((o) => o.value)), DESTS);
  assert.equal(await screen.isHidden('#locate-toggle'), false);

  // An empty list hides the button but leaves an open pane open.
  await screen.click('#locate-toggle');
  await screen.emit('short-locate-destinations', []);
  assert.equal(await screen.isHidden('#locate-toggle'), true);
  assert.equal(await screen.isHidden('#locate-pane'), false);
  await screen.close();
});

test('the pane opens and closes from the button, the X and the l key', async () => {
  const screen = await openWithDestinations();
  assert.equal(await screen.isHidden('#locate-pane'), true);
  await screen.click('#locate-toggle');
  assert.equal(await screen.isHidden('#locate-pane'), false);
  assert.equal(await screen.hasClass('#locate-toggle', 'active'), true);
  assert.equal(await screen.page.evaluate(() => document.activeElement.id), 'loc-symbol');
  await screen.click('#locate-close');
  assert.equal(await screen.isHidden('#locate-pane'), true);
  assert.equal(await screen.hasClass('#locate-toggle', 'active'), false);
  await screen.press('l');
  assert.equal(await screen.isHidden('#locate-pane'), false);
  await screen.page.evaluate(() => document.activeElement.blur());
  await screen.press('l');
  assert.equal(await screen.isHidden('#locate-pane'), true);
  await screen.close();
});

test('request validation and payload', async (t) => {
  const screen = await openWithDestinations();
  await screen.click('#locate-toggle');
  const cases = [
    { name: 'no symbol', symbol: '  ', qty: '100', status: 'Enter symbol' },
    { name: 'empty quantity', symbol: 'gme', qty: '', status: 'Enter quantity' },
    { name: 'zero quantity', symbol: 'gme', qty: '0', status: 'Enter quantity' },
    { name: 'fractional quantity is cut', symbol: ' gme ', qty: '150.7', status: 'Locate requested for GME',
      args: { symbol: 'GME', quantity: 150, destination: 'LOCATE_DEST_2' }, dest: 'LOCATE_DEST_2' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.dest) await screen.page.selectOption('#loc-dest', c.dest);
      await screen.page.fill('#loc-symbol', c.symbol);
      await screen.page.fill('#loc-qty', c.qty);
      const before = screen.calls('request_short_locate').length;
      await screen.click('#loc-submit');
      assert.equal(await screen.text('#loc-status'), c.status);
      assert.deepEqual(screen.calls('request_short_locate').slice(before), c.args ? [c.args] : []);
    });
  }
  await t.test('Enter in the symbol field requests; in flight and failing', async () => {
    const pending = deferred();
    screen.answers.request_short_locate = () => pending.promise;
    await screen.page.fill('#loc-qty', '200');
    await screen.page.fill('#loc-symbol', 'amc');
    await screen.press('Enter');
    assert.equal(await screen.text('#loc-status'), 'Requesting...');
    assert.equal(await screen.page.locator('#loc-submit').isDisabled(), true);
    pending.resolve(fail('Not connected'));
    await screen.settle();
    assert.equal(await screen.text('#loc-status'), 'Error: Not connected');
    assert.equal(await screen.page.locator('#loc-submit').isDisabled(), false);
    assert.equal(screen.calls('request_short_locate').at(-1).symbol, 'AMC');
  });
  await screen.close();
});

test('no destination: nothing is requested', async () => {
  const screen = await openWithDestinations([]);
  await screen.page.evaluate(() => { document.getElementById('locate-pane').classList.remove('hidden'); });
  await screen.page.fill('#loc-symbol', 'gme');
  await screen.click('#loc-submit');
  assert.equal(await screen.text('#loc-status'), 'No destination');
  assert.equal(screen.calls('request_short_locate').length, 0);
  await screen.close();
});

test('a quote counts down, warns at 30 s, urges at 10 s and is declined at 0', async () => {
  const screen = await openWithDestinations();
  const now = await pageNow(screen);
  await screen.emit('short-locate-update', locate('L1', 'QUOTED', {
    quote: offer(new Date(now + 45000).toISOString()),
  }));
  assert.equal(await screen.isHidden('#locate-pane'), false, 'the pane opened by itself');
  assert.equal(await screen.isHidden('#locate-quote'), false);
  assert.equal(await screen.text('#lq-symbol'), 'GME');
  assert.equal(await screen.text('#lq-avail'), '12,500');
  assert.equal(await screen.text('#lq-rate'), '$0.0125');
  assert.equal(await screen.text('#lq-total'), '$18.75');

  const look = async () => [await screen.text('#lq-countdown'),
    await screen.hasClass('#lq-countdown', 'warning'), await screen.hasClass('#lq-countdown', 'urgent')];
  assert.deepEqual(await look(), ['45s', false, false]);
  await screen.tick(14000);
  assert.deepEqual(await look(), ['31s', false, false]);
  await screen.tick(1000);
  assert.deepEqual(await look(), ['30s', true, false]);
  await screen.tick(19000);
  assert.deepEqual(await look(), ['11s', true, false]);
  await screen.tick(1000);
  assert.deepEqual(await look(), ['10s', false, true]);
  assert.equal(screen.calls('decline_short_locate').length, 0);
  await screen.tick(10000);
  assert.deepEqual(await look(), ['Expired', false, true]);
  assert.deepEqual(screen.calls('decline_short_locate'), [{ locateId: 'L1' }]);
  assert.equal(await screen.isHidden('#locate-quote'), true);
  await screen.tick(5000);
  assert.equal(screen.calls('decline_short_locate').length, 1, 'declined once');
  await screen.close();
});

test('a quote without a readable expiry has no countdown and is never declined by itself', async () => {
  const screen = await openWithDestinations();
  await screen.emit('short-locate-update', locate('L1', 'QUOTED', { quote: offer('soon') }));
  assert.equal(await screen.isHidden('#locate-quote'), false);
  assert.equal(await screen.text('#lq-countdown'), '');
  await screen.tick(120000);
  assert.equal(screen.calls('decline_short_locate').length, 0);
  assert.equal(await screen.isHidden('#locate-quote'), false);
  await screen.close();
});

test('accept and decline the active quote', async (t) => {
  const screen = await openWithDestinations();
  const expires = new Date((await pageNow(screen)) + 600000).toISOString();
  await screen.emit('short-locate-update', locate('L1', 'QUOTED', { symbol: 'GME', quote: offer(expires) }));
  const cases = [
    { button: '#lq-accept', command: 'accept_short_locate', ok: 'Accepted GME', err: 'Accept error: late' },
    { button: '#lq-decline', command: 'decline_short_locate', ok: 'Declined GME', err: 'Decline error: late' },
  ];
  for (const c of cases) {
    await t.test(c.command, async () => {
      const pending = deferred();
      screen.answers[c.command] = () => pending.promise;
      await screen.click(c.button);
      assert.equal(await screen.page.locator(c.button).isDisabled(), true);
      // A status update for the same request arrives meanwhile; the message keeps its symbol.
      await screen.emit('short-locate-update', locate('L1', 'QUOTED', { symbol: 'OTHER', quote: offer(expires) }));
      pending.resolve(null);
      await screen.settle();
      assert.equal(await screen.text('#loc-status'), c.ok);
      assert.equal(await screen.page.locator(c.button).isDisabled(), false);
      await screen.emit('short-locate-update', locate('L1', 'QUOTED', { symbol: 'GME', quote: offer(expires) }));
      screen.answers[c.command] = fail('late');
      await screen.click(c.button);
      assert.equal(await screen.text('#loc-status'), c.err);
    });
  }
  assert.deepEqual(screen.calls('accept_short_locate'), [{ locateId: 'L1' }, { locateId: 'L1' }]);
  await screen.close();
});

test('without an active quote the buttons do nothing', async () => {
  const screen = await openWithDestinations();
  await screen.emit('short-locate-update', locate('L1', 'PENDING'));
  await screen.page.evaluate(() => {
    document.getElementById('locate-quote').classList.remove('hidden');
  });
  await screen.click('#lq-accept');
  await screen.click('#lq-decline');
  assert.equal(screen.calls('accept_short_locate').length + screen.calls('decline_short_locate').length, 0);
  await screen.close();
});

test('history: newest first, updates in place, colours and half opacity for closed requests', async () => {
  const screen = await openWithDestinations();
  const expires = new Date((await pageNow(screen)) + 600000).toISOString();
  const updates = [
    locate('L1', 'QUOTED', { symbol: 'AAA', quote: offer(expires) }),
    locate('L2', 'QUOTED', { symbol: 'BBB', requestedQuantity: 200, quote: offer(expires, { ratePerShare: 0.5 }) }),
    locate('L3', 'FAILED', { symbol: 'CCC', createdAt: 'garbage' }),
    locate('L4', 'EXPIRED', { symbol: null, requestedQuantity: null, createdAt: null }),
    locate('L5', 'DECLINED', { symbol: 'EEE' }),
    locate('L6', 'PENDING', { symbol: 'FFF' }),
    { symbol: 'NOID', status: 'QUOTED' }, // ignored
  ];
  for (const u of updates) await screen.emit('short-locate-update', u);

  // The second quote became the active one; the first stays quoted in the history.
  assert.equal(await screen.text('#lq-symbol'), 'BBB');
  let rows = await historyRows(screen);
  assert.deepEqual(rows.map((r) => r.cells), [
    ['FFF', '1,500', '--', 'PENDING', '2:29:00 PM'],
    ['EEE', '1,500', '--', 'DECLINED', '2:29:00 PM'],
    ['?', '0', '--', 'EXPIRED', '--'],
    ['CCC', '1,500', '--', 'FAILED', '--'],
    ['BBB', '200', '$0.5000', 'QUOTED', '2:29:00 PM'],
    ['AAA', '1,500', '$0.0125', 'QUOTED', '2:29:00 PM'],
  ]);
  assert.deepEqual(rows.map((r) => r.row), ['', 'final', 'final', 'final', '', '']);
  assert.deepEqual(rows.map((r) => r.status), ['', 'st-declined', 'st-expired', 'st-failed', 'st-quoted', 'st-quoted']);

  // The active request accepted: block hidden, its row in place, green and faded.
  await screen.emit('short-locate-update', locate('L2', 'ACCEPTED', { symbol: 'BBB', requestedQuantity: 200,
    quote: offer(expires, { ratePerShare: 0.5 }) }));
  assert.equal(await screen.isHidden('#locate-quote'), true);
  rows = await historyRows(screen);
  assert.deepEqual(rows[4], { cells: ['BBB', '200', '$0.5000', 'ACCEPTED', '2:29:00 PM'], row: 'final', status: 'st-accepted' });
  const colour = await screen.page.$eval('#locate-body tr:nth-child(5) td:nth-child(4)', (td) => getComputedStyle(td).color);
  assert.equal(colour, 'rgb(51, 255, 119)');
  // The countdown of the hidden quote is stopped: no decline later.
  await screen.tick(700000);
  assert.equal(screen.calls('decline_short_locate').length, 0);
  await screen.close();
});

test('an update opens a closed pane only when destinations are known', async () => {
  const screen = await openConnected(env, null);
  await screen.emit('short-locate-update', locate('L1', 'PENDING'));
  assert.equal(await screen.isHidden('#locate-pane'), true);
  await screen.emit('short-locate-destinations', DESTS);
  await screen.page.focus('#ob-symbol');
  await screen.emit('short-locate-update', locate('L1', 'PENDING'));
  assert.equal(await screen.isHidden('#locate-pane'), false);
  assert.equal(await screen.hasClass('#locate-toggle', 'active'), true);
  await screen.close();
});

test('disconnection resets the pane but keeps the destinations', async () => {
  const screen = await openWithDestinations();
  const expires = new Date((await pageNow(screen)) + 20000).toISOString();
  await screen.emit('short-locate-update', locate('L1', 'QUOTED', { quote: offer(expires) }));
  await screen.emit('connection-status', { connected: false, account: null, status: 'Disconnected' });
  assert.equal(await screen.isHidden('#locate-pane'), true);
  assert.equal(await screen.isHidden('#locate-quote'), true);
  assert.equal(await screen.isHidden('#locate-toggle'), true);
  assert.equal(await screen.hasClass('#locate-toggle', 'active'), false);
  assert.equal(await screen.text('#locate-body'), '');
  assert.equal(await screen.isHidden('#locate-empty'), false);
  assert.equal(await screen.page.locator('#loc-dest option').count(), 3);
  await screen.tick(30000);
  assert.equal(screen.calls('decline_short_locate').length, 0, 'countdown stopped');
  await screen.close();
});
