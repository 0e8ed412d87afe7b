"""The load run: dxtrade-sim pushes QUOTE updates at a high rate, and an
order storm (orders created, working, partly filled, filled or cancelled,
pushed one changed order per ORDERS message), to a session holding
thousands of orders, and this measures what the real window makes of it.
Not a test: it prints figures and passes no judgement; the last lines are
`name: value` pairs.

Measured over the run window (after the session is connected and all orders
are on screen):
  * CPU time of orvane-gui and every process it started (the WebKit web
    and network processes), from /proc/PID/stat;
  * resident memory of the same processes, sampled every second: peak, the
    value after the first seconds and at the end (growth);
  * the page's cost of one snapshot, with the lists unchanged and with
    every row rebuilt;
  * lag from a quote leaving the simulator (its "date", epoch ms) to the
    page applying the batch carrying it, and on to the screen: the X
    server's next report of the window drawn (bench/load/screen-damage);
  * how many batches reached the page, against the quotes sent;
  * key latency: xdotool presses t (theme) every few seconds; the time until
    the page's root element changes its theme attribute;
  * hotkey-to-wire: xdotool presses the buy hotkey; the time until the
    simulator receives the order request (its receipt time), under load and
    at idle;
  * one order changed among thousands (the simulator fills one): the time
    until its row changes on screen;
  * order rows whose status differs from the simulator's once the storm
    has stopped and the page has caught up;
  * idle: the same processes' CPU with 1 quote/s, no storm, no keys."""
import argparse
import bisect
import os
import statistics
import sys
import tempfile
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import BUILD, GUI, DxSim, Window, descendants, dx_config, new_home, proc_name, wait_until, write_config  # noqa: E402

