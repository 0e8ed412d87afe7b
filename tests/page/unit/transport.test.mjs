// The injected page interface (gui/page/transport.js) in Node, against a
// fake window: its fetch is answered by hand and its clock and timers are
// the test's, so each step is counted rather than timed.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const FILE = fileURLToPath(new URL('../../../gui/page/transport.js', import.meta.url));
const install = vm.runInThisContext(fs.readFileSync(FILE, 'utf8'), { filename: FILE });

const NONCE = 'token-1';

// A window whose requests wait in `requests` until answered, whose timers
// wait in `timers` until fired, and whose clock moves only when told.
function fakeWindow() {
  const fake = { requests: [], timers: [], loaded: [], errors: [], now: 0 };
  fake.window = {
    document: {
      hidden: false,
      addEventListener(type, handler) { if (type === 'DOMContentLoaded') fake.loaded.push(handler); },
    },
    performance: { now: () => fake.now },
    setTimeout(fire, ms) { fake.timers.push({ ms, fire }); },
    console: { error: (e) => fake.errors.push(e) },
    fetch(url, init) {
      return new Promise((resolve, reject) => {
        fake.requests.push({
          url, init,
          answer: (reply) => resolve({ text: async () => JSON.stringify(reply) }),
          refuse: reject,
        });
      });
    },
  };
  install(NONCE, fake.window);
  return fake;
}

// Lets every promise the last step settled run its continuations.
const settle = () => new Promise((resolve) => setImmediate(resolve));

// Loads the page: the pull loop starts and sends its first request.
async function loaded() {
  const fake = fakeWindow();
  for (const handler of fake.loaded) handler();
  await settle();
  return fake;
}

const eventRequests = (fake) => fake.requests.filter((r) => r.url.endsWith('/events'));

test('a call goes out once, with the token, and settles with its answer', async () => {
  const cases = [
    { name: 'a value', reply: { ok: { id: 7 } }, want: { value: { id: 7 } } },
    { name: 'nothing is null', reply: {}, want: { value: null } },
    { name: 'an error is its bare text', reply: { error: 'Not connected' }, want: { error: 'Not connected' } },
    { name: 'a failed request is its message', refuse: new TypeError('load failed'), want: { error: 'load failed' } },
  ];
  for (const c of cases) {
    const fake = fakeWindow();
    const call = fake.window.orvane.invoke('place_order', { symbol: 'AAPL' });
    await settle();
    assert.equal(fake.requests.length, 1, c.name);
    const [request] = fake.requests;
    assert.equal(request.url, 'orvane://app/bridge/command', c.name);
    assert.equal(request.init.method, 'POST', c.name);
    assert.equal(request.init.headers['X-Orvane-Token'], NONCE, c.name);
    assert.deepEqual(JSON.parse(request.init.body), { command: 'place_order', args: { symbol: 'AAPL' } }, c.name);
    if (c.refuse) request.refuse(c.refuse);
    else request.answer(c.reply);
    const outcome = await call.then((value) => ({ value }), (error) => ({ error }));
    assert.deepEqual(outcome, c.want, c.name);
    assert.equal(fake.requests.length, 1, `${c.name}: nothing more went out`);
  }
});

test('a call without arguments sends an empty object; one that cannot be written sends nothing', async () => {
  const fake = fakeWindow();
  fake.window.orvane.invoke('get_state');
  await settle();
  assert.deepEqual(JSON.parse(fake.requests[0].init.body), { command: 'get_state', args: {} });
  const refused = await fake.window.orvane.invoke('place_order', { quantity: 1n }).catch((e) => e);
  assert.equal(typeof refused, 'string');
  assert.equal(fake.requests.length, 1);
});

test('events are pulled one batch at a time and reach the listeners in order', async () => {
  const fake = await loaded();
  const seen = [];
  fake.window.orvane.listen('a', (p) => seen.push(`a${p}`));
  fake.window.orvane.listen('b', (p) => { seen.push(`b${p}`); throw new Error('a broken listener'); });
  const stop = fake.window.orvane.listen('b', (p) => seen.push(`B${p}`));
  assert.equal(eventRequests(fake).length, 1, 'one request once the page has loaded');

  fake.now = 1000;
  eventRequests(fake)[0].answer({ ok: [['a', 1], ['b', 2], ['c', 0], ['a', 3]] });
  await settle();
  assert.deepEqual(seen, ['a1', 'b2', 'B2', 'a3']);
  assert.equal(fake.errors.length, 1, 'the throwing listener is logged, the others still run');

  stop();
  fake.timers.shift().fire();
  await settle();
  assert.equal(eventRequests(fake).length, 2, 'the next request only after the batch was handled');
  eventRequests(fake)[1].answer({ ok: [['b', 4]] });
  await settle();
  assert.deepEqual(seen.slice(4), ['b4'], 'a listener taken back hears no more');
  assert.equal(fake.window.__orvaneDispatch('a', 5), undefined);
  assert.deepEqual(seen.slice(5), ['a5'], 'a dispatch by hand reaches the listeners');
});

test('a batch is handled at most once per gap after the last', async () => {
  const cases = [
    { name: 'shown, answered at once', hidden: false, handling: 0, want: 80 },
    { name: 'shown, after 30 ms of handling', hidden: false, handling: 30, want: 50 },
    { name: 'hidden', hidden: true, handling: 0, want: 250 },
    { name: 'hidden, after 100 ms of handling', hidden: true, handling: 100, want: 150 },
    { name: 'handling longer than the gap asks again at once', hidden: false, handling: 80, want: null },
  ];
  for (const c of cases) {
    const fake = await loaded();
    fake.window.document.hidden = c.hidden;
    fake.window.orvane.listen('e', () => { fake.now += c.handling; });
    fake.now = 5000;
    eventRequests(fake)[0].answer({ ok: [['e', 1]] });
    await settle();
    if (c.want === null) {
      assert.equal(fake.timers.length, 0, c.name);
      assert.equal(eventRequests(fake).length, 2, c.name);
      continue;
    }
    assert.deepEqual(fake.timers.map((t) => t.ms), [c.want], c.name);
    assert.equal(eventRequests(fake).length, 1, `${c.name}: nothing asked during the gap`);
    fake.now += c.want;
    fake.timers.shift().fire();
    await settle();
    assert.equal(eventRequests(fake).length, 2, `${c.name}: asked once the gap is over`);
  }
});

test('an answer that is no list asks again; a refused pull ends the loop', async () => {
  const fake = await loaded();
  eventRequests(fake)[0].answer({ ok: null });
  await settle();
  assert.equal(fake.timers.length, 0);
  assert.equal(eventRequests(fake).length, 2);
  eventRequests(fake)[1].answer({ error: 'Refused: not the application page' });
  await settle();
  assert.equal(fake.timers.length, 0);
  assert.equal(eventRequests(fake).length, 2);
});

test('the interface cannot be replaced by the page', () => {
  const fake = fakeWindow();
  const { orvane } = fake.window;
  assert.ok(Object.isFrozen(orvane));
  assert.throws(() => { fake.window.orvane = {}; });
  assert.equal(fake.window.orvane, orvane);
  assert.equal(Object.keys(fake.window).includes('orvane'), false);
});
