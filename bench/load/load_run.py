"""The load run: a broker simulator pushes quotes at a high rate to a
session holding thousands of orders and dozens of quoted positions, and
this measures what the real window makes of it. Not a test: it prints
figures and passes no judgement; the last lines are `name: value` pairs.

  --broker dxtrade (default): dxtrade-sim's load scenario, 2,000 orders and
    50 positions (each in a symbol of its own), 1,000 QUOTE updates a
    second spread over AAPL (the order bar's symbol) and the position
    symbols, and an order storm (orders created, working, partly filled,
    filled or cancelled, pushed one changed order per ORDERS message).
  --broker ibkr: ibgw-sim's load scenario, the same orders and positions
    (symbols S001..) and 1,000 price ticks a second (a bid, an ask or a
    last each) over every symbol the client streams through reqMktData;
    no storm. A TWS tick carries no time: a shown quote's send time is that
    of the latest tick, at or before the page handled it, after which its
    ticker showed those values (from the simulator's tick log; when values
    recur, the latest tick that made them, so an age is never overstated).
    The simulator keeps its tick rate while it runs, so idle is a second
    session against one ticking once a second.

Measured over the run window (after the session is connected and all orders
are on screen):
  * CPU time of orvane-gui and every process it started (the WebKit web
    and network processes), from /proc/PID/stat;
  * resident memory of the same processes, sampled every second: peak, the
    value after the first seconds and at the end (growth);
  * the page's cost of one snapshot, with the lists unchanged and with
    every row rebuilt;
  * lag from a quote leaving the simulator (dxTrade: its "date", epoch ms;
    IBKR: the send time of the tick that made the shown values, from the
    tick log) to the page applying the batch carrying it, and on to the
    screen: the X server's next report of the window drawn
    (bench/load/screen-damage);
  * screen age of the order bar's quote: at random moments through the run
    window (50 a second, at least 1,000, uniform, drawn after the run from
    the recorded times, so sampling costs the window nothing), the time
    since the quote the screen shows left the simulator. The quote shown
    at moment t is the newest order-bar quote whose batch was drawn at or
    before t; a batch counts as drawn at the X server's first report of
    drawing at or after the page handled it. It includes the wait for the
    next quote of that symbol (on dxTrade about 50 ms apart: 1,000 a second
    over 51 symbols), the batching and the drawing;
  * how many batches reached the page, against the quotes sent;
  * positions shown with a Last figure, once connected (50 expected);
  * key latency: xdotool presses t (theme) every few seconds; the time until
    the page's root element changes its theme attribute;
  * hotkey-to-wire: xdotool presses the buy hotkey; the time until the
    simulator receives the order (dxTrade: the order request's receipt
    time; IBKR: placeOrder in the simulator's message log), under load and
    at idle;
  * dxTrade: one order changed among thousands (the simulator fills one):
    the time until its row changes on screen;
  * order rows whose status differs from the simulator's once the storm
    has stopped and the page has caught up;
  * idle: the same processes' CPU with 1 quote/s, no storm, no keys (IBKR:
    the processes of the second session).

With --chart the chart and tape panel is open on the order bar's symbol
for the whole run (the page's key g; through the probe's open_chart when
the page has no such key), so its figures can be set beside a run without."""
import argparse
import bisect
import json
import os
import random
import statistics
import sys
import tempfile
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import (BUILD, GUI, PLACE_ORDER, TICK_FIELDS, DxSim, IbSim, Window, descendants, dx_config,  # noqa: E402
                     ib_config, new_home, proc_name, wait_until, write_config)

# Installed in the page through the test probe; it only observes. The lag
# is taken as the handlers run; the screen shows the batch once the engine
# has painted it and the window has drawn that, which the run learns from
# the X server (SCREEN_DAMAGE). OB is the order bar's symbol; VALUES: the
# quotes carry no send time of their own (IBKR), so each batch's shown
# values are kept for the run to find the ticks that made them.
RECORDER = """
window.__load = { lags: [], batches: 0, keys: [], ob: [], seen: [] };
const OB = %s, VALUES = %s;
/* One entry per batch the page handles: [when handled, age of its newest
   quote, age of its oldest]. A batch may hold several change sets (an
   order's own events come between them, in order) and is drawn as one, so
   an instrument's later quote in it replaces the earlier. A change set
   carries the instruments quoted since the last one, so the oldest quote
   tells how long the first of them waited for its batch; a whole state
   carries every instrument, and only its newest counts. The batch's
   listeners all run in one task, the entry is made after them. `ob` holds
   [when handled, the order bar quote's time] of each batch that carried
   it; with VALUES, `seen` holds [when handled, whole, {symbol: [bid, ask,
   last]}] instead, taken out by the run as it goes. */
let batch = null;
function noteQuotes(prices, whole) {
  if (!batch) {
    batch = { quotes: new Map(), whole: false };
    queueMicrotask(endBatch);
  }
  if (whole) batch.whole = true;
  for (const [id, q] of Object.entries(prices || {})) {
    if (!q) continue;
    if (VALUES) batch.quotes.set(id, [q.bid ?? null, q.ask ?? null, q.last ?? null]);
    else if (typeof q.timestamp === 'number') batch.quotes.set(id, q.timestamp);
  }
}
function endBatch() {
  const { quotes, whole } = batch;
  batch = null;
  window.__load.batches += 1;
  if (!quotes.size) return;
  const now = Date.now();
  if (VALUES) {
    window.__load.seen.push([now, whole, Object.fromEntries(quotes)]);
    return;
  }
  const stamps = [...quotes.values()];
  const newest = Math.max(...stamps);
  const oldest = Math.min(...stamps);
  window.__load.lags.push([now, now - newest, now - (whole ? newest : oldest)]);
  if (quotes.has(OB)) window.__load.ob.push([now, quotes.get(OB)]);
}
window.orvane.listen('state-update', (p) => { noteQuotes(p && p.state && p.state.prices, true); });
window.orvane.listen('state-changes', (c) => { noteQuotes(c && c.prices, false); });
new MutationObserver(() => { window.__load.keys.push(Date.now()); })
  .observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
return true;
"""

