"""Every order sent from the real window gets a latency timeline: key press,
arrival in the native layer, request on the wire, the broker's first
answer, the first fill and the final status, against both simulators. The
timeline lands in the journal's order_latency table, shows under the
pointer on the order's row, feeds the latency panel, and the platform's own
receipt time falls between the key press and the answer."""
import os
import shutil
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import GUI, DxSim, IbSim, dx_config, new_home, start_window_session, wait_until  # noqa: E402

STAGES = ["key_us", "command_us", "wire_us", "answer_us", "fill_us", "final_us"]

DX_HOTKEYS = """
[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 10
"""

IB_HOTKEYS = """
[[hotkeys]]
key = "Shift+!"
action = "market_buy"
quantity = 5
"""


def latency_rows(home):
    path = os.path.join(home, ".config", "orvane", "orders.db")
    if not os.path.exists(path):
        return []
    db = sqlite3.connect(path, timeout=10)
    db.row_factory = sqlite3.Row
    try:
        return [dict(r) for r in db.execute("SELECT * FROM order_latency ORDER BY id")]
    except sqlite3.OperationalError:
        return []
    finally:
        db.close()


def wait_latency_row(home, check, what):
    return wait_until(lambda: next((r for r in latency_rows(home) if check(r)), None), what=what)


class TimelineChecks:
    def assert_complete_timeline(self, row):
        stages = [row[s] for s in STAGES]
        self.assertTrue(all(v is not None for v in stages), row)
        self.assertEqual(stages[0], 0, "offsets count from the key press")
        self.assertEqual(stages, sorted(stages), f"stages out of order: {row}")

    def hover_shows_timeline(self, win, selector):
        x, y = win.reveal(selector)
        subprocess.run(["xdotool", "mousemove", "--sync", x, y], check=True)
        line = win.wait_text("latency-line", lambda t: bool(t))
        self.assertRegex(line, r"^key→wire [0-9.]+ (µs|ms) · wire→answer [0-9.]+ (µs|ms|s)")
        return line

    def panel_shows_today(self, win, orders):
        win.blur_fields()
        win.key("m")
        win.wait("return !document.getElementById('latency-panel').classList.contains('hidden')")
        figures = win.rows("latency-figures")
        key_wire = next(r for r in figures if r[0] == "key→wire")
        self.assertEqual(key_wire[1], str(orders))
        self.assertRegex(key_wire[2], r"[0-9.]+ (µs|ms)")
        self.assertEqual(len(win.rows("latency-orders")), orders)
        win.screenshot("latency-panel")
        win.key("m")
        win.wait("return document.getElementById('latency-panel').classList.contains('hidden')")


