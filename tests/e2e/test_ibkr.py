"""The whole client against ibgw-sim (the TWS API on loopback), worked with
keys and clicks on the real window: connect, the account's positions and
open orders, a limit order placed and cancelled, the P&L stream, and a
disconnect that ends the connector's four threads; the market on screen: a
held position's last price and P&L from the gateway's ticks, and the limit
hotkey priced at the gateway's bid. Without a gateway the page tells the
trader what to check."""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import IbSim, Window, free_port, new_home, start_window_session, wait_until, write_config  # noqa: E402

SYMBOL, SIDE, TYPE, QTY, LIMIT, FILL, PNL, STATUS, TIME = range(9)
FINAL = {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}
THREAD_EXITS = ["[ibkr] P&L stream thread exited", "[ibkr] order stream thread exited",
                "[ibkr] position polling thread exited", "[ibkr] quote stream thread exited"]
# Positions columns.
P_SYMBOL, P_QTY, P_COST, P_BASIS, P_LAST, P_PNL, P_ACT = range(7)


def ib_config(port):
    return (f'[broker]\nbroker_type = "ibkr"\nbase_url = ""\ngateway_address = "127.0.0.1:{port}"\n'
            f'client_id = 2001\n\n[account]\nallow_live = false\n')


def connect(win):
    win.dismiss_splash()
    win.key("c")


class GatewaySession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_window_session(cls, "ib", lambda work: IbSim(work, "--scenario", "demo", "--pnl-interval-ms", "500"),
                             lambda sim: ib_config(sim.port), "ibkr")

    @classmethod
    def tearDownClass(cls):
        cls.win.screenshot("end")

    def wait_order(self, check, what):
        return self.win.wait_rows("orders-body", lambda rows: next((r for r in rows if check(r)), None), what=what)

    def test_1_connect_shows_positions_open_orders_and_pnl(self):
        win = self.win
        connect(win)
        win.wait_text("status-text", "IBKR")
        self.assertTrue(win.has_class("status-dot", "connected"))
        self.assertIn("DU1234567", win.wait_text("account-desc", lambda t: bool(t)) +
                      win.run("return document.getElementById('account-select').value"))

        # TSLA, closed earlier today, is reported with size 0 and left out.
        rows = win.wait_rows("positions-body", lambda rows: rows if len(rows) == 3 else None,
                             what="the three open positions")
        self.assertEqual({tuple(r[:2]) for r in rows}, {("AAPL", "100.0"), ("MSFT", "-50.0"), ("NVDA", "20.0")})
        msft = next(r for r in rows if r[0] == "MSFT")
        self.assertEqual([msft[P_COST], msft[P_BASIS], msft[P_ACT]], ["20750.00", "415.00", "Close"])
        # Every held symbol is quoted without being looked up.
        win.wait_rows("positions-body", lambda rows: all(r[P_LAST] != "--" and r[P_PNL] != "--" for r in rows)
                      and rows, what="a last price and P&L on every position")

        # The gateway's open orders were entered by hand in TWS, so all carry
        # order id 0; the order id is also the key of an order, and they
        # share one row (see the report on this).
        gateway_orders = {("SPY", "BUY", "10.0", "500.00"), ("AAPL", "SELL", "50.0", "200.00"),
                          ("MSFT", "BUY", "25.0", "405.00")}
        orders = win.wait_rows("orders-body", lambda rows: rows or None, what="the open orders")
        self.assertTrue(all((r[SYMBOL], r[SIDE], r[QTY], r[LIMIT]) in gateway_orders for r in orders), orders)
        self.assertTrue(all(r[TYPE] == "LIMIT" for r in orders))

        # The P&L stream keeps the figures moving with the market.
        first = win.wait_text("m-openpl", lambda t: t not in (None, "--"))
        win.wait_text("m-openpl", lambda t: t not in (None, "--", first))
        self.assertNotEqual(win.text("m-dayrpl"), "--")
        self.assertNotEqual(win.text("m-equity"), "--")
        win.screenshot("connected")

    def test_2_limit_order_placed_and_cancelled(self):
        win = self.win
        win.click("#ob-symbol")
        win.key("ctrl+a", "BackSpace")
        win.type("aapl")
        win.wait_text("ob-symbol-name", lambda t: bool(t))
        for field, value in (("#ob-qty", "5"), ("#ob-price", "150")):
            win.click(field)
            win.key("ctrl+a")
            win.type(value)
        win.click("#ob-buy")
        win.click("#ob-send")
        win.wait_text("ob-status", "Sent BUY 5 AAPL @ 150.00")
        row = self.wait_order(lambda r: r[SYMBOL] == "AAPL" and r[SIDE] == "BUY" and r[QTY] == "5.0"
                              and r[STATUS] not in FINAL and r[-1] == "Cancel", "the working AAPL buy")
        self.assertEqual(row[LIMIT], "150.00")
        win.screenshot("order-working")

        win.click_row_button("orders-body", "AAPL", "btn-cancel", extra=["BUY", "5.0"])
        row = self.wait_order(lambda r: r[SYMBOL] == "AAPL" and r[SIDE] == "BUY" and r[QTY] == "5.0"
                              and r[STATUS] in FINAL, "the cancelled AAPL buy")
        self.assertEqual(row[-1], "")
        win.screenshot("order-cancelled")

    def test_3_disconnect_ends_the_four_threads(self):
        win = self.win
        win.blur_fields()
        win.key("d")
        win.wait_text("status-text", "Disconnected")
        self.assertEqual(win.rows("positions-body"), [])
        log = wait_until(lambda: (lambda t: t if all(line in t for line in THREAD_EXITS) else None)(
            win.stderr_text()), what="the four [ibkr] thread exit lines")
        self.assertIn("[ibkr] disconnect: setting shutdown flag", log)


