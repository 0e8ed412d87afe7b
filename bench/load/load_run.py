"""The load run: dxtrade-sim pushes QUOTE updates at a high rate to a
session holding thousands of orders, and this measures what the real window
makes of it. Not a test: it prints figures and passes no judgement.

Measured over the run window (after the session is connected and all orders
are on screen):
  * CPU time of orvane-gui and every process it started (the WebKit web
    and network processes), from /proc/PID/stat;
  * resident memory of the same processes, sampled every second: peak, the
    value after the first seconds and at the end (growth);
  * the page's cost of one snapshot, with the lists unchanged and with
    every row rebuilt;
  * lag from a quote leaving the simulator (its "date", epoch ms) to the
    frame after the page applied the snapshot carrying it: median, p99, max;
  * how many snapshots reached the page, against the quotes sent;
  * key latency: xdotool presses t (theme) every few seconds; the time until
    the page's root element changes its theme attribute."""
import argparse
import os
import statistics
import sys
import tempfile
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import DxSim, Window, dx_config, new_home, wait_until, write_config  # noqa: E402

# Installed in the page through the test probe; it only observes.
RECORDER = """
window.__load = { lags: [], snapshots: 0, keys: [] };
window.orvane.listen('state-update', (p) => {
  window.__load.snapshots += 1;
  const prices = p && p.state && p.state.prices;
  if (!prices) return;
  let newest = 0;
  for (const q of Object.values(prices)) {
    if (q && typeof q.timestamp === 'number' && q.timestamp > newest) newest = q.timestamp;
  }
  if (!newest) return;
  requestAnimationFrame(() => { const now = Date.now(); window.__load.lags.push([now, now - newest]); });
});
new MutationObserver(() => { window.__load.keys.push(Date.now()); })
  .observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
return true;
"""

# What one snapshot costs the page: the current state handed to the page's
# own handler again, timed: the handler itself, the style and layout it
# leaves behind, and the next frame (which, while the stream runs, may
# include other snapshots). Twice: as it is (the tables stay), and with
# every order carrying a new version (both tables rebuilt).
PAGE_COST = """
const s = await window.orvane.invoke('get_state');
async function timed(make) {
  const out = [];
  for (let i = 0; i < 3; i++) {
    const state = make(i);
    const t0 = performance.now();
    window.__orvaneDispatch('state-update', { state });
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
  orders: s.state.orders.map((o) => ({ ...o, version: 1000000 + i })),
}));
return { same, rebuilt, bytes: JSON.stringify(s.state).length };
"""


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            continue
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def proc_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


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
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="orvane-load-")
    home = new_home("load")
    sim = DxSim(work, "--scenario", "load", "--orders", str(args.orders), "--quote-rate", str(args.rate),
                name="dxtrade-sim-load")
    write_config(home, dx_config(sim))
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
        win.run(RECORDER)
        pids = descendants(win.proc.pid)
        names = {pid: proc_name(pid) for pid in pids}
        quotes0 = sim.state()["counters"]["quotesSent"]
        cpu0 = {pid: cpu_seconds(pid) for pid in pids}
        rss = []          # (seconds into the run, total kB)
        rss_each = {}     # pid -> [(seconds into the run, kB)]
        key_sent = []     # ms, wall clock
        start = time.monotonic()
        next_key = start + 1.0
        while time.monotonic() - start < args.seconds:
            now = time.monotonic()
            each = {pid: status_kb(pid, "VmRSS") for pid in pids}
            for pid, kb in each.items():
                rss_each.setdefault(pid, []).append((now - start, kb))
            rss.append((now - start, sum(each.values())))
            if now >= next_key:
                key_sent.append(time.time() * 1000)
                win.key("t")
                next_key += args.key_every
            time.sleep(max(0.0, min(1.0, next_key - time.monotonic())))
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
    finally:
        win.close()
        sim.stop()

    wall_start = time.time() * 1000 - (time.monotonic() - start) * 1000
    lags = [lag for _, lag in data["lags"]]
    early = [lag for t, lag in data["lags"] if t - wall_start < 5000]
    late = [lag for t, lag in data["lags"] if t - wall_start > (elapsed - 5) * 1000]
    keys = data["keys"]
    key_lags = []
    for sent in key_sent:
        later = [k for k in keys if k >= sent]
        if later:
            key_lags.append(min(later) - sent)

    print(f"load run: {args.orders} orders, {args.rate:.0f} quote updates/s requested, {elapsed:.1f} s window")
    print(f"  connect until all orders shown: {connected_s:.1f} s")
    print(f"  quotes sent by the simulator:   {quotes} ({quotes / elapsed:.0f}/s); largest push backlog "
          f"{backlog / 1024:.0f} KiB")
    print(f"  snapshots handled by the page:  {data['snapshots']} ({data['snapshots'] / elapsed:.0f}/s)")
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
        each_10s = [next(kb for t, kb in rss if t >= mark) for mark in range(0, int(elapsed), 10)]
        print("    every 10 s (MiB): " + " ".join(f"{kb / 1024:.0f}" for kb in each_10s))
    for label, costs in (("unchanged lists", page_cost["same"]), ("all rows rebuilt", page_cost["rebuilt"])):
        print(f"  one snapshot ({page_cost['bytes'] / 1024:.0f} KiB of JSON), {label}: handler "
              f"{statistics.median(c[0] for c in costs):.0f} ms, style and layout "
              f"{statistics.median(c[1] for c in costs):.0f} ms, to the next frame "
              f"{statistics.median(c[2] for c in costs):.0f} ms (median of {len(costs)})")
    if lags:
        print(f"  quote-to-screen lag over {len(lags)} frames: median {statistics.median(lags):.0f} ms, "
              f"p99 {pct(lags, 99):.0f} ms, max {max(lags):.0f} ms")
        if early and late:
            print(f"    first 5 s median {statistics.median(early):.0f} ms, last 5 s median "
                  f"{statistics.median(late):.0f} ms")
    else:
        print("  quote-to-screen lag: no snapshot with a quote reached the screen")
    if key_lags:
        print(f"  key t to theme change ({len(key_lags)}/{len(key_sent)} presses seen): median "
              f"{statistics.median(key_lags):.0f} ms, max {max(key_lags):.0f} ms")
    else:
        print(f"  key t to theme change: none of {len(key_sent)} presses took effect during the run")
    print(f"  probe answer after the run: {probe_wait * 1000:.0f} ms")
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
