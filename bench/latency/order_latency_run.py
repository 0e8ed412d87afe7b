"""Key-to-wire and wire-to-answer of hotkey orders in the real window, as a
trader meets them: xdotool presses Shift+! (a limit buy, dxTrade; a market
buy, IBKR) every couple of seconds at idle, against dxtrade-sim over plain
HTTP on loopback or against ibgw-sim. The figures come from the orders'
own timelines in the journal (order_latency), plus, for dxTrade, the
platform's receipt time of the order on the same monotonic clock as the
command's arrival. Not a test: it prints figures and passes no judgement.

  python3 bench/latency/order_latency_run.py --broker dxtrade --orders 40
  python3 bench/latency/order_latency_run.py --broker ibkr --orders 40

Needs a display (scripts/xvfb.sh) and a build (ORVANE_BUILD, default build)."""
import argparse
import os
import shutil
import sqlite3
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import DxSim, IbSim, SimProcess, DXSIM, Window, new_home, wait_until, write_config  # noqa: E402

SPANS = [("key→command", "key_us", "command_us"), ("command→wire", "command_us", "wire_us"),
         ("key→wire", "key_us", "wire_us"), ("wire→answer", "wire_us", "answer_us")]


class PlainDxSim(DxSim):
    """dxtrade-sim without TLS: the platform on plain HTTP."""

    def __init__(self, workdir, *args):  # noqa: super().__init__ would add --tls
        SimProcess.__init__(self, workdir, "dxtrade-sim-plain", [DXSIM, *args])
        self.base_url = f"http://127.0.0.1:{self.port}"


def percentile(values, p):
    ordered = sorted(values)
    rank = max(1, min(len(ordered), -(-len(ordered) * p // 100)))
    return ordered[int(rank) - 1]


def figures(label, values_us):
    if not values_us:
        return f"{label:<16} n=0"
    return (f"{label:<16} n={len(values_us):<4} median {statistics.median(values_us) / 1000:8.3f} ms"
            f"   p99 {percentile(values_us, 99) / 1000:8.3f} ms   max {max(values_us) / 1000:8.3f} ms")


def rows(home):
    db = sqlite3.connect(os.path.join(home, ".config", "orvane", "orders.db"), timeout=10)
    db.row_factory = sqlite3.Row
    try:
        return [dict(r) for r in db.execute("SELECT * FROM order_latency ORDER BY id")]
    finally:
        db.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--broker", choices=["dxtrade", "ibkr"], default="dxtrade")
    ap.add_argument("--orders", type=int, default=30)
    ap.add_argument("--spacing", type=float, default=1.5, help="seconds between presses")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="orvane-latency-run-")
    home = new_home("latency-run")
    hotkey = 'limit_buy' if args.broker == "dxtrade" else 'market_buy'
    hotkeys = f'\n[[hotkeys]]\nkey = "Shift+!"\naction = "{hotkey}"\nquantity = 1\n'
    sim = win = None
    try:
        if args.broker == "dxtrade":
            sim = PlainDxSim(work, "--scenario", "empty", "--quiet-market")
            write_config(home, f'[broker]\nbroker_type = "dxtrade"\nbase_url = "{sim.base_url}"\n'
                               f'username = "demo"\npassword = "demo-pass"\n\n[account]\nallow_live = false\n'
                               + hotkeys)
        else:
            sim = IbSim(work, "--scenario", "demo")
            write_config(home, f'[broker]\nbroker_type = "ibkr"\nbase_url = ""\n'
                               f'gateway_address = "127.0.0.1:{sim.port}"\nclient_id = 2001\n\n'
                               f'[account]\nallow_live = false\n' + hotkeys)
        win = Window(home, f"latency-run-{args.broker}")
        win.dismiss_splash()
        win.key("c")
        win.wait_text("status-text", "dxTrade" if args.broker == "dxtrade" else "IBKR")
        win.click("#ob-symbol")
        win.key("ctrl+a", "BackSpace")
        win.type("aapl")
        win.wait_text("ob-symbol-name", lambda t: bool(t))
        if args.broker == "dxtrade":
            # Far below the market: the orders stay working and the book stays small.
            sim.control("push_quote", symbol="AAPL", bid=100.00, ask=100.04)
            win.wait_text("ob-quote", lambda t: t and "100.00" in t)
        win.blur_fields()

        for i in range(args.orders):
            time.sleep(args.spacing)
            win.key("shift+exclam")
            wait_until(lambda: len(rows(home)) > i and rows(home)[i]["answer_us"] is not None,
                       what=f"order {i + 1}'s answer")
        done = rows(home)
        print(f"{args.broker}: {len(done)} hotkey orders at idle, one every {args.spacing} s")
        for label, a, b in SPANS:
            print(figures(label, [r[b] - r[a] for r in done if r[a] is not None and r[b] is not None]))
        if args.broker == "dxtrade":
            orders = [r for r in sim.requests() if r["target"] == "/api/orders/single"]
            prechecks = [r for r in sim.requests() if r["target"].startswith("/api/prospectiveMetrics")]
            gaps = [o["receivedUs"] - p["receivedUs"] for o, p in zip(orders, prechecks)]
            print(figures("key→precheck", [p["receivedUs"] - r["key_monotonic_us"] for p, r in zip(prechecks, done)])
                  + "   (platform receipt)")
            print(figures("key→order", [o["receivedUs"] - r["key_monotonic_us"] for o, r in zip(orders, done)])
                  + "   (platform receipt)")
            print(figures("precheck→order", gaps) + "   (platform receipt times)")
    finally:
        if win is not None:
            win.close()
        if sim is not None:
            sim.stop()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