# Installed in the page through the test probe; it only observes. The lag
# is taken as the handlers run; the screen shows the batch once the engine
# has painted it and the window has drawn that, which the run learns from
# the X server (SCREEN_DAMAGE).
RECORDER = """
window.__load = { lags: [], batches: 0, keys: [] };
/* One entry per batch the page handles: [when handled, age of its newest
   quote, age of its oldest]. A batch may hold several change sets (an
   order's own events come between them, in order) and is drawn as one, so
   an instrument's later quote in it replaces the earlier. A change set
   carries the instruments quoted since the last one, so the oldest quote
   tells how long the first of them waited for its batch; a whole state
   carries every instrument, and only its newest counts. The batch's
   listeners all run in one task, the entry is made after them. */
let batch = null;
function noteQuotes(prices, whole) {
  if (!batch) {
    batch = { quotes: new Map(), whole: false };
    queueMicrotask(endBatch);
  }
  if (whole) batch.whole = true;
  for (const [id, q] of Object.entries(prices || {})) {
    if (q && typeof q.timestamp === 'number') batch.quotes.set(id, q.timestamp);
  }
}
function endBatch() {
  const { quotes, whole } = batch;
  batch = null;
  window.__load.batches += 1;
  if (!quotes.size) return;
  const stamps = [...quotes.values()];
  const newest = Math.max(...stamps);
  const oldest = Math.min(...stamps);
  const now = Date.now();
  window.__load.lags.push([now, now - newest, now - (whole ? newest : oldest)]);
}
window.orvane.listen('state-update', (p) => { noteQuotes(p && p.state && p.state.prices, true); });
window.orvane.listen('state-changes', (c) => { noteQuotes(c && c.prices, false); });
new MutationObserver(() => { window.__load.keys.push(Date.now()); })
  .observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
return true;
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


def order_posts(sim, since):
    # The simulator stamps receipt on CLOCK_MONOTONIC (µs), the clock of
    # time.monotonic() here.
    return [r["receivedUs"] / 1000 for r in sim.requests(since)
            if r["method"] == "POST" and r["target"].split("?")[0] == "/api/orders/single"]


def press_hotkeys(win, sim, count, every):
    """Presses the buy hotkey `count` times; answers the press-to-receipt
    times (ms) of the order requests the simulator got."""
    since = sim.last_seq()
    sent = []
    for _ in range(count):
        sent.append(win.key_stamped("shift+exclam")[1])
        time.sleep(every)
    wait_until(lambda: len(order_posts(sim, since)) >= count, timeout=30, what="the hotkey orders")
    received = order_posts(sim, since)
    return [max(0.0, got - press) for press, got in zip(sent, received)]


def wrong_rows(win, sim, timeout):
    """Order rows whose status differs from the simulator's (missing rows
    count too), once the page has caught up or `timeout` passed."""
    deadline = time.monotonic() + timeout
    while True:
        want = {str(o["orderChainId"]): o["status"] for o in sim.state()["orders"]}
        shown = {key: cells[7] for key, cells in win.order_rows()}
        wrong = sum(1 for key, status in want.items() if shown.get(key) != status)
        wrong += sum(1 for key in shown if key not in want)
        if wrong == 0 or time.monotonic() > deadline:
            return wrong, len(want)
        time.sleep(0.5)


def one_order_change(win, sim, times=3):
    """Time from the simulator filling one working order to its row
    changing on screen (ms), `times` times."""
    out = []
    working = [o for o in sim.state()["orders"] if o["status"] == "WORKING"]
    for o in working[:times]:
        win.run(ROW_WATCH)
        sent = time.time() * 1000
        sim.control("fill_order", chainId=o["orderChainId"])
        changed = win.wait("return window.__rowChanged", timeout=30)
        out.append(changed - sent)
        time.sleep(0.5)
    return out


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
    ap.add_argument("--rate", type=float, default=1000)
    ap.add_argument("--orders", type=int, default=2000)
    ap.add_argument("--key-every", type=float, default=3.0)
    ap.add_argument("--storm-rate", type=float, default=200, help="order transitions per second (0: none)")
    ap.add_argument("--whole-lists", action="store_true", help="ORDERS with the whole list, not the changes")
    ap.add_argument("--idle-seconds", type=int, default=20)
    ap.add_argument("--idle-settle", type=int, default=20, help="seconds after the load before idle is measured")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="orvane-load-")
    home = new_home("load")
    sim_args = ["--scenario", "load", "--orders", str(args.orders), "--quote-rate", str(args.rate)]
    if not args.whole_lists:
        sim_args.append("--changed-orders-only")
    sim = DxSim(work, *sim_args, name="dxtrade-sim-load")
    write_config(home, dx_config(sim, hotkeys=HOTKEYS))
    win = Window(home, "load", env={"SSL_CERT_FILE": sim.ca}, record_orders=False)
    try:
        win.dismiss_splash()
        t0 = time.monotonic()
        win.key("c")
        win.wait_text("status-text", "dxTrade", timeout=180)
        win.wait_text("ord-count", str(args.orders), timeout=180)
        connected_s = time.monotonic() - t0
        win.click("#ob-symbol")
        win.type("AAPL")
        win.blur_fields()
        page_cost = win.run(PAGE_COST)
        one_order = one_order_change(win, sim)
        win.run(RECORDER)
        if args.storm_rate > 0:
            sim.control("storm", rate=args.storm_rate)
        orders0 = len(sim.state()["orders"])
        hotkey_seq0 = sim.last_seq()
        pids = descendants(win.proc.pid)
        names = {pid: proc_name(pid) for pid in pids}
        quotes0 = sim.state()["counters"]["quotesSent"]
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
            time.sleep(max(0.0, min(1.0, next_key - time.monotonic(), next_hotkey - time.monotonic())))
        elapsed = time.monotonic() - start
        cpu1 = {pid: cpu_seconds(pid) for pid in pids}
        peak = {pid: status_kb(pid, "VmHWM") for pid in pids}
        quotes = sim.state()["counters"]["quotesSent"] - quotes0
        backlog = sim.state()["counters"]["maxQueueBytes"]
        # The page may still be working through a backlog; the probe waits
        # its turn on the page's main thread, which is itself a figure.
        probe_t = time.monotonic()
        data = win.run("return window.__load")
        probe_wait = time.monotonic() - probe_t
        screen.wait(timeout=30)
        drawn = screen_times(screen_log)
        storm_orders = len(sim.state()["orders"]) - orders0
        sim.control("storm", rate=0)
        wait_until(lambda: len(order_posts(sim, hotkey_seq0)) >= len(hotkey_sent), timeout=30,
                   what="the hotkey orders")
        received = order_posts(sim, hotkey_seq0)
        hotkey_load = [max(0.0, got - press) for press, got in zip(hotkey_sent, received)]
        rows_wrong, rows_total = wrong_rows(win, sim, timeout=30)

        # Idle: connected, 1 quote/s, no storm, no keys.
        sim.control("quote_rate", rate=1)
        # The page and the web engine work off what the load left (the last
        # batches, freed memory) for some seconds; idle is what follows.
        time.sleep(args.idle_settle)
        idle_used = cpu_window(pids, args.idle_seconds)
        hotkey_idle = press_hotkeys(win, sim, 8, 1.0)
    finally:
        win.close()
        sim.stop()

    wall_start = time.time() * 1000 - (time.monotonic() - start) * 1000
    page_lags = [lag for _, lag, _ in data["lags"]]
    # To the screen: each batch's lag plus its wait for the drawing.
    on_screen = [(t, lag, old, to_screen(drawn, t)) for t, lag, old in data["lags"] if t >= screen_from]
    paint = [wait for _, _, _, wait in on_screen if wait is not None]
    lags = [lag + wait for _, lag, _, wait in on_screen if wait is not None]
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

    print(f"load run: {args.orders} orders, {args.rate:.0f} quote updates/s requested, {elapsed:.1f} s window")
    print(f"  connect until all orders shown: {connected_s:.1f} s")
    print(f"  quotes sent by the simulator:   {quotes} ({quotes / elapsed:.0f}/s); largest push backlog "
          f"{backlog / 1024:.0f} KiB")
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
    if paint:
        print(f"  handlers to the screen ({len(paint)}/{len(page_lags)} batches seen drawn): median "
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
    if key_lags:
        print(f"  key t to theme change ({len(key_lags)}/{len(key_sent)} presses seen): median "
              f"{statistics.median(key_lags):.0f} ms, max {max(key_lags):.0f} ms")
    else:
        print(f"  key t to theme change: none of {len(key_sent)} presses took effect during the run")
    print(f"  probe answer after the run: {probe_wait * 1000:.0f} ms")
    print(f"  order storm: {storm_orders} orders created during the window "
          f"({'whole lists' if args.whole_lists else 'changed orders only'})")
    print("  idle CPU (1 quote/s, no keys), per process:")
    for pid in pids:
        print(f"    {names[pid]:<24} pid {pid:<7} {100 * idle_used[pid] / args.idle_seconds:5.2f}% of one core")

    def used_by(usage, window, *wanted):
        return 100 * sum(v for pid, v in usage.items() if names[pid] in wanted) / window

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
        ("orders", args.orders),
        ("quote_rate_per_s", f"{quotes / elapsed:.0f}"),
        ("storm_orders_created", storm_orders),
        ("batches_handled_per_s", f"{data['batches'] / elapsed:.0f}"),
        *median_p99("quote_to_page", page_lags),
        *median_p99("page_to_screen", paint),
        *median_p99("quote_to_screen", lags),
        *median_p99("quote_oldest_in_batch", oldest),
        *median_p99("key_t_to_theme", key_lags),
        ("key_t_presses_seen", f"{len(key_lags)}/{len(key_sent)}"),
        *median_p99("key_t_to_screen", key_screen),
        *median_p99("hotkey_to_wire_load", hotkey_load),
        *median_p99("hotkey_to_wire_idle", hotkey_idle),
        ("one_order_change_to_screen_ms", " ".join(f"{v:.0f}" for v in one_order)),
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