# The batches' shown values recorded since the last call (VALUES mode).
TAKE_SEEN = "const l = window.__load.seen; window.__load.seen = []; return l"

# The positions table: how many rows, and how many show a figure under the
# "Last" header (null when the table has no such column).
POSITIONS_WITH_LAST = """
const heads = [...document.querySelectorAll('#positions-table thead th')].map((th) => th.textContent.trim());
const column = heads.indexOf('Last');
const rows = [...document.getElementById('positions-body').rows];
if (column < 0) return { rows: rows.length, withLast: null };
const figure = (td) => !!td && /^-?[0-9][0-9,]*(\\.[0-9]+)?/.test(td.textContent.trim());
return { rows: rows.length, withLast: rows.filter((r) => figure(r.cells[column])).length };
"""

# What one snapshot costs the page: the current state handed to the page's
# own handler again, timed: the handler itself, the style and layout it
# leaves behind, and the next frame (which, while the stream runs, may
# include other snapshots). Twice: as it is (the tables stay), and with
# every order carrying a new limit price (every row redrawn; a new version
# number alone changes nothing shown, so the page leaves the rows alone).
PAGE_COST = """
const s = await window.orvane.invoke('get_state');
async function timed(make) {
  const out = [];
  for (let i = 0; i < 3; i++) {
    const state = make(i);
    const t0 = performance.now();
    window.__orvaneDispatch('state-update', { state, revision: s.revision });
    const t1 = performance.now();
    void document.body.offsetHeight;
    const t2 = performance.now();
    await new Promise((r) => requestAnimationFrame(r));
    out.push([t1 - t0, t2 - t1, performance.now() - t0]);
  }
  return out;
}
const same = await timed(() => s.state);
const rebuilt = await timed((i) => ({
  ...s.state,
  positions: [...s.state.positions, { symbol: 'COST' + i, quantity: 1 }],
  orders: s.state.orders.map((o) => ({ ...o, limitPrice: (Number(o.limitPrice) || 0) + 0.01 * (i + 1) })),
}));
return { same, rebuilt, bytes: JSON.stringify(s.state).length };
"""

# Marks the moment the orders table next changes on screen (the frame after
# the first change to its rows).
ROW_WATCH = """
window.__rowChanged = null;
const body = document.getElementById('orders-body');
const watch = new MutationObserver(() => {
  watch.disconnect();
  requestAnimationFrame(() => { window.__rowChanged = Date.now(); });
});
watch.observe(body, { childList: true, subtree: true, characterData: true });
return true;
"""


# The buy hotkey of the run: one share at the ask.
HOTKEYS = """
[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1
"""


SCREEN_DAMAGE = os.path.join(BUILD, "bench", "load", "screen-damage")

# The symbol the run keeps in the order bar; both simulators' load
# scenarios quote it beside the position symbols.
OB_SYMBOL = "AAPL"


def watch_screen(seconds, path):
    """Starts recording what the X server reports drawn, for `seconds`,
    into `path`; answers once it is recording."""
    with open(path, "w") as out:
        proc = subprocess.Popen([SCREEN_DAMAGE, str(seconds)], stdout=out)

    def ready():
        with open(path) as f:
            return f.readline().strip() == "ready"
    wait_until(lambda: ready() or proc.poll() is not None, timeout=10, what="the screen watcher")
    return proc


def screen_times(path):
    """The wall-clock times (ms) of the drawings recorded, in order."""
    with open(path) as f:
        return sorted(float(line.split()[0]) for line in f if line[0].isdigit())


