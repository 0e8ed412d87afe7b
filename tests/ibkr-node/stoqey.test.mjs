// The independent peer: @stoqey/ib, a TWS API client we did not write,
// against the ibgw-sim program. Its decoder reports every message it reads
// short or long ("Underrun", "unprocessed data"), and the simulator logs
// every order it decodes and every message it refuses, so each side checks
// the other's idea of the protocol.
//
// Runs the built program named by IBGW_SIM (default build/tools/ibgw-sim/ibgw-sim)
// at each server version of IBGW_VERSIONS (default 145,176,193).
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import ib from "@stoqey/ib";

const { IBApi, EventName } = ib;

const SIM = resolve(process.env.IBGW_SIM ?? "build/tools/ibgw-sim/ibgw-sim");
const VERSIONS = (process.env.IBGW_VERSIONS ?? "145,176,193").split(",").map(Number);
const ACCOUNT = "DU1234567";
const STOCK = (symbol) => ({ symbol, secType: "STK", exchange: "SMART", currency: "USD" });

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Starts the simulator on a free port; resolves once it listens.
async function startSimulator(serverVersion) {
  const dir = mkdtempSync(join(tmpdir(), "ibgw-stoqey-"));
  const portFile = join(dir, "port");
  const child = spawn(
    SIM,
    ["--port", "0", "--port-file", portFile, "--scenario", "demo", "--no-price-walk",
     "--pnl-interval-ms", "200", "--server-version", String(serverVersion)],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  child.stderr.on("data", (d) => (log += d));
  for (let i = 0; i < 100 && !existsSync(portFile); i++) await sleep(50);
  if (!existsSync(portFile)) {
    child.kill();
    throw new Error(`ibgw-sim did not start:\n${log}`);
  }
  const port = Number(readFileSync(portFile, "utf8").trim());
  return {
    port,
    log: () => log,
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Resolves with the arguments of the first `event` that `match` accepts.
function next(api, event, match = () => true, ms = 5000) {
  return new Promise((resolveNext, reject) => {
    const timer = setTimeout(() => {
      api.off(event, handler);
      reject(new Error(`no ${event} within ${ms} ms`));
    }, ms);
    function handler(...args) {
      if (!match(...args)) return;
      clearTimeout(timer);
      api.off(event, handler);
      resolveNext(args);
    }
    api.on(event, handler);
  });
}

// Collects `item` events until `end` arrives.
function collect(api, item, end, match = () => true, ms = 5000) {
  const items = [];
  const onItem = (...args) => match(...args) && items.push(args);
  api.on(item, onItem);
  return next(api, end, match, ms).then(
    () => (api.off(item, onItem), items),
    (e) => (api.off(item, onItem), Promise.reject(e)),
  );
}

for (const version of VERSIONS) {
  describe(`@stoqey/ib against ibgw-sim at server version ${version}`, () => {
    let sim;
    let api;
    const errors = [];

    before(async () => {
      sim = await startSimulator(version);
      api = new IBApi({ host: "127.0.0.1", port: sim.port });
      api.on(EventName.error, (err, code, reqId) => errors.push({ message: err?.message, code, reqId }));
      const accounts = next(api, EventName.managedAccounts);
      const nextId = next(api, EventName.nextValidId);
      api.connect(4242);
      [api.accountsList] = await accounts;
      [api.firstOrderId] = await nextId;
    });

    after(async () => {
      api?.disconnect();
      await sim?.stop();
    });

    it("negotiates the version and reads the managed accounts and next id", () => {
      assert.equal(api.serverVersion, version);
      assert.equal(api.accountsList, ACCOUNT);
      assert.equal(api.firstOrderId, 100);
    });

    it("reads positions, including one closed today, until positionEnd", async () => {
      const ended = collect(api, EventName.position, EventName.positionEnd);
      api.reqPositions();
      const positions = await ended;
      api.cancelPositions();
      const bySymbol = Object.fromEntries(positions.map(([acct, c, pos, avg]) => [c.symbol, { acct, c, pos, avg }]));
      assert.deepEqual(Object.keys(bySymbol).sort(), ["AAPL", "MSFT", "NVDA", "TSLA"]);
      assert.equal(bySymbol.AAPL.acct, ACCOUNT);
      assert.equal(bySymbol.AAPL.c.conId, 265598);
      assert.equal(bySymbol.AAPL.pos, 100);
      assert.equal(bySymbol.AAPL.avg, 185.2);
      assert.equal(bySymbol.MSFT.pos, -50);
      assert.equal(bySymbol.TSLA.pos, 0);
    });

    it("reads all open orders with their status reports until openOrderEnd", async () => {
      const statuses = [];
      const onStatus = (...args) => statuses.push(args);
      api.on(EventName.orderStatus, onStatus);
      const ended = collect(api, EventName.openOrder, EventName.openOrderEnd);
      api.reqAllOpenOrders();
      const orders = await ended;
      api.off(EventName.orderStatus, onStatus);
      const summary = orders.map(([id, c, o, state]) =>
        [id, c.symbol, o.action, o.totalQuantity, o.orderType, o.lmtPrice, state.status]);
      assert.deepEqual(summary, [
        [0, "SPY", "BUY", 10, "LMT", 500, "Submitted"],
        [0, "AAPL", "SELL", 50, "LMT", 200, "PreSubmitted"],
        [0, "MSFT", "BUY", 25, "LMT", 405, "Filled"],
      ]);
      // Fields after the status decode too: the unset scale increment stays unset.
      assert.equal(orders[0][2].scalePriceIncrement, undefined);
      assert.equal(orders[0][2].account, ACCOUNT);
      const filled = statuses.find(([, status]) => status === "Filled");
      assert.ok(filled, "a Filled orderStatus");
      assert.equal(filled[2], 25);
      assert.equal(filled[4], 404.95);
    });

    it("reads the account summary with text values and ledger currencies", async () => {
      const ended = collect(api, EventName.accountSummary, EventName.accountSummaryEnd, (reqId) => reqId === 7);
      api.reqAccountSummary(7, "All", "AccountType,NetLiquidation,BuyingPower,Leverage,$LEDGER:ALL");
      const rows = await ended;
      api.cancelAccountSummary(7);
      const value = (tag, currency) =>
        rows.find(([, acct, t, , cur]) => acct === ACCOUNT && t === tag && (currency === undefined || cur === currency))?.[3];
      assert.equal(value("NetLiquidation"), "100512.37");
      assert.equal(value("AccountType"), "INDIVIDUAL");
      assert.equal(value("Leverage"), "N/A");
      assert.equal(value("UnrealizedPnL", "BASE"), "1184.00");
      assert.equal(value("UnrealizedPnL", "USD"), "1184.00");
    });

    it("receives P&L updates on the timer", async () => {
      const first = next(api, EventName.pnl, (reqId) => reqId === 11);
      api.reqPnL(11, ACCOUNT, "");
      const [, daily, unrealized, realized] = await first;
      const [, daily2] = await next(api, EventName.pnl, (reqId) => reqId === 11);
      api.cancelPnL(11);
      assert.equal(typeof daily, "number");
      assert.equal(daily2, daily);  // prices stand still
      // AAPL 100 @185.20 to 190.50, MSFT -50 @415 to 410.20, NVDA 20 @850 to 880
      assert.equal(unrealized, 530 + 240 + 600);
      assert.equal(realized, 0);
      assert.equal(daily, unrealized);
    });

    it("finds matching symbols", async () => {
      const answer = next(api, EventName.symbolSamples, (reqId) => reqId === 21);
      api.reqMatchingSymbols(21, "AA");
      const [, descriptions] = await answer;
      assert.equal(descriptions.length, 1);
      assert.equal(descriptions[0].contract.conId, 265598);
      assert.equal(descriptions[0].contract.symbol, "AAPL");
      assert.equal(descriptions[0].contract.primaryExch, "NASDAQ");
      // Descriptions came with server version 176.
      assert.equal(descriptions[0].contract.description, version >= 176 ? "APPLE INC" : undefined);
      assert.deepEqual(descriptions[0].derivativeSecTypes, ["OPT", "WAR"]);
    });

    it("reads contract details, and only error 200 for an unknown symbol", async () => {
      const ended = collect(api, EventName.contractDetails, EventName.contractDetailsEnd, (reqId) => reqId === 31);
      api.reqContractDetails(31, STOCK("NSRGY"));
      const [[, details]] = await ended;
      assert.equal(details.contract.conId, 46639257);
      assert.equal(details.minTick, 0.01);
      assert.equal(details.longName, "Nestl\u00e9 SA ADR");  // sent escaped, decoded back
      assert.equal(details.timeZoneId, "US/Eastern");
      assert.match(details.tradingHours, /^20250102:0400-20250102:2000;/);

      const unknown = next(api, EventName.error, (err, code, reqId) => reqId === 32);
      const endForUnknown = next(api, EventName.contractDetailsEnd, (reqId) => reqId === 32, 1500).then(
        () => true,
        () => false,
      );
      api.reqContractDetails(32, STOCK("ZZZZ"));
      const [, code] = await unknown;
      assert.equal(code, 200);
      assert.equal(await endForUnknown, false);
    });

    it("places a limit order that works, then cancels it", async () => {
      const id = api.firstOrderId;
      const ack = next(api, EventName.orderStatus, (orderId) => orderId === id);
      const opened = next(api, EventName.openOrder, (orderId) => orderId === id);
      api.placeOrder(id, STOCK("AAPL"), {
        action: "BUY", orderType: "LMT", lmtPrice: 150.25, totalQuantity: 10, tif: "DAY",
        account: ACCOUNT, transmit: true,
      });
      const [, , order, state] = await opened;
      assert.equal(order.lmtPrice, 150.25);
      assert.equal(state.status, "Submitted");
      const [, status, filled, remaining] = await ack;
      assert.deepEqual([status, filled, remaining], ["Submitted", 0, 10]);
      // The simulator decoded the same order from stoqey's layout.
      assert.match(sim.log(), new RegExp(`client 4242 placed order ${id}: BUY 10 AAPL LMT @ 150\\.25`));

      const cancelled = next(api, EventName.orderStatus, (orderId, s) => orderId === id && s === "Cancelled");
      const notice = next(api, EventName.error, (err, code, reqId) => reqId === id && code === 202);
      api.cancelOrder(id);
      await cancelled;
      await notice;
    });

    it("places a market order that fills at once and reports the execution", async () => {
      const id = api.firstOrderId + 1;
      const exec = next(api, EventName.execDetails, (reqId, contract, e) => e.orderId === id);
      const done = next(api, EventName.orderStatus, (orderId, s) => orderId === id && s === "Filled");
      const commission = next(api, EventName.commissionReport);
      api.placeOrder(id, STOCK("MSFT"), {
        action: "SELL", orderType: "MKT", totalQuantity: 5, account: ACCOUNT, transmit: true,
      });
      const [reqId, contract, e] = await exec;
      assert.equal(reqId, -1);
      assert.equal(contract.symbol, "MSFT");
      assert.equal(e.side, "SLD");
      assert.equal(e.shares, 5);
      assert.equal(e.price, 410.2);
      const [, , filled, remaining, avg] = await done;
      assert.deepEqual([filled, remaining, avg], [5, 0, 410.2]);
      const [report] = await commission;
      assert.equal(report.execId, e.execId);
    });

    it("saw no decoding trouble on either side", () => {
      const expected = new Set([200, 202]);
      const unexpected = errors.filter((e) => !expected.has(e.code));
      assert.deepEqual(unexpected, []);
      assert.doesNotMatch(sim.log(), /malformed|refusing|skipping/);
    });
  });
}
