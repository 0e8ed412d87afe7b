// Test bench for the trading screen: serves gui/page over loopback with the
// window host's content-security policy, drives Debian's Chromium through
// playwright-core, and stands in for the window host's page interface
// (window.orvane). Every invoke is recorded and answered from a per-test
// table; tests emit events into the page at will.

import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(here, '../..');
const PAGE_DIR = path.join(REPO_ROOT, 'gui/page');

// The same policy the shell serves the page with.
export const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline';";

// The fake clock starts here (UTC); contexts run in UTC with an en-US locale
// so times and digit grouping are predictable.
export const T0 = Date.parse('2024-03-01T14:30:00Z');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
};

export async function startServer() {
  const server = http.createServer(async (req, res) => {
    const name = new URL(req.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
    const type = CONTENT_TYPES[path.extname(name)];
    if (!type || name.includes('/')) {
      res.writeHead(name === 'favicon.ico' ? 204 : 404);
      res.end();
      return;
    }
    try {
      const body = await fs.readFile(path.join(PAGE_DIR, name));
      res.writeHead(200, { 'Content-Type': type, 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/index.html`, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
}

// One server and one browser per test file.
export async function startEnv() {
  const server = await startServer();
  const browser = await launchBrowser();
  return {
    server,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// ---- answers ----

const FAILURE = Symbol('failure');
/** An answer that makes the command fail with this error text. */
export const fail = (error) => ({ [FAILURE]: true, error });

/** A promise the test settles by hand, for commands that must stay in flight. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

export const VERSION = '0.9.114 (ec5463a5)';

export const DEFAULT_HOTKEYS = [
  { key: 'Shift+!', action: 'limit_buy', quantity: 1.0, price_offset: null },
  { key: 'Shift+@', action: 'limit_buy', quantity: 2.0, price_offset: null },
  { key: 'Alt+1', action: 'limit_sell', quantity: 1.0, price_offset: 0.05 },
  { key: 'Alt+2', action: 'limit_sell', quantity: 2.0, price_offset: 0.05 },
  { key: 'Shift+C', action: 'close_half', quantity: null, price_offset: null },
  { key: 'Shift+X', action: 'close_position', quantity: null, price_offset: null },
];

export const EMPTY_CONFIG = {
  broker_type: 'dxtrade', base_url: '', username: '', password: '', gateway_address: '',
  client_id: null, account_id: '', allow_live: false, theme: null,
};

function baseAnswers() {
  return {
    get_version: VERSION,
    get_hotkeys: DEFAULT_HOTKEYS,
    get_config: EMPTY_CONFIG,
    get_state: { connected: false, account: null, state: null },
    get_short_locate_destinations: [],
  };
}

// ---- the stand-in page interface (runs inside the page before its modules) ----

function installStub() {
  const listeners = new Map();
  let pending = 0;
  const test = {
    csp: [],
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) || [])]) handler(payload);
    },
    pending: () => pending,
    listenerCount: (event) => (listeners.get(event) ? listeners.get(event).size : 0),
  };
  Object.defineProperty(window, '__orvaneTest', { value: test });
  document.addEventListener('securitypolicyviolation', (e) => {
    test.csp.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.orvane = {
    invoke(command, args) {
      pending += 1;
      return window.__orvaneInvoke(command, args === undefined ? null : args).then(
        (answer) => {
          pending -= 1;
          if (answer.ok) return answer.value;
          throw answer.error;
        },
        (err) => {
          pending -= 1;
          throw String(err);
        },
      );
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const set = listeners.get(event);
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => set.delete(entry);
    },
  };
}

// ---- polling from the Node side (page timers may be frozen by the fake clock) ----

export async function waitFor(check, { timeout = 15000, message = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > end) throw new Error(`Timed out waiting for ${message}`);
    await new Promise((r) => setTimeout(r, 15));
  }
}

// ---- one screen under test ----

export class Screen {
  constructor(context, page, answers) {
    this.context = context;
    this.page = page;
    this.answers = answers;
    this.log = []; // every invoke, in order: { command, args }
    this.errors = []; // console errors and page errors
    this.allowed = []; // console errors a test expects
    this.held = 0; // invokes parked on a deferred answer
  }

  async answer(command, args) {
    this.log.push({ command, args });
    let value = Object.hasOwn(this.answers, command) ? this.answers[command] : null;
    if (typeof value === 'function') value = value(args, this);
    if (value && typeof value.then === 'function') {
      this.held += 1;
      try {
        value = await value;
      } catch (err) {
        value = fail(String(err));
      } finally {
        this.held -= 1;
      }
    }
    if (value && value[FAILURE]) return { ok: false, error: value.error };
    return { ok: true, value: value === undefined ? null : value };
  }

  /** Arguments of every call of one command, in order. */
  calls(command) {
    return this.log.filter((c) => c.command === command).map((c) => c.args);
  }

  commands() {
    return this.log.map((c) => c.command);
  }

  async waitForCall(command, count = 1) {
    await waitFor(() => this.calls(command).length >= count, { message: `${count} call(s) of ${command}` });
    await this.settle();
    return this.calls(command)[count - 1];
  }

  /** Waits until every invoke the page made has been answered and handled. */
  async settle() {
    await waitFor(async () => (await this.page.evaluate(() => window.__orvaneTest.pending())) <= this.held,
      { message: 'page to settle' });
    await this.page.evaluate(() => new Promise((r) => queueMicrotask(r)));
  }

  async emit(event, payload) {
    await this.page.evaluate(([e, p]) => window.__orvaneTest.emit(e, p), [event, payload]);
    await this.settle();
  }

  async text(selector) {
    return this.page.locator(selector).textContent();
  }

  async texts(selector) {
    return this.page.locator(selector).allTextContents();
  }

  async value(selector) {
    return this.page.locator(selector).inputValue();
  }

  async hasClass(selector, cls) {
    return this.page.locator(selector).evaluate((el, c) => el.classList.contains(c), cls);
  }

  async isHidden(selector) {
    return this.page.locator(selector).evaluate((el) => el.classList.contains('hidden')
      || getComputedStyle(el).display === 'none');
  }

  async press(key) {
    await this.page.keyboard.press(key);
    await this.settle();
  }

  async click(selector) {
    await this.page.locator(selector).click();
    await this.settle();
  }

  /** Advances the page's fake clock, firing due timers. */
  async tick(ms) {
    await this.page.clock.runFor(ms);
    await this.settle();
  }

  async splashOpen() {
    return !(await this.isHidden('#hotkey-splash'))
      && !(await this.hasClass('#hotkey-splash', 'fade-out'));
  }

  /** Lets the start-up splash time out and fade away. */
  async dismissSplash() {
    await this.tick(4000);
    await this.tick(300);
    assert.equal(await this.isHidden('#hotkey-splash'), true, 'splash should be gone');
  }

  allowConsoleError(pattern) {
    this.allowed.push(pattern);
  }

  /** Closes the page; fails when the page logged an unexpected error or broke the policy. */
  async close() {
    const csp = await this.page.evaluate(() => window.__orvaneTest.csp).catch(() => []);
    await this.context.close();
    const unexpected = this.errors.filter((e) => !this.allowed.some((p) => p.test(e)));
    assert.deepEqual(csp, [], 'content-security policy violations');
    assert.deepEqual(unexpected, [], 'page errors or console errors');
  }
}

/**
 * Opens the page with a fresh context. `answers` override the default command
 * answers (value, fail(text), deferred().promise, or a function of the args).
 * The fake clock is paused from the start; advance it with screen.tick(ms).
 * With `ready` the call returns once start-up has asked for the state.
 */
export async function openScreen(env, { answers = {}, viewport = { width: 1200, height: 760 }, ready = true } = {}) {
  const context = await env.browser.newContext({ locale: 'en-US', timezoneId: 'UTC', viewport });
  const page = await context.newPage();
  const screen = new Screen(context, page, { ...baseAnswers(), ...answers });
  page.on('console', (msg) => {
    if (msg.type() === 'error') screen.errors.push(msg.text());
  });
  page.on('pageerror', (err) => screen.errors.push(`pageerror: ${err.message}`));
  await page.exposeBinding('__orvaneInvoke', (_source, command, args) => screen.answer(command, args));
  await page.addInitScript(installStub);
  // The installed clock runs until paused, and pausing may only go forward:
  // start well before the pause so that a slow machine cannot overtake it.
  await page.clock.install({ time: T0 - 60_000 });
  await page.clock.pauseAt(T0 + 1000);
  await page.goto(env.server.url);
  if (ready) await screen.waitForCall('get_state');
  return screen;
}

/** Opens the page, lets the splash go and connects it with a snapshot. */
export async function openConnected(env, snapshot, options = {}) {
  const screen = await openScreen(env, options);
  await screen.dismissSplash();
  await screen.emit('connection-status', { connected: true, account: 'ACC-1', status: 'Connected' });
  if (snapshot) await screen.emit('state-update', { state: snapshot });
  return screen;
}