def to_screen(times, handled):
    """Time from a batch's handlers to the next drawing on screen (ms), or
    None when nothing was drawn within a second. Under the storm every
    batch changes what is shown (a new order at least, in nearly all of
    them), so the next drawing is its own; a batch that changed nothing
    shown would be matched with a later one."""
    i = bisect.bisect_left(times, handled)
    if i < len(times) and times[i] - handled < 1000:
        return times[i] - handled
    return None


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kb(pid):
    """Proportional set size: each shared page counted once across the
    processes that map it. Resident sizes added up count the web engine's
    shared libraries once per process."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class DxLoad:
    """dxtrade-sim's load scenario, with the storm and the HTTP control
    paths. Quotes carry their own send time ("date")."""
    name = "dxtrade"
    status = "dxTrade"
    values_mode = False
    # The buy hotkey of the run: one share at the ask.
    hotkeys = HOTKEYS

    def __init__(self, work, args):
        sim_args = ["--scenario", "load", "--orders", str(args.orders), "--positions", str(args.positions),
                    "--quote-rate", str(args.rate)]
        if not args.whole_lists:
            sim_args.append("--changed-orders-only")
        self.sim = DxSim(work, *sim_args, name="dxtrade-sim-load")
        self.env = {"SSL_CERT_FILE": self.sim.ca}
        self.args = args

    def config(self):
        return dx_config(self.sim, hotkeys=self.hotkeys)

    def wire_mark(self):
        return self.sim.last_seq()

    def wire_times(self, since):
        # The simulator stamps receipt on CLOCK_MONOTONIC (µs), the clock of
        # time.monotonic() here.
        return [r["receivedUs"] / 1000 for r in self.sim.requests(since)
                if r["method"] == "POST" and r["target"].split("?")[0] == "/api/orders/single"]

    def orders_made(self):
        return len(self.sim.state()["orders"])

    def quotes_sent(self):
        return self.sim.state()["counters"]["quotesSent"]

    def backlog_text(self):
        return f"; largest push backlog {self.sim.state()['counters']['maxQueueBytes'] / 1024:.0f} KiB"

    def start_storm(self):
        if self.args.storm_rate > 0:
            self.sim.control("storm", rate=self.args.storm_rate)

    def stop_storm(self):
        self.sim.control("storm", rate=0)

    def go_idle(self, win, home, pids):
        self.sim.control("quote_rate", rate=1)
        return win, pids

    def count_wrong(self, shown):
        """Rows (key -> status shown) whose status differs from the
        simulator's, missing and unknown rows included; answers (rows wrong,
        orders checked)."""
        want = {str(o["orderChainId"]): o["status"] for o in self.sim.state()["orders"]}
        wrong = sum(1 for key, status in want.items() if shown.get(key) != status)
        wrong += sum(1 for key in shown if key not in want)
        return wrong, len(want)

    def one_order_change(self, win, times=3):
        """Time from the simulator filling one working order to its row
        changing on screen (ms), `times` times."""
        out = []
        working = [o for o in self.sim.state()["orders"] if o["status"] == "WORKING"]
        for o in working[:times]:
            win.run(ROW_WATCH)
            sent = time.time() * 1000
            self.sim.control("fill_order", chainId=o["orderChainId"])
            changed = win.wait("return window.__rowChanged", timeout=30)
            out.append(changed - sent)
            time.sleep(0.5)
        return out

    def stop(self):
        self.sim.stop()


# ibgw-sim numbers the orders of its scenarios, in order, from this perm id;
# the page keys an order without an order id of its own by it.
FIRST_PERM_ID = 1_000_000_001


class TickIndex:
    """When a quote the page shows left ibgw-sim: its tick log replayed per
    ticker, so that each (bid, ask, last) a ticker went through has the
    send times of the ticks that made it. `tickers` maps a ticker id to its
    symbol (the simulator names each as it starts streaming it)."""

    def __init__(self, ticks, tickers):
        self.times = {}  # (ticker, values) -> send times (epoch ms), ascending
        self.tickers_of = {}  # symbol -> its tickers
        for ticker, symbol in tickers.items():
            self.tickers_of.setdefault(symbol, []).append(ticker)
        state = {}
        for t in ticks:
            field = TICK_FIELDS.get(t["tick_type"])
            if field is None:
                continue
            now = state.setdefault(t["ticker_id"], {"bid": None, "ask": None, "last": None})
            now[field] = round(t["price"], 4)
            values = (now["bid"], now["ask"], now["last"])
            self.times.setdefault((t["ticker_id"], values), []).append(t["ms"])

    @staticmethod
    def key(shown):
        return tuple(None if v is None else round(float(v), 4) for v in shown)

    def sent(self, symbol, shown, before):
        """The send time of the latest tick at or before `before` (epoch ms)
        that left a ticker of `symbol` showing `shown`; None when none did."""
        latest = None
        for ticker in self.tickers_of.get(symbol, ()):
            times = self.times.get((ticker, self.key(shown)), [])
            i = bisect.bisect_right(times, before) - 1
            if i >= 0 and (latest is None or times[i] > latest):
                latest = times[i]
        return latest


class IbLoad:
    """ibgw-sim's load scenario over the TWS API: the orders entered in
    TWS, the positions, and ticks at the run's rate over every symbol the
    client streams; no storm. The simulator cannot change its tick rate
    while it runs, so idle is a second session, against a simulator
    ticking once a second."""
    name = "ibkr"
    status = "IBKR"
    values_mode = True
    # A market order fills at once at the simulator: one share.
    hotkeys = HOTKEYS.replace("limit_buy", "market_buy")

    def __init__(self, work, args):
        self.work = work
        self.args = args
        self.sim = self._start(args.rate, "ibgw-sim-load")
        self.load_sim = self.sim  # its logs outlive the idle session's start
        self.env = None

    def _start(self, rate, name):
        return IbSim(self.work, "--scenario", "load", "--orders", str(self.args.orders),
                     "--positions", str(self.args.positions), "--tick-rate", str(rate), name=name, logs=True)

    def config(self):
        return ib_config(self.sim, hotkeys=self.hotkeys)

    def wire_mark(self):
        return len(self.sim.messages(PLACE_ORDER))

    def wire_times(self, since):
        # Arrival on the system clock (epoch ms): convert to the monotonic
        # clock the presses are stamped on.
        offset = time.time() * 1000 - time.monotonic() * 1000
        return [m["ms"] - offset for m in self.sim.messages(PLACE_ORDER)[since:]]

    def orders_made(self):
        return 0

    def quotes_sent(self):
        return len(self.sim.ticks())

    def backlog_text(self):
        return ""

    def start_storm(self):
        pass

    def stop_storm(self):
        pass

    def one_order_change(self, win):
        return []

    def batch_lags(self, seen, ob_symbol):
        """[when handled, age of its newest quote, of its oldest] per batch
        (as the dxTrade recorder makes them), (when handled, when the order
        bar's quote left) per batch that carried it, and the handled times
        of the batches that changed the order bar's shown quote. Without a
        storm a batch may change nothing on screen (a tick repeating a
        price, or moving only rows scrolled out of view); such a batch
        draws nothing and would be matched with the next batch's drawing."""
        tickers = {ticker: symbol for ticker, (_, symbol, _) in self.load_sim.tickers().items()}
        index = TickIndex(self.load_sim.ticks(), tickers)
        lags, ob, changed = [], [], set()
        ob_before = None
        for handled, whole, quotes in seen:
            sent = {symbol: index.sent(symbol, shown, handled) for symbol, shown in quotes.items()}
            known = [t for t in sent.values() if t is not None]
            if not known:
                continue
            newest = max(known)
            lags.append([handled, handled - newest, handled - (newest if whole else min(known))])
            if ob_symbol in sent:
                ob.append((handled, sent[ob_symbol]))
                shown = TickIndex.key(quotes[ob_symbol])
                if shown != ob_before:
                    changed.add(handled)
                ob_before = shown
        return lags, ob, changed

    def count_wrong(self, shown):
        """Rows (key -> status shown) that differ from the simulator's book:
        its orders entered in TWS (perm ids from FIRST_PERM_ID on, in order;
        every tenth filled, the rest working) and one filled market order
        per placeOrder received. Answers (rows wrong, orders checked)."""
        want = {f"perm-{FIRST_PERM_ID + k}": "FILLED" if k % 10 == 9 else "WORKING"
                for k in range(self.args.orders)}
        wrong = sum(1 for key, status in want.items() if shown.get(key) != status)
        placed = len(self.sim.messages(PLACE_ORDER))
        others = [status for key, status in shown.items() if key not in want]
        wrong += abs(len(others) - placed) + sum(1 for status in others if status != "FILLED")
        return wrong, len(want) + placed

    def go_idle(self, win, home, pids):
        win.close()
        self.sim.stop()
        self.sim = self._start(1, "ibgw-sim-idle")
        write_config(home, self.config())
        win = Window(home, "load-ibkr-idle", record_orders=False)
        connect_window(win, self)
        if self.args.chart:
            open_chart(win)
        return win, descendants(win.proc.pid)

    def stop(self):
        self.sim.stop()


def connect_window(win, broker):
    """Connects the window as a trader does and puts the run's symbol in the
    order bar; answers the seconds until every order was shown."""
    win.dismiss_splash()
    t0 = time.monotonic()
    win.key("c")
    win.wait_text("status-text", broker.status, timeout=180)
    win.wait_text("ord-count", str(broker.args.orders), timeout=180)
    connected_s = time.monotonic() - t0
    win.click("#ob-symbol")
    win.type(OB_SYMBOL)
    win.blur_fields()
    return connected_s


CHART_SHOWN = ("const p = document.getElementById('chart-panel');"
               " const s = document.getElementById('chart-symbol');"
               " return !!p && !p.classList.contains('hidden') && !!s && s.textContent.includes(%s)")


def open_chart(win):
    """Opens the chart panel on the order bar's symbol as a trader does (g);
    answers how it was opened."""
    win.key("g")
    try:
        win.wait(CHART_SHOWN % json.dumps(OB_SYMBOL), timeout=15)
        return "key g"
    except Exception:  # noqa: BLE001 - a page without the panel: the feeds alone
        answer = win.run("return await window.orvane.invoke('open_chart', {symbol: %s})" % json.dumps(OB_SYMBOL))
        if not answer or answer.get("symbol") != OB_SYMBOL:
            raise AssertionError(f"open_chart answered {answer!r}")
        return "open_chart through the probe (the page showed no chart panel)"


def press_hotkeys(win, broker, count, every):
    """Presses the buy hotkey `count` times; answers the press-to-wire
    times (ms) of the orders the simulator got."""
    since = broker.wire_mark()
    sent = []
    for _ in range(count):
        sent.append(win.key_stamped("shift+exclam")[1])
        time.sleep(every)
    wait_until(lambda: len(broker.wire_times(since)) >= count, timeout=30, what="the hotkey orders")
    received = broker.wire_times(since)
    return [max(0.0, got - press) for press, got in zip(sent, received)]


def wrong_rows(win, broker, timeout):
    """Order rows whose status differs from the simulator's (missing rows
    count too), once the page has caught up or `timeout` passed."""
    deadline = time.monotonic() + timeout
    while True:
        wrong, checked = broker.count_wrong({key: cells[7] for key, cells in win.order_rows()})
        if wrong == 0 or time.monotonic() > deadline:
            return wrong, checked
        time.sleep(0.5)


def positions_with_last(win, expected, timeout=30):
    """(rows, rows with a Last figure) of the positions table, once all
    `expected` rows show one or `timeout` passed; (rows, None) when the
    table has no Last column."""
    deadline = time.monotonic() + timeout
    while True:
        seen = win.run(POSITIONS_WITH_LAST)
        done = seen["withLast"] is None or seen["withLast"] >= expected
        if done or time.monotonic() > deadline:
            return seen["rows"], seen["withLast"]
        time.sleep(0.5)


def drawn_at(drawn, handled):
    """The X server's first report of drawing at or after `handled` (ms),
    or None when there is none."""
    i = bisect.bisect_left(drawn, handled)
    return drawn[i] if i < len(drawn) else None


def screen_ages(shown, drawn, moments):
    """Ages (ms) of the order bar's quote on screen at each of `moments`
    (wall ms, ascending): `shown` holds (when the page handled a batch
    carrying that quote, when the quote left the simulator or None),
    `drawn` the X server's drawing times, ascending. The quote on screen at
    t is the newest one of the batches drawn at or before t; moments
    before the first such drawing are skipped."""
    on = sorted((at, sent) for handled, sent in shown
                if sent is not None and (at := drawn_at(drawn, handled)) is not None)
    times, newest = [], []
    for at, sent in on:
        times.append(at)
        newest.append(max(sent, newest[-1]) if newest else sent)
    ages = []
    for t in moments:
        i = bisect.bisect_right(times, t) - 1
        if i >= 0:
            ages.append(t - newest[i])
    return ages


def random_moments(start, end, count, seed=1):
    """`count` moments drawn uniformly from [start, end], ascending; the
    seed keeps runs comparable."""
    rng = random.Random(seed)
    return sorted(rng.uniform(start, end) for _ in range(count))


def median_p99(name, values):
    """The `name`_median_ms and `name`_p99_ms figures of `values` (ms)."""
    if not values:
        return [(f"{name}_median_ms", "none"), (f"{name}_p99_ms", "none")]
    return [(f"{name}_median_ms", f"{statistics.median(values):.0f}"), (f"{name}_p99_ms", f"{pct(values, 99):.0f}")]


def cpu_window(pids, seconds):
    cpu0 = {pid: cpu_seconds(pid) for pid in pids}
    time.sleep(seconds)
    return {pid: cpu_seconds(pid) - cpu0[pid] for pid in pids}


def pct(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=30)
    ap.add_argument("--rate", type=float, default=1000, help="quote updates (IBKR: price ticks) per second")
    ap.add_argument("--broker", choices=["dxtrade", "ibkr"], default="dxtrade")
    ap.add_argument("--orders", type=int, default=2000)
    ap.add_argument("--positions", type=int, default=50, help="quoted positions, each in a symbol of its own")
    ap.add_argument("--key-every", type=float, default=3.0)
    ap.add_argument("--storm-rate", type=float, default=200,
                    help="dxTrade: order transitions per second (0: none)")
    ap.add_argument("--whole-lists", action="store_true", help="dxTrade: ORDERS with the whole list, not the changes")
    ap.add_argument("--age-samples-per-s", type=float, default=50,
                    help="moments of the screen age sampled per second of the run (at least 1,000)")
    ap.add_argument("--idle-seconds", type=int, default=20)
    ap.add_argument("--idle-settle", type=int, default=20, help="seconds after the load before idle is measured")
    ap.add_argument("--chart", action="store_true", help="the chart and tape open on the order bar's symbol")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="orvane-load-")
    home = new_home("load")
    broker = (DxLoad if args.broker == "dxtrade" else IbLoad)(work, args)
    write_config(home, broker.config())
    win = None
    seen = []  # VALUES mode: the batches' shown values, taken out as the run goes
    try:
        win = Window(home, f"load-{broker.name}", env=broker.env, record_orders=False)
        connected_s = connect_window(win, broker)
        chart_opened = open_chart(win) if args.chart else "no"
        positions_rows, positions_last = positions_with_last(win, args.positions)
        page_cost = win.run(PAGE_COST)
        one_order = broker.one_order_change(win)
        win.run(RECORDER % (json.dumps(OB_SYMBOL), json.dumps(broker.values_mode)))
        broker.start_storm()
        orders0 = broker.orders_made()
        hotkey_seq0 = broker.wire_mark()
        pids = descendants(win.proc.pid)
        names = {pid: proc_name(pid) for pid in pids}
        quotes0 = broker.quotes_sent()
        screen_log = os.path.join(work, "screen.txt")
        screen = watch_screen(args.seconds + 1, screen_log)
        screen_from = time.time() * 1000
        cpu0 = {pid: cpu_seconds(pid) for pid in pids}
        rss = []          # (seconds into the run, total kB)
        rss_each = {}     # pid -> [(seconds into the run, kB)]
        pss = []          # (seconds into the run, total kB), every 5 s
        key_sent = []     # ms, wall clock
        start = time.monotonic()
        # The theme change redraws the whole window; a hotkey pressed just
        # after it would wait behind that drawing, which says nothing about
        # the load. The hotkey keeps the theme key's period, half way between.
        next_key = start + 1.0
        next_hotkey = next_key + args.key_every / 2
        next_take = start + 5.0
        hotkey_sent = []  # ms, monotonic clock (the simulator's receipt clock)
        while time.monotonic() - start < args.seconds:
            now = time.monotonic()
            each = {pid: status_kb(pid, "VmRSS") for pid in pids}
            for pid, kb in each.items():
                rss_each.setdefault(pid, []).append((now - start, kb))
            rss.append((now - start, sum(each.values())))
            if not pss or now - start >= pss[-1][0] + 5.0:
                pss.append((now - start, sum(pss_kb(pid) for pid in pids)))
            if now >= next_key:
                key_sent.append(win.key_stamped("t")[0])
                next_key += args.key_every
            if time.monotonic() >= next_hotkey:
                hotkey_sent.append(win.key_stamped("shift+exclam")[1])
                next_hotkey += args.key_every
            if broker.values_mode and time.monotonic() >= next_take:
                seen.extend(win.run(TAKE_SEEN))
                next_take += 5.0
            time.sleep(max(0.0, min(1.0, next_key - time.monotonic(), next_hotkey - time.monotonic())))
        elapsed = time.monotonic() - start
        cpu1 = {pid: cpu_seconds(pid) for pid in pids}
        peak = {pid: status_kb(pid, "VmHWM") for pid in pids}
        quotes = broker.quotes_sent() - quotes0
        backlog = broker.backlog_text()
        # The page may still be working through a backlog; the probe waits
        # its turn on the page's main thread, which is itself a figure.
        probe_t = time.monotonic()
        data = win.run("return window.__load")
        probe_wait = time.monotonic() - probe_t
        seen.extend(data["seen"])
        screen.wait(timeout=30)
        drawn = screen_times(screen_log)
        storm_orders = broker.orders_made() - orders0
        broker.stop_storm()
        wait_until(lambda: len(broker.wire_times(hotkey_seq0)) >= len(hotkey_sent), timeout=30,
                   what="the hotkey orders")
        received = broker.wire_times(hotkey_seq0)
        hotkey_load = [max(0.0, got - press) for press, got in zip(hotkey_sent, received)]
        rows_wrong, rows_total = wrong_rows(win, broker, timeout=30)

        # Idle: connected, 1 quote/s, no storm, no keys.
        win, idle_pids = broker.go_idle(win, home, pids)
        idle_names = {pid: proc_name(pid) for pid in idle_pids}
        # The page and the web engine work off what the load left (the last
        # batches, freed memory) for some seconds; idle is what follows.
        time.sleep(args.idle_settle)
        idle_used = cpu_window(idle_pids, args.idle_seconds)
        hotkey_idle = press_hotkeys(win, broker, 8, 1.0)
    finally:
        if win is not None:
            win.close()
        broker.stop()

    wall_start = time.time() * 1000 - (time.monotonic() - start) * 1000
    if broker.values_mode:
        batch_lags, ob_shown, changed = broker.batch_lags(seen, OB_SYMBOL)
    else:
        batch_lags, ob_shown = data["lags"], data["ob"]
        changed = None
    page_lags = [lag for _, lag, _ in batch_lags]
    # To the screen: each batch's lag plus its wait for the drawing.
    every_batch = [(t, lag, old, to_screen(drawn, t)) for t, lag, old in batch_lags if t >= screen_from]
    # Without a storm (IBKR) only a batch that changed the order bar's
    # quote surely changed the screen; the figures over every batch stay
    # beside them.
    on_screen = every_batch if changed is None else [b for b in every_batch if b[0] in changed]
    run_end = wall_start + elapsed * 1000
    age_moments = max(1000, int(args.age_samples_per_s * elapsed))
    # From the first second on: before it, the screen may still show a
    # quote drawn before the recorder was installed.
    ages = screen_ages(ob_shown, drawn, random_moments(wall_start + 1000, run_end, age_moments))
    paint = [wait for _, _, _, wait in on_screen if wait is not None]
    lags = [lag + wait for _, lag, _, wait in on_screen if wait is not None]
    paint_all = [wait for _, _, _, wait in every_batch if wait is not None]
    lags_all = [lag + wait for _, lag, _, wait in every_batch if wait is not None]
    oldest = [old + wait for _, _, old, wait in on_screen if wait is not None]
    early = [lag + wait for t, lag, _, wait in on_screen if wait is not None and t - wall_start < 5000]
    late = [lag + wait for t, lag, _, wait in on_screen
            if wait is not None and t - wall_start > (elapsed - 5) * 1000]
    keys = data["keys"]
    key_lags = []
    key_screen = []
    for sent in key_sent:
        later = [k for k in keys if k >= sent]
        if later:
            key_lags.append(min(later) - sent)
            wait = to_screen(drawn, min(later))
            if wait is not None:
                key_screen.append(key_lags[-1] + wait)

    print(f"load run ({broker.name}): {args.orders} orders, {args.positions} positions, {args.rate:.0f} quote "
          f"updates/s requested, {elapsed:.1f} s window")
    print(f"  connect until all orders shown: {connected_s:.1f} s")
    print(f"  positions shown: {positions_rows}, with a Last figure: "
          f"{'no Last column' if positions_last is None else positions_last}")
    print(f"  quotes sent by the simulator:   {quotes} ({quotes / elapsed:.0f}/s){backlog}")
    print(f"  batches handled by the page:    {data['batches']} ({data['batches'] / elapsed:.0f}/s)")
    print("  CPU time over the window:")
    total = 0.0
    for pid in pids:
        used = cpu1[pid] - cpu0.get(pid, 0.0)
        total += used
        series = rss_each.get(pid, [(0, 0)])
        at5 = next((kb for t, kb in series if t >= 5.0), series[0][1])
        print(f"    {names[pid]:<24} pid {pid:<7} {used:6.1f} s  ({100 * used / elapsed:5.1f}% of one core)"
              f"  peak RSS {peak[pid] / 1024:7.1f} MiB, at 5 s {at5 / 1024:7.1f} MiB, end {series[-1][1] / 1024:7.1f} MiB")
    print(f"    {'total':<24} {'':11} {total:6.1f} s  ({100 * total / elapsed:5.1f}% of one core)")
    settle = next((kb for t, kb in rss if t >= 5.0), rss[0][1] if rss else 0)
    if rss:
        print(f"  resident memory (all processes): start {rss[0][1] / 1024:.1f} MiB, at 5 s {settle / 1024:.1f} MiB, "
              f"end {rss[-1][1] / 1024:.1f} MiB, max {max(kb for _, kb in rss) / 1024:.1f} MiB; "
              f"growth after 5 s {(rss[-1][1] - settle) / 1024:+.1f} MiB")
        # Single samples swing with garbage collection; medians of the
        # seconds 5 to 15 and of the last 10 s show the trend.
        early_rss = [kb for t, kb in rss if 5.0 <= t < 15.0]
        late_rss = [kb for t, kb in rss if t >= elapsed - 10.0]
        if early_rss and late_rss:
            print(f"    median 5-15 s {statistics.median(early_rss) / 1024:.1f} MiB, last 10 s "
                  f"{statistics.median(late_rss) / 1024:.1f} MiB")
        if pss:
            print(f"  proportional memory (all processes, shared pages once): max {max(kb for _, kb in pss) / 1024:.1f} MiB")
        each_10s = [next(kb for t, kb in rss if t >= mark) for mark in range(0, int(elapsed), 10)]
        print("    every 10 s (MiB): " + " ".join(f"{kb / 1024:.0f}" for kb in each_10s))
    for label, costs in (("unchanged lists", page_cost["same"]), ("all rows rebuilt", page_cost["rebuilt"])):
        print(f"  one snapshot ({page_cost['bytes'] / 1024:.0f} KiB of JSON), {label}: handler "
              f"{statistics.median(c[0] for c in costs):.0f} ms, style and layout "
              f"{statistics.median(c[1] for c in costs):.0f} ms, to the next frame "
              f"{statistics.median(c[2] for c in costs):.0f} ms (median of {len(costs)})")
    if page_lags:
        print(f"  quote-to-page lag over {len(page_lags)} batches (as the handlers ran): median "
              f"{statistics.median(page_lags):.0f} ms, p99 {pct(page_lags, 99):.0f} ms")
    if changed is not None:
        print(f"  batches that changed the order bar's {OB_SYMBOL} quote: {len(on_screen)} of {len(every_batch)}; "
              f"the screen figures below count those (over every batch: handlers to the screen p99 "
              f"{pct(paint_all, 99) if paint_all else float('nan'):.0f} ms, quote-to-screen p99 "
              f"{pct(lags_all, 99) if lags_all else float('nan'):.0f} ms)")
    if paint:
        print(f"  handlers to the screen ({len(paint)}/{len(on_screen)} batches seen drawn): median "
              f"{statistics.median(paint):.0f} ms, p99 {pct(paint, 99):.0f} ms")
    if lags:
        print(f"  quote-to-screen lag over {len(lags)} batches: median {statistics.median(lags):.0f} ms, "
              f"p99 {pct(lags, 99):.0f} ms, max {max(lags):.0f} ms")
        print(f"    the oldest quote of each batch, to the screen (its wait for the batch included): median "
              f"{statistics.median(oldest):.0f} ms, p99 {pct(oldest, 99):.0f} ms")
        if early and late:
            print(f"    first 5 s median {statistics.median(early):.0f} ms, last 5 s median "
                  f"{statistics.median(late):.0f} ms")
    else:
        print("  quote-to-screen lag: no batch with a quote reached the screen")
    if ages:
        print(f"  screen age of the order bar's {OB_SYMBOL} quote at {len(ages)} random moments: median "
              f"{statistics.median(ages):.0f} ms, p99 {pct(ages, 99):.0f} ms, max {max(ages):.0f} ms "
              f"({len(ob_shown)} batches carried it)")
    else:
        print(f"  screen age of the order bar's quote: no {OB_SYMBOL} quote was seen drawn")
    if key_lags:
        print(f"  key t to theme change ({len(key_lags)}/{len(key_sent)} presses seen): median "
              f"{statistics.median(key_lags):.0f} ms, max {max(key_lags):.0f} ms")
    else:
        print(f"  key t to theme change: none of {len(key_sent)} presses took effect during the run")
    print(f"  probe answer after the run: {probe_wait * 1000:.0f} ms")
    if broker.name == "dxtrade":
        print(f"  order storm: {storm_orders} orders created during the window "
              f"({'whole lists' if args.whole_lists else 'changed orders only'})")
    print("  idle CPU (1 quote/s, no keys), per process:")
    for pid in idle_pids:
        print(f"    {idle_names[pid]:<24} pid {pid:<7} {100 * idle_used[pid] / args.idle_seconds:5.2f}% of one core")

    def used_by(usage, window, *wanted):
        return 100 * sum(v for pid, v in usage.items() if {**names, **idle_names}[pid] in wanted) / window

    load_used = {pid: cpu1[pid] - cpu0.get(pid, 0.0) for pid in pids}
    rss_max = max(kb for _, kb in rss) / 1024 if rss else float("nan")
    late_rss = [kb for t, kb in rss if t >= elapsed - 10.0]
    warm_rss = [kb for t, kb in rss if 10.0 <= t < 20.0]
    # Where a hotkey order's time went, stage by stage, from the window's
    # own order journal (both the orders under load and those at idle).
    report = subprocess.run([GUI, "--latency-report"], env=dict(os.environ, HOME=home),
                            capture_output=True, text=True, timeout=60)
    print("  hotkey orders' stages (orvane-gui --latency-report):")
    for line in (report.stdout or report.stderr).splitlines():
        print(f"    {line}")
    figures = [
        ("broker", broker.name),
        ("chart", chart_opened),
        ("orders", args.orders),
        ("positions_shown", positions_rows),
        ("positions_with_last", "none (no Last column)" if positions_last is None else positions_last),
        ("quote_rate_per_s", f"{quotes / elapsed:.0f}"),
        ("storm_orders_created", storm_orders),
        ("batches_handled_per_s", f"{data['batches'] / elapsed:.0f}"),
        *median_p99("quote_to_page", page_lags),
        *median_p99("page_to_screen", paint),
        *median_p99("quote_to_screen", lags),
        *(median_p99("page_to_screen_all_batches", paint_all) + median_p99("quote_to_screen_all_batches", lags_all)
          if changed is not None else []),
        *median_p99("quote_oldest_in_batch", oldest),
        *median_p99("quote_screen_age", ages),
        ("quote_screen_age_samples", len(ages)),
        *median_p99("key_t_to_theme", key_lags),
        ("key_t_presses_seen", f"{len(key_lags)}/{len(key_sent)}"),
        *median_p99("key_t_to_screen", key_screen),
        *median_p99("hotkey_to_wire_load", hotkey_load),
        *median_p99("hotkey_to_wire_idle", hotkey_idle),
        ("one_order_change_to_screen_ms", " ".join(f"{v:.0f}" for v in one_order) or "none"),
        ("cpu_gui_plus_web_load_pct", f"{used_by(load_used, elapsed, 'orvane-gui', 'WebKitWebProces'):.1f}"),
        ("cpu_all_load_pct", f"{100 * sum(load_used.values()) / elapsed:.1f}"),
        ("cpu_gui_plus_web_idle_pct",
         f"{used_by(idle_used, args.idle_seconds, 'orvane-gui', 'WebKitWebProces'):.2f}"),
        ("rss_all_max_mib", f"{rss_max:.0f}"),
        ("pss_all_max_mib", f"{max(kb for _, kb in pss) / 1024:.0f}" if pss else "none"),
        ("rss_growth_after_warmup_mib",
         f"{(statistics.median(late_rss) - statistics.median(warm_rss)) / 1024:+.1f}" if late_rss and warm_rss
         else "none"),
        ("order_rows_wrong", f"{rows_wrong}"),
        ("order_rows_checked", f"{rows_total}"),
    ]
    for name, value in figures:
        print(f"{name}: {value}")
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
