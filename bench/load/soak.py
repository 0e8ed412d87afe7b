"""The soak: the real window over a long session, sampled once a minute.

dxtrade-sim (scenario "load") pushes QUOTE updates at --rate per second;
every --fill-every seconds one working order is filled through the
simulator's control path, so the session sees a steady stream of new order
versions that the journal must write. Each minute the script records, per
process (orvane-gui and the WebKit processes it started): resident memory,
open file descriptors and threads; the size of orders.db with its -wal and
-journal files; and the median quote-to-page lag of that minute (the
recorder of load_run.py, as the page's handlers run).

Printed at the end: the samples, the growth of each figure from the end of
the warm-up to the last sample, and the lag medians of the first and last
five minutes (or halves, for runs shorter than ten minutes), against the
goals: memory growth <= 10 MiB, no growth of descriptors or threads (the
highest count of the first and of the last five samples after warm-up), last
lag median within 20% of the first. Not a test: it passes no judgement
beyond printing whether each goal was met."""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from load_run import RECORDER, status_kb  # noqa: E402
from harness import DxSim, Window, descendants, dx_config, new_home, proc_name, write_config  # noqa: E402


def open_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def journal_bytes(home):
    base = os.path.join(home, ".config", "orvane", "orders.db")
    return {suffix or "db": os.path.getsize(base + suffix) if os.path.exists(base + suffix) else 0
            for suffix in ("", "-wal", "-journal")}


def working_chain_ids(sim):
    orders = sim.state().get("orders", [])
    return [o.get("chainId") or o.get("orderChainId") for o in orders
            if str(o.get("status", "")).upper() in ("WORKING", "PLACED", "NEW", "ACCEPTED")]


class Sampler:
    def __init__(self, win, home):
        self.win = win
        self.home = home
        self.rows = []  # one dict per minute

    def sample(self, minute):
        pids = descendants(self.win.proc.pid)
        # Taken out, not copied: the recorder's list would otherwise grow by
        # thousands of entries a minute inside the page, and the soak would
        # count its own samples as the web process's growth.
        lags = self.win.run("return window.__load.lags.splice(0).map(x => x[1])")
        row = {
            "minute": minute,
            "procs": {pid: (proc_name(pid), status_kb(pid, "VmRSS"), open_fds(pid), status_kb(pid, "Threads"))
                      for pid in pids},
            "journal": journal_bytes(self.home),
            "lag": statistics.median(lags) if lags else float("nan"),
            "lags": lags,
        }
        self.rows.append(row)
        total_rss = sum(p[1] for p in row["procs"].values())
        print(f"  min {minute:>3}: RSS {total_rss / 1024:7.1f} MiB, fds {sum(p[2] for p in row['procs'].values()):4d},"
              f" threads {sum(p[3] for p in row['procs'].values()):4d}, journal {row['journal']['db'] / 1024:.0f} KiB"
              f" (+wal {row['journal']['-wal'] / 1024:.0f}, journal {row['journal']['-journal'] / 1024:.0f}),"
              f" lag median {row['lag']:.0f} ms over {len(lags)} batches", flush=True)