def last_ticks(path):
    """symbol-less view of the simulator's tick log: (ticker, tick type) ->
    the price last sent."""
    last = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 6 and parts[1] == "tick":
                last[(int(parts[3]), int(parts[4]))] = float(parts[5])
    return last


class GatewayQuotes(unittest.TestCase):
    """Still prices, so what the screen shows can be held against what the
    gateway sent."""

    @classmethod
    def setUpClass(cls):
        cls.ticks = None

        def sim(work):
            cls.ticks = os.path.join(work, "ticks.log")
            return IbSim(work, "--scenario", "demo", "--no-price-walk", "--tick-log", cls.ticks)

        start_window_session(cls, "ib-quotes", sim, lambda s: ib_config(s.port), "ibkr-quotes")

    def ticker_of(self, symbol):
        """The ticker id the client asked the simulator to stream `symbol` on."""
        with open(self.sim.log_path) as f:
            text = f.read()
        found = re.findall(r"streams " + symbol + r" on ticker (\d+)", text)
        return int(found[-1]) if found else None

    def test_position_pnl_and_the_limit_hotkey_follow_the_gateway(self):
        win = self.win
        connect(win)
        win.wait_text("status-text", "IBKR")
        row = win.wait_rows("positions-body", lambda rows: next(
            (r for r in rows if r[P_SYMBOL] == "AAPL" and r[P_LAST] != "--"), None), what="AAPL quoted")
        ticker = wait_until(lambda: self.ticker_of("AAPL"), what="the AAPL market-data request in the sim log")
        ticks = wait_until(lambda: (lambda t: t if (ticker, 4) in t and (ticker, 1) in t else None)(
            last_ticks(self.ticks)), what="AAPL's last and bid ticks")
        last, bid = ticks[(ticker, 4)], ticks[(ticker, 1)]
        qty, basis = float(row[P_QTY]), float(row[P_BASIS])
        self.assertEqual(row[P_LAST], f"{last:.2f}")
        self.assertEqual(row[P_PNL], f"{(last - basis) * qty:+.2f}".replace("+-", "-"))

        win.click("#ob-symbol")
        win.key("ctrl+a", "BackSpace")
        win.type("aapl")
        win.key("Return")
        win.wait_text("ob-quote", lambda t: t and f"{bid:.2f}" in t)
        win.blur_fields()
        win.key("shift+exclam")  # limit_buy, 1 share at the bid
        placed = wait_until(lambda: re.findall(r"placed order \d+: BUY 1 AAPL LMT @ ([0-9.]+)",
                                               open(self.sim.log_path).read()) or None,
                            what="the hotkey's order at the simulator")
        self.assertAlmostEqual(float(placed[-1]), bid, places=2)
        win.screenshot("ibkr-quotes")


class GatewayNotRunning(unittest.TestCase):
    def test_hint_is_shown(self):
        home = new_home("ib-down")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        port = free_port()  # nothing listens there
        write_config(home, ib_config(port))
        win = Window(home, "ibkr-no-gateway")
        self.addCleanup(win.close)
        connect(win)
        status = win.wait_text("status-text", lambda t: t and t.startswith("Error: "))
        self.assertIn(f"127.0.0.1:{port}", status)
        self.assertIn("is TWS/Gateway running and accepting API connections?", status)
        self.assertEqual(win.text("connect-btn"), "Connect")
        self.assertFalse(win.run("return document.getElementById('connect-btn').disabled"))
        win.screenshot("no-gateway")


CHART_CONFIG = """
[[hotkeys]]
key = "Shift+!"
action = "market_buy"
quantity = 3

[tui]
chart = true
"""


