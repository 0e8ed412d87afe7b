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

const { IBApi, EventName, IBApiTickType: T } = ib;

const SIM = resolve(process.env.IBGW_SIM ?? "build/tools/ibgw-sim/ibgw-sim");
const VERSIONS = (process.env.IBGW_VERSIONS ?? "145,176,193").split(",").map(Number);
const ACCOUNT = "DU1234567";
const STOCK = (symbol) => ({ symbol, secType: "STK", exchange: "SMART", currency: "USD" });

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Starts the simulator on a free port; resolves once it listens.
async function startSimulator(serverVersion, extra = []) {
  const dir = mkdtempSync(join(tmpdir(), "ibgw-stoqey-"));
  const portFile = join(dir, "port");
  const child = spawn(
    SIM,
    ["--port", "0", "--port-file", portFile, "--scenario", "demo", "--no-price-walk",
     "--pnl-interval-ms", "200", "--server-version", String(serverVersion), ...extra],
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

// Every market-data event of one ticker as [event, ...arguments after the
// ticker id], in arrival order, until `done` accepts one.
function tickerEvents(api, tickerId, done, ms = 5000) {
  const names = [EventName.marketDataType, EventName.tickReqParams, EventName.tickPrice, EventName.tickSize,
    EventName.tickString, EventName.tickGeneric];
  return new Promise((resolveAll, reject) => {
    const events = [];
    const handlers = names.map((name) => [name, (id, ...rest) => {
      if (id !== tickerId) return;
      events.push([name, ...rest]);
      if (done(events.at(-1), events)) finish();
    }]);
    const off = () => handlers.forEach(([name, h]) => api.off(name, h));
    const timer = setTimeout(() => {
      off();
      reject(new Error(`ticker ${tickerId}: not done within ${ms} ms: ${JSON.stringify(events)}`));
    }, ms);
    function finish() {
      clearTimeout(timer);
      off();
      resolveAll(events);
    }
    handlers.forEach(([name, h]) => api.on(name, h));
  });
}

const tradeTime = (type) => ([name, tickType]) => name === EventName.tickString && tickType === type;

// A connected IBApi as client `clientId`; errors are pushed to `errors`.
async function connectApi(port, clientId, errors) {
  const api = new IBApi({ host: "127.0.0.1", port });
  api.on(EventName.error, (err, code, reqId) => errors.push({ message: err?.message, code, reqId }));
  const accounts = next(api, EventName.managedAccounts);
  const nextId = next(api, EventName.nextValidId);
  api.connect(clientId);
  [api.accountsList] = await accounts;
  [api.firstOrderId] = await nextId;
  return api;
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
      api = await connectApi(sim.port, 4242, errors);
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

    it("places a bracket: linked by parentId, the last child transmitting, children held until the entry fills", async () => {
      const parent = api.firstOrderId + 2;
      const [target, stop] = [parent + 1, parent + 2];
      const reports = new Map();
      const onOpen = (orderId, contract, order, state) => reports.set(orderId, { order, state });
      api.on(EventName.openOrder, onOpen);
      const transmitted = next(api, EventName.openOrder, (orderId, c, o, state) =>
        orderId === parent && state.status === "Submitted");
      const common = { totalQuantity: 10, tif: "DAY", account: ACCOUNT };
      // AAPL stands at 190.50: the entry waits below it.
      api.placeOrder(parent, STOCK("AAPL"), { ...common, action: "BUY", orderType: "LMT", lmtPrice: 185, transmit: false });
      api.placeOrder(target, STOCK("AAPL"), {
        ...common, action: "SELL", orderType: "LMT", lmtPrice: 195, parentId: parent, transmit: false,
      });
      api.placeOrder(stop, STOCK("AAPL"), {
        ...common, action: "SELL", orderType: "STP", auxPrice: 180, parentId: parent, transmit: true,
      });
      await transmitted;
      api.off(EventName.openOrder, onOpen);
      // What the simulator decoded from stoqey's placeOrder layout; its log
      // may reach us after its answer.
      const stopLine = new RegExp(`placed order ${stop}: SELL 10 AAPL STP aux 180\\.0 parent ${parent}\n`);
      for (let i = 0; i < 100 && !stopLine.test(sim.log()); i++) await sleep(20);
      assert.match(sim.log(), new RegExp(`placed order ${parent}: BUY 10 AAPL LMT @ 185\\.0 untransmitted\n`));
      assert.match(sim.log(), new RegExp(`placed order ${target}: SELL 10 AAPL LMT @ 195\\.0 parent ${parent} untransmitted\n`));
      assert.match(sim.log(), stopLine);
      // What stoqey decoded from the simulator's openOrder.
      const { order: stopOrder, state: stopState } = reports.get(stop);
      assert.equal(stopOrder.orderType, "STP");
      assert.equal(stopOrder.auxPrice, 180);
      assert.equal(stopOrder.parentId, parent);
      assert.equal(stopState.status, "PreSubmitted");
      assert.equal(reports.get(target).order.parentId, parent);
      assert.equal(reports.get(target).state.status, "PreSubmitted");

      // Cancelling the entry takes its children with it.
      const gone = [target, stop].map((id) =>
        next(api, EventName.orderStatus, (orderId, status) => orderId === id && status === "Cancelled"));
      api.cancelOrder(parent);
      await Promise.all(gone);
    });

    it("streams a quote: data type, request parameters, prices with their sizes, volume, trade time", async () => {
      const first = tickerEvents(api, 41, tradeTime(T.LAST_TIMESTAMP));
      api.reqMktData(41, STOCK("AAPL"), "", false, false);
      const events = await first;
      api.cancelMktData(41);
      const [, , time] = events.at(-1);
      assert.ok(Math.abs(Number(time) - Date.now() / 1000) < 60, `trade time ${time}`);
      // Scripts find a symbol's ticker id in the simulator's log (its pipe
      // may be read after the socket).
      const logged = /client 4242 streams AAPL on ticker 41\n/;
      for (let i = 0; i < 100 && !logged.test(sim.log()); i++) await sleep(20);
      assert.match(sim.log(), logged);
      // AAPL at 190.50 with a two-cent spread; a tickPrice decodes to its
      // own tickSize too, then the gateway's separate tickSize follows
      // (@stoqey/ib skips the bid's own one: bid size is tick type 0).
      assert.deepEqual(events.slice(0, -1), [
        [EventName.marketDataType, 1],
        // @stoqey/ib reads minTick as an integer, so the 0.01 sent decodes as 0.
        [EventName.tickReqParams, 0, "9c0001", 3],
        [EventName.tickPrice, T.BID, 190.49, false],
        [EventName.tickSize, T.BID_SIZE, 500],
        [EventName.tickPrice, T.ASK, 190.51, false],
        [EventName.tickSize, T.ASK_SIZE, 400],
        [EventName.tickSize, T.ASK_SIZE, 400],
        [EventName.tickPrice, T.LAST, 190.5, false],
        [EventName.tickSize, T.LAST_SIZE, 100],
        [EventName.tickSize, T.LAST_SIZE, 100],
        [EventName.tickSize, T.VOLUME, 1265598],
      ]);
    });

    it("stops a ticker's ticks on cancelMktData", async () => {
      let prices = 0;
      // Past the first quote's three prices into the stream.
      const streaming = tickerEvents(api, 43, ([name]) => name === EventName.tickPrice && ++prices === 6);
      api.reqMktData(43, STOCK("SPY"), "", false, false);
      await streaming;
      api.cancelMktData(43);
      const answered = next(api, EventName.currentTime);
      api.reqCurrentTime();  // answered after the cancel took effect
      await answered;
      const late = [];
      const onTick = (id, ...rest) => id === 43 && late.push(rest);
      api.on(EventName.tickPrice, onTick);
      await sleep(800);  // three ticks' worth at the simulator's cadence
      api.off(EventName.tickPrice, onTick);
      assert.deepEqual(late, []);
    });

    it("reads a day of one-minute bars ending at the current price, then updates of the forming bar", async () => {
      const bars = [];
      const onBar = (id, ...rest) => id === 61 && bars.push(rest);
      api.on(EventName.historicalData, onBar);
      const ended = next(api, EventName.historicalData, (id, date) => id === 61 && String(date).startsWith("finished"));
      const update = next(api, EventName.historicalDataUpdate, (id) => id === 61);
      api.reqHistoricalData(61, STOCK("AAPL"), "", "1 D", "1 min", "TRADES", 0, 2, true);
      await ended;
      api.off(EventName.historicalData, onBar);
      const day = bars.slice(0, -1);  // the last one is the end marker
      assert.ok(day.length > 0);
      for (const [date, open, high, low, close, volume, count, wap] of day) {
        assert.match(String(date), /^\d{10}$/);
        assert.ok(low <= Math.min(open, close) && high >= Math.max(open, close), `bar ${date}`);
        assert.ok(volume > 0 && count > 0 && wap > 0, `bar ${date}`);
      }
      const starts = day.map(([date]) => Number(date));
      assert.ok(starts.every((t, i) => i === 0 || t - starts[i - 1] === 60));
      assert.equal(day.at(-1)[4], 190.5);  // prices stand still at AAPL's 190.50

      // Close before high and low, WAP before volume: read back in place.
      const [, date, open, high, low, close, volume, count, wap] = await update;
      api.cancelHistoricalData(61);
      assert.ok(Number(date) >= starts.at(-1));
      assert.equal(close, 190.5);
      assert.ok(low <= Math.min(open, close) && high >= Math.max(open, close));
      assert.ok(volume > 0 && count > 0 && wap > 0);
      assert.match(sim.log(), /client 4242 bars AAPL on request 61\n/);
    });

    it("reads tick-by-tick trades", async () => {
      const prints = [];
      const three = new Promise((resolveAll) => {
        const onPrint = (id, ...rest) => {
          if (id !== 62) return;
          prints.push(rest);
          if (prints.length === 3) {
            api.off(EventName.tickByTickAllLast, onPrint);
            resolveAll();
          }
        };
        api.on(EventName.tickByTickAllLast, onPrint);
      });
      api.reqTickByTickData(62, STOCK("AAPL"), "AllLast", 0, false);
      await three;
      api.cancelTickByTickData(62);
      for (const [tickType, time, price, size, attribs, exchange, conditions] of prints) {
        assert.equal(tickType, 2);
        assert.ok(Math.abs(Number(time) - Date.now() / 1000) < 60, `trade time ${time}`);
        assert.equal(price, 190.5);
        assert.ok(size > 0);
        assert.deepEqual(attribs, { pastLimit: false, unreported: false });
        assert.equal(exchange, "NASDAQ");
        assert.equal(conditions, "");
      }
    });

    it("saw no decoding trouble on either side", () => {
      const expected = new Set([200, 202]);
      const unexpected = errors.filter((e) => !expected.has(e.code));
      assert.deepEqual(unexpected, []);
      assert.doesNotMatch(sim.log(), /malformed|refusing|skipping/);
    });
  });

  describe(`@stoqey/ib against ibgw-sim without live market data at server version ${version}`, () => {
    let sim;
    let api;
    const errors = [];

    before(async () => {
      sim = await startSimulator(version, ["--market-data", "no-live"]);
      api = await connectApi(sim.port, 4243, errors);
    });

    after(async () => {
      api?.disconnect();
      await sim?.stop();
    });

    it("refuses live data with 354, then gives delayed ticks after reqMarketDataType(3)", async () => {
      const refused = next(api, EventName.error, (err, code, reqId) => reqId === 51);
      api.reqMktData(51, STOCK("AAPL"), "", false, false);
      assert.equal((await refused)[1], 354);

      api.reqMarketDataType(3);
      const warned = next(api, EventName.error, (err, code, reqId) => reqId === 52);
      const first = tickerEvents(api, 52, tradeTime(T.DELAYED_LAST_TIMESTAMP));
      api.reqMktData(52, STOCK("AAPL"), "", false, false);
      const [message, code] = await warned;
      assert.equal(code, 10167);
      assert.equal(message.message, "Requested market data is not subscribed. Displaying delayed market data.");
      const events = await first;
      assert.deepEqual(events.slice(0, -1), [
        [EventName.marketDataType, 3],
        [EventName.tickReqParams, 0, "9c0001", 3],
        [EventName.tickPrice, T.DELAYED_BID, 190.49, false],
        [EventName.tickSize, T.DELAYED_BID_SIZE, 500],
        [EventName.tickSize, T.DELAYED_BID_SIZE, 500],
        [EventName.tickPrice, T.DELAYED_ASK, 190.51, false],
        [EventName.tickSize, T.DELAYED_ASK_SIZE, 400],
        [EventName.tickSize, T.DELAYED_ASK_SIZE, 400],
        [EventName.tickPrice, T.DELAYED_LAST, 190.5, false],
        [EventName.tickSize, T.DELAYED_LAST_SIZE, 100],
        [EventName.tickSize, T.DELAYED_LAST_SIZE, 100],
        [EventName.tickSize, T.DELAYED_VOLUME, 1265598],
      ]);
      // The stream that follows keeps to the delayed types.
      const types = new Set();
      await tickerEvents(api, 52, ([name, type]) => name === EventName.tickPrice && types.add(type).size === 3);
      api.cancelMktData(52);
      assert.deepEqual([...types].sort(), [T.DELAYED_BID, T.DELAYED_ASK, T.DELAYED_LAST].sort());
      assert.deepEqual(errors.filter((e) => e.code !== 354 && e.code !== 10167), []);
      assert.doesNotMatch(sim.log(), /malformed|refusing|skipping/);
    });
  });
}