def report(rows, warmup):
    base = next((r for r in rows if r["minute"] >= warmup), rows[0])
    last = rows[-1]
    print(f"\ngrowth from minute {base['minute']} (end of warm-up) to minute {last['minute']}:")
    total = {"rss": 0, "fds": 0, "threads": 0}
    for pid, (name, rss, fds, threads) in last["procs"].items():
        b = base["procs"].get(pid)
        if b is None:
            print(f"  {name:<22} pid {pid}: started after the warm-up")
            continue
        d = (rss - b[1], fds - b[2], threads - b[3])
        total = {"rss": total["rss"] + d[0], "fds": total["fds"] + d[1], "threads": total["threads"] + d[2]}
        print(f"  {name:<22} pid {pid:<7} RSS {b[1] / 1024:7.1f} -> {rss / 1024:7.1f} MiB ({d[0] / 1024:+.1f}),"
              f" fds {b[2]} -> {fds} ({d[1]:+d}), threads {b[3]} -> {threads} ({d[2]:+d})")
    gone = set(base["procs"]) - set(last["procs"])
    for pid in gone:
        print(f"  {base['procs'][pid][0]:<22} pid {pid}: ended during the run")
    jb, jl = base["journal"], last["journal"]
    print(f"  journal: orders.db {jb['db'] / 1024:.0f} -> {jl['db'] / 1024:.0f} KiB, -wal {jb['-wal'] / 1024:.0f} -> "
          f"{jl['-wal'] / 1024:.0f} KiB, -journal {jb['-journal'] / 1024:.0f} -> {jl['-journal'] / 1024:.0f} KiB")

    span = 5 if len(rows) >= 10 else max(1, len(rows) // 2)
    # Worker pools start and end threads as work comes and goes, so two
    # single samples differ by chance; a leak raises the ceiling. Compared:
    # the highest count of the first minutes after the warm-up and of the last.
    after = rows[rows.index(base):]
    ceilings = {}
    for what, at in (("fds", 2), ("threads", 3)):
        early = max(sum(p[at] for p in r["procs"].values()) for r in after[:span])
        late = max(sum(p[at] for p in r["procs"].values()) for r in after[-span:])
        ceilings[what] = late - early
        print(f"  {what}: highest of the {span} samples after the warm-up {early}, of the last {span} {late}")
    first = [lag for r in rows[:span] for lag in r["lags"]]
    later = [lag for r in rows[-span:] for lag in r["lags"]]
    first_med = statistics.median(first) if first else float("nan")
    last_med = statistics.median(later) if later else float("nan")
    print(f"lag (quote leaving the simulator -> the page applying it): first {span} min median "
          f"{first_med:.0f} ms, last {span} min median {last_med:.0f} ms")
    print("goals:")
    print(f"  memory growth <= 10 MiB: {total['rss'] / 1024:+.1f} MiB -> {'met' if total['rss'] <= 10240 else 'NOT met'}")
    print(f"  no descriptor growth: {ceilings['fds']:+d} -> {'met' if ceilings['fds'] <= 0 else 'NOT met'}")
    print(f"  no thread growth: {ceilings['threads']:+d} -> {'met' if ceilings['threads'] <= 0 else 'NOT met'}")
    within = first_med > 0 and last_med <= first_med * 1.2
    print(f"  last lag median within 20% of the first: {'met' if within else 'NOT met'}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=int, default=30)
    ap.add_argument("--rate", type=float, default=200)
    ap.add_argument("--orders", type=int, default=2000)
    ap.add_argument("--fill-every", type=float, default=2.0, help="seconds between order fills")
    ap.add_argument("--warmup", type=int, default=5, help="minutes before growth is counted")
    args = ap.parse_args()
    warmup = min(args.warmup, max(1, args.minutes // 5))

    work = tempfile.mkdtemp(prefix="orvane-soak-")
    home = new_home("soak")
    sim = DxSim(work, "--scenario", "load", "--orders", str(args.orders), "--quote-rate", str(args.rate),
                name="dxtrade-sim-soak")
    write_config(home, dx_config(sim))
    win = Window(home, "soak", env={"SSL_CERT_FILE": sim.ca}, record_orders=False)
    fills = 0
    try:
        win.dismiss_splash()
        win.key("c")
        win.wait_text("status-text", "dxTrade", timeout=180)
        win.wait_text("ord-count", str(args.orders), timeout=180)
        win.run(RECORDER)
        chains = working_chain_ids(sim)
        print(f"soak: {args.minutes} min, {args.rate:.0f} quotes/s, one fill every {args.fill_every:.1f} s "
              f"({len(chains)} working orders to fill), warm-up {warmup} min")
        sampler = Sampler(win, home)
        start = time.monotonic()
        sampler.sample(0)
        next_sample, next_fill = start + 60, start + args.fill_every
        while time.monotonic() - start < args.minutes * 60 + 1:
            now = time.monotonic()
            if now >= next_fill and chains:
                sim.control("fill_order", chainId=chains.pop())
                fills += 1
                next_fill += args.fill_every
            if now >= next_sample:
                sampler.sample(round((now - start) / 60))
                next_sample += 60
            time.sleep(max(0.0, min(next_fill, next_sample) - time.monotonic()))
        quotes = sim.state()["counters"]["quotesSent"]
    finally:
        win.close()
        sim.stop()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    print(f"orders filled: {fills}; quotes sent: {quotes}")
    report(sampler.rows, warmup)


if __name__ == "__main__":
    main()