class ChartOfTheGatewaysDay(unittest.TestCase):
    """With the chart panel open, the order bar's symbol is charted from the
    gateway's own history of today's one-minute bars (reqHistoricalData,
    kept up to date), its prints run down the tape, and a market hotkey's
    fill appears as a marker whose crosshair text names its quantity and
    price."""

    @classmethod
    def setUpClass(cls):
        start_window_session(cls, "ib-chart", lambda work: IbSim(work, "--scenario", "demo", logs=True),
                             lambda sim: ib_config(sim.port) + CHART_CONFIG, "ibkr-chart")

    def test_the_days_bars_the_tape_and_the_fill_marker(self):
        win, sim = self.win, self.sim
        connect(win)
        win.wait_text("status-text", "IBKR")
        self.assertTrue(win.visible("chart-panel"), "the setting opens the panel at start")
        win.click("#ob-symbol")
        win.key("ctrl+a", "BackSpace")
        win.type("aapl")
        win.key("Return")
        win.wait_text("chart-symbol", "AAPL")
        sim.wait_message(20)  # reqHistoricalData
        bars = wait_until(lambda: (lambda b: b if b and len(b) >= 2 else None)(win.chart("v.candles.data()")),
                          what="the gateway's bars of today")
        times = [b["time"] for b in bars]
        self.assertEqual(times, sorted(set(times)), "one bar per minute, oldest first")
        self.assertTrue(all(t % 60 == 0 for t in times), "bars start on the minute")
        self.assertTrue(all(b["low"] <= min(b["open"], b["close"]) <= max(b["open"], b["close"]) <= b["high"]
                            for b in bars))
        win.wait(r"return document.querySelectorAll('#tape-rows .tape-row:not(.empty)').length >= 1")
        win.blur_fields()

        win.key("shift+exclam")  # market_buy, 3 shares: the gateway fills it at once
        row = win.wait_rows("orders-body", lambda rows: next(
            (r for r in rows if r[SYMBOL] == "AAPL" and r[SIDE] == "BUY" and r[STATUS] == "FILLED"
             and r[QTY].startswith("3")), None), what="the hotkey's filled order")
        price = float(row[FILL])
        marker = wait_until(lambda: next(iter(win.chart("v.markers.markers()") or []), None),
                            what="the fill's marker")
        self.assertEqual((marker["position"], marker["shape"]), ("belowBar", "arrowUp"))
        self.assertIn(marker["time"], win.chart("v.candles.data().map((b) => b.time)"), "on a bar of the chart")

        win.point_at_chart(marker["time"], price)
        win.wait_text("chart-tip", f"BUY 3 @ {price:.2f}")
        win.screenshot("ibkr-chart-fill")


# The gateway's final order states.
IB_FINAL = {"Filled", "Cancelled", "ApiCancelled", "Inactive"}


def gateway_book(port):
    """Positions and orders as an independent TWS client reads them from
    the gateway (tests/e2e/ib_book.mjs, @stoqey/ib)."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ib_book.mjs")
    done = subprocess.run(["node", script, str(port)], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"reading the gateway's book failed: {done.stderr}")
    return json.loads(done.stdout)


class FlattenLeavesTheGatewayFlat(unittest.TestCase):
    """Two presses of Ctrl+Shift+F cancel this client's working order and
    close a long and a short position, and the gateway then reports
    neither a working order nor a position to another client."""

    @classmethod
    def setUpClass(cls):
        start_window_session(
            cls, "ib-flatten",
            lambda work: IbSim(work, "--scenario", "empty", "--positions", "2", "--no-price-walk"),
            lambda sim: ib_config(sim.port), "ibkr-flatten")

    def open_book(self):
        book = gateway_book(self.sim.port)
        held = [p for p in book["positions"] if p[2] != 0]
        working = [o for o in book["orders"] if o[4] not in IB_FINAL]
        return held, working

    def test_flatten_all_with_two_presses(self):
        win = self.win
        connect(win)
        win.wait_text("status-text", "IBKR")
        rows = win.wait_rows("positions-body", lambda rows: rows if len(rows) == 2 else None, what="the two positions")
        self.assertEqual(sorted(float(r[P_QTY]) > 0 for r in rows), [False, True], "one long, one short")

        # A buy far below the market works at the gateway.
        win.click("#ob-symbol")
        win.key("ctrl+a", "BackSpace")
        win.type("s001")
        for field, value in (("#ob-qty", "5"), ("#ob-price", "1")):
            win.click(field)
            win.key("ctrl+a")
            win.type(value)
        win.click("#ob-buy")
        win.click("#ob-send")
        win.wait_rows("orders-body", lambda rows: next((r for r in rows if r[SYMBOL] == "S001" and r[-1] == "Cancel"),
                                                        None), what="the working S001 buy")
        held, working = self.open_book()
        self.assertEqual((len(held), len(working)), (2, 1), (held, working))

        win.blur_fields()
        win.key("ctrl+shift+f", "ctrl+shift+f")
        win.wait_text("ob-status", "Flattened: closing 2 positions, cancelled 1 order")
        wait_until(lambda: self.open_book() == ([], []), what="no working order and no position at the gateway")
        win.wait_rows("positions-body", lambda rows: rows == [] or None, what="an empty positions table")
        win.screenshot("ibkr-flattened")


if __name__ == "__main__":
    unittest.main(verbosity=2)