class DxTradeTimeline(unittest.TestCase, TimelineChecks):
    @classmethod
    def setUpClass(cls):
        start_window_session(
            cls, "lat-dx", lambda work: DxSim(work, "--scenario", "demo", "--quiet-market", name="dxtrade-sim-latency"),
            lambda sim: dx_config(sim, hotkeys=DX_HOTKEYS), "latency-dx")

    def test_1_hotkey_order_gets_every_stage_in_the_journal_and_on_screen(self):
        win, sim = self.win, self.sim
        win.dismiss_splash()
        win.key("c")
        win.wait_text("status-text", "dxTrade")
        win.click("#ob-symbol")
        win.key("ctrl+a", "BackSpace")
        win.type("meta")
        win.wait_text("ob-symbol-name", lambda t: bool(t))
        sim.control("push_quote", symbol="META", bid=352.50, ask=352.54)
        win.wait_text("ob-quote", lambda t: t and "352.50" in t)
        win.blur_fields()

        seq = sim.last_seq()
        win.key("shift+exclam")
        win.wait_text("ob-status", "Sent BUY 10 META @ 352.50")
        order = sim.wait_request("POST", "/api/orders/single", since=seq)
        precheck = sim.wait_request("POST", "/api/prospectiveMetrics/orders/single", since=seq)
        self.assertLess(precheck["receivedUs"], order["receivedUs"])

        # The ask comes down through the limit: the order fills.
        sim.control("push_quote", symbol="META", bid=352.40, ask=352.45)
        row = wait_latency_row(self.home, lambda r: r["final_us"] is not None, "the filled order's timeline")
        self.assert_complete_timeline(row)
        self.assertEqual((row["broker"], row["symbol"], row["side"], row["outcome"]),
                         ("dxtrade", "META", "BUY", "filled"))
        self.assertEqual(row["account_id"], "DEMO-1001")
        placed = [o for o in sim.state()["orders"] if o["symbol"] == "META" and o["side"] == "BUY"]
        self.assertIn(row["order_id"], {str(o["orderId"]) for o in placed})
        self.assertRegex(row["key_time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        # The platform's receipt, on the same clock: after the key press, by
        # the time of the answer.
        key = row["key_monotonic_us"]
        self.assertLess(key, order["receivedUs"])
        self.assertLessEqual(order["receivedUs"], key + row["answer_us"])

        self.hover_shows_timeline(win, f'#orders-body tr[data-order-id="{row["order_id"]}"]')
        self.panel_shows_today(win, 1)

    def test_2_a_platform_that_never_answers_the_precheck_does_not_hold_the_order(self):
        win, sim = self.win, self.sim
        sim.control("delay_precheck", ms=3000)
        self.addCleanup(sim.control, "delay_precheck", ms=0)
        seq = sim.last_seq()
        win.key("shift+exclam")
        order = sim.wait_request("POST", "/api/orders/single", since=seq)
        precheck = sim.wait_request("POST", "/api/prospectiveMetrics/orders/single", since=seq)
        self.assertLess(precheck["receivedUs"], order["receivedUs"], "the pre-check still goes first")
        waited_ms = (order["receivedUs"] - precheck["receivedUs"]) / 1000
        self.assertLess(waited_ms, 2000, "the order did not wait for the pre-check's answer")
        self.assertGreaterEqual(waited_ms, 250)
        win.wait_text("ob-status", lambda t: t and t.startswith("Sent BUY 10 META"))
        log = wait_until(lambda: (lambda t: t if "[order] pre-check failed (continuing): " in t else None)(
            win.stderr_text()), what="the pre-check failure line")
        self.assertIn("[order] pre-check failed (continuing): no answer within 250 ms", log)

    def test_3_an_order_refused_before_the_wire_records_nothing_past_the_native_layer(self):
        win, sim = self.win, self.sim
        before = len(latency_rows(self.home))
        sim.stop()  # the platform goes away; the push stream has not noticed yet
        win.key("shift+exclam")
        win.wait_text("ob-status", lambda t: t and t.startswith("Error: "))
        row = wait_latency_row(self.home, lambda r: r["outcome"] == "refused", "the refused order's row")
        self.assertEqual(len(latency_rows(self.home)), before + 1)
        self.assertEqual(row["key_us"], 0)
        self.assertGreaterEqual(row["command_us"], 0)
        self.assertEqual([row[s] for s in STAGES[2:]], [None] * 4, row)


class IbkrTimeline(unittest.TestCase, TimelineChecks):
    @classmethod
    def setUpClass(cls):
        start_window_session(cls, "lat-ib", lambda work: IbSim(work, "--scenario", "demo"),
                             lambda sim: (f'[broker]\nbroker_type = "ibkr"\nbase_url = ""\n'
                                          f'gateway_address = "127.0.0.1:{sim.port}"\nclient_id = 2001\n\n'
                                          f'[account]\nallow_live = false\n{IB_HOTKEYS}'),
                             "latency-ib")

    def test_hotkey_market_order_gets_every_stage(self):
        win = self.win
        win.dismiss_splash()
        win.key("c")
        win.wait_text("status-text", "IBKR")
        win.click("#ob-symbol")
        win.key("ctrl+a", "BackSpace")
        win.type("aapl")
        win.wait_text("ob-symbol-name", lambda t: bool(t))
        win.blur_fields()
        win.key("shift+exclam")
        win.wait_text("ob-status", lambda t: t and t.startswith("Filled BUY 5 AAPL @ "))
        row = wait_latency_row(self.home, lambda r: r["final_us"] is not None, "the filled order's timeline")
        self.assert_complete_timeline(row)
        self.assertEqual((row["broker"], row["symbol"], row["side"], row["outcome"]), ("ibkr", "AAPL", "BUY", "filled"))
        self.hover_shows_timeline(win, f'#orders-body tr[data-order-id="{row["order_id"]}"]')
        self.panel_shows_today(win, 1)


class LatencyReportOption(unittest.TestCase):
    def test_prints_the_day_from_the_journal_without_a_window(self):
        home = new_home("lat-report")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        os.makedirs(os.path.join(home, ".config", "orvane"))
        db = sqlite3.connect(os.path.join(home, ".config", "orvane", "orders.db"))
        db.execute("CREATE TABLE order_latency (id INTEGER PRIMARY KEY AUTOINCREMENT, broker TEXT NOT NULL,"
                   " account_id TEXT, order_id TEXT, order_chain_id TEXT, symbol TEXT, side TEXT,"
                   " key_time TEXT NOT NULL, key_time_ms INTEGER NOT NULL, key_us INTEGER, command_us INTEGER,"
                   " wire_us INTEGER, answer_us INTEGER, fill_us INTEGER, final_us INTEGER, outcome TEXT)")
        # 2026-03-10 14:30 UTC = 10:30 New York.
        for i, wire in enumerate([1000, 3000, 2000]):
            db.execute("INSERT INTO order_latency (broker, key_time, key_time_ms, key_us, command_us, wire_us,"
                       " answer_us) VALUES ('dxtrade', 'x', ?, 0, 100, ?, ?)",
                       (1773153000000 + i, wire, wire + 40000))
        db.commit()
        db.close()
        env = dict(os.environ, HOME=home, DISPLAY=":0-none")
        out = subprocess.run([GUI, "--latency-report", "--day", "2026-03-10"], env=env, capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("Order latency, New York day 2026-03-10: 3 orders", out.stdout)
        self.assertIn("key→wire             3       2.000       3.000       3.000", out.stdout)
        self.assertIn("wire→answer          3      40.000      40.000      40.000", out.stdout)
        bad = subprocess.run([GUI, "--latency-report", "--day", "10/03/2026"], env=env, capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(bad.returncode, 1)
        self.assertIn("invalid --day (expected YYYY-MM-DD): 10/03/2026", bad.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
