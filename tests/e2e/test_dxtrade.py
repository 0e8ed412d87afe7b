"""The whole client against dxtrade-sim, worked as a trader works it: keys
and clicks through xdotool on the real window, the page read through the
test probe, the simulator's record of what reached the platform.

The trading session is one story told in order (connect, quote, order,
fill, closes, cancel, locates, account switch, theme, reconnect, journal);
each step starts from where the previous one left the screen. The faults
run against simulators of their own."""
import json
import os
import re
import shutil
import subprocess
import sqlite3
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DxSim, Window, dx_config, new_home, start_window_session, wait_until, write_config, WAIT  # noqa: E402

PASSWORD = "demo-pass"

# The trader's own bindings: larger lots than the defaults so that a half
# close is a real half.
HOTKEYS = """
[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 10

[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
quantity = 10
price_offset = 0.05

[[hotkeys]]
key = "Shift+C"
action = "close_half"

[[hotkeys]]
key = "Shift+X"
action = "close_position"
"""

FINAL = {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}

# Orders table columns.
SYMBOL, SIDE, TYPE, QTY, LIMIT, FILL, PNL, STATUS, TIME = range(9)


def ordered_pairs(text):
    """The body's members in the order they were written."""
    return json.loads(text, object_pairs_hook=lambda pairs: pairs)


def query_of(target):
    from urllib.parse import parse_qs, urlsplit
    return {k: v[0] for k, v in parse_qs(urlsplit(target).query).items()}


def connect(win):
    win.dismiss_splash()
    win.key("c")
    win.wait_text("status-text", "dxTrade")
    assert win.has_class("status-dot", "connected")


class TradingSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Prices move only when a test moves them, so every fill is decided
        # here and not by a random walk.
        start_window_session(
            cls, "dx", lambda work: DxSim(work, "--scenario", "demo", "--quiet-market", name="dxtrade-sim-session"),
            lambda sim: dx_config(sim, password=PASSWORD, hotkeys=HOTKEYS), "dxtrade")
        cls.config_path = os.path.join(cls.home, ".config", "orvane", "config.toml")

    @classmethod
    def tearDownClass(cls):
        cls.win.screenshot("end")

    # ---- helpers ----
    def order_rows(self):
        return self.win.rows("orders-body")

    def wait_order(self, check, what):
        return self.win.wait_rows("orders-body", lambda rows: next((r for r in rows if check(r)), None), what=what)

    def wait_position(self, symbol, qty_text):
        return self.win.wait_rows(
            "positions-body", lambda rows: next((r for r in rows if r[0] == symbol and r[1] == qty_text), None),
            what=f"position {symbol} {qty_text}")

    def set_symbol(self, symbol):
        self.win.click("#ob-symbol")
        self.win.key("ctrl+a", "BackSpace")
        self.win.type(symbol)

    def sim_orders(self, symbol):
        return [o for o in self.sim.state()["orders"] if o["symbol"] == symbol]

    # ---- the story ----
    def test_01_connect_shows_account_positions_and_orders(self):
        win = self.win
        connect(win)
        self.assertEqual(win.text("connect-btn"), "Disconnect")
        win.wait_text("m-equity", lambda t: t not in (None, "--"))
        self.assertNotEqual(win.text("m-bp"), "--")
        self.assertIn("DEMO1001 \u00b7 Paper", win.text("account-desc"))

        held = {(p["symbol"], f'{p["quantity"]:.1f}') for p in self.sim.state()["positions"]
                if p["accountId"] == "DEMO-1001"}
        shown = win.wait_rows("positions-body", lambda rows: {(r[0], r[1]) for r in rows} == held and rows,
                              what="the account's positions")
        self.assertEqual(win.text("pos-count"), str(len(held)))
        self.assertTrue(all(r[-1] == "Close" for r in shown))

        # Every held symbol is quoted without being looked up, and its P&L is
        # (last - cost basis) x quantity of the figures in the same row.
        quoted = win.wait_rows("positions-body", lambda rows: all(r[4] != "--" for r in rows) and rows,
                               what="a last price on every position")
        for r in quoted:
            qty, basis, last, pnl = float(r[1]), float(r[3]), float(r[4].split()[0]), float(r[5])
            self.assertLessEqual(abs(pnl - (last - basis) * qty), 0.005 * abs(qty) + 0.01, r)
        subscribed = {s for req in self.sim.requests() if req["target"] == "/api/marketdata"
                      for s in json.loads(req["body"])["symbolsToAdd"]}
        self.assertTrue({p for p, _ in held} <= subscribed, subscribed)

        day = [o for o in self.sim.state()["orders"] if o["accountId"] == "DEMO-1001"]
        rows = win.wait_rows("orders-body", lambda rows: len(rows) == len(day) and rows, what="the day's orders")
        nvda = next(r for r in rows if r[SYMBOL] == "NVDA")
        self.assertEqual(nvda[SIDE:LIMIT + 1], ["BUY", "LIMIT", "10.0", "455.00"])
        self.assertEqual(nvda[-1], "Cancel")
        filled = next(r for r in rows if r[SYMBOL] == "AMD")
        self.assertEqual((filled[FILL], filled[-1]), ("158.75", ""))
        win.screenshot("connected")

    def test_02_symbol_shows_quote_and_borrow_badge(self):
        win, sim = self.win, self.sim
        for symbol, name, badge in [("gme", "GameStop Corp.", "htb"), ("meta", "Meta Platforms, Inc.", "etb")]:
            with self.subTest(symbol):
                seq = sim.last_seq()
                self.set_symbol(symbol)
                win.wait_text("ob-symbol-name", name)
                win.wait_text("ob-borrow", badge.upper())
                self.assertTrue(win.has_class("ob-borrow", badge))
                subscribed = sim.wait_request("PUT", "/api/marketdata", since=seq)
                self.assertIn(symbol.upper(), subscribed["body"])
        sim.control("push_quote", symbol="META", bid=352.50, ask=352.54)
        win.wait_text("ob-quote", lambda t: t and "352.50" in t and "352.54" in t)
        win.screenshot("quote")

    def test_03_limit_buy_hotkey_sends_the_platform_order_body(self):
        win, sim = self.win, self.sim
        win.blur_fields()
        seq = sim.last_seq()
        win.key("shift+exclam")
        win.wait_text("ob-status", "Sent BUY 10 META @ 352.50")

        order = sim.wait_request("POST", "/api/orders/single", since=seq)
        precheck = sim.wait_request("POST", "/api/prospectiveMetrics/orders/single", since=seq)
        self.assertLess(precheck["seq"], order["seq"])
        self.assertEqual(precheck["body"], order["body"])

        body = ordered_pairs(order["body"])
        names = [k for k, _ in body]
        self.assertEqual(names, ["accountId", "directExchange", "legs", "limitPrice", "orderSide", "orderType",
                                 "quantity", "requestId", "route", "timeInForce"])
        fields = dict(body)
        self.assertEqual(fields["accountId"], "DEMO-1001")
        self.assertIs(fields["directExchange"], False)
        self.assertEqual(fields["legs"], [[("instrumentId", 1007), ("positionEffect", "OPENING"),
                                           ("ratioQuantity", 1), ("symbol", "META")]])
        self.assertEqual(fields["limitPrice"], 352.5)
        self.assertEqual((fields["orderSide"], fields["orderType"]), ("BUY", "LIMIT"))
        self.assertEqual(fields["quantity"], 10)
        self.assertIsInstance(fields["quantity"], int)
        self.assertEqual((fields["route"], fields["timeInForce"]), ("SMART", "DAY"))
        m = re.fullmatch(r"gwt-uid-(\d+)-(.+)", fields["requestId"])
        self.assertIsNotNone(m, fields["requestId"])
        self.assertTrue(1000 <= int(m.group(1)) <= 9999)
        self.assertTrue(m.group(2))
        self.assertNotIn(" ", order["body"])  # compact JSON

        row = self.wait_order(lambda r: r[SYMBOL] == "META" and r[STATUS] == "WORKING", "the working META order")
        self.assertEqual(row[SIDE:FILL + 1], ["BUY", "LIMIT", "10.0", "352.50", "--"])
        self.assertEqual(row[-1], "Cancel")

    def test_04_fill_then_close_half_books_the_profit(self):
        win, sim = self.win, self.sim
        # The offer drops through the limit: the buy fills at the ask.
        sim.control("push_quote", symbol="META", bid=352.40, ask=352.48)
        self.wait_position("META", "10.0")
        buy = self.wait_order(lambda r: r[SYMBOL] == "META" and r[SIDE] == "BUY" and r[STATUS] in FINAL,
                              "the filled META buy")
        self.assertEqual(buy[FILL], "352.48")
        self.assertEqual(buy[PNL], "--")  # an opening order books nothing

        seq = sim.last_seq()
        win.key("shift+c")
        win.wait_text("ob-status", "Close sent META (half) @ 352.48")
        body = dict(ordered_pairs(sim.wait_request("POST", "/api/orders/single", since=seq)["body"]))
        self.assertEqual((body["orderSide"], body["orderType"], body["quantity"], body["limitPrice"]),
                         ("SELL", "LIMIT", -5, 352.48))
        self.assertEqual(dict(body["legs"][0])["positionEffect"], "CLOSING")

        self.wait_order(lambda r: r[SYMBOL] == "META" and r[SIDE] == "SELL" and r[STATUS] == "WORKING",
                        "the working half close")
        sim.control("push_quote", symbol="META", bid=353.00, ask=353.04)
        self.wait_position("META", "5.0")
        close = self.wait_order(lambda r: r[SYMBOL] == "META" and r[SIDE] == "SELL" and r[STATUS] in FINAL,
                                "the filled half close")
        self.assertEqual(close[FILL], "353.00")
        self.assertEqual(close[PNL], "+2.60")  # (353.00 - 352.48) x 5
        win.screenshot("half-closed")

    def test_05_close_all_from_the_position_row(self):
        win, sim = self.win, self.sim
        seq = sim.last_seq()
        win.click_row_button("positions-body", "META", "btn-close")
        win.wait_text("ob-status", lambda t: t.startswith("Close sent META") or t.startswith("Filled SELL 5 META"))
        body = dict(ordered_pairs(sim.wait_request("POST", "/api/orders/single", since=seq)["body"]))
        # Priced 0.05 through the ask so that it fills at once.
        self.assertEqual((body["orderSide"], body["quantity"], body["limitPrice"]), ("SELL", -5, 352.99))
        win.wait_rows("positions-body", lambda rows: all(r[0] != "META" for r in rows) and rows,
                      what="META gone from the positions")
        closes = win.wait_rows(
            "orders-body",
            lambda rows: [r for r in rows if r[SYMBOL] == "META" and r[SIDE] == "SELL" and r[STATUS] in FINAL]
            if sum(1 for r in rows if r[SYMBOL] == "META" and r[SIDE] == "SELL" and r[STATUS] in FINAL) == 2
            else None, what="both META closes filled")
        self.assertEqual(sorted(r[PNL] for r in closes), ["+2.60", "+2.60"])

    def test_06_cancel_a_working_order(self):
        win, sim = self.win, self.sim
        chain = next(o["orderChainId"] for o in self.sim_orders("NVDA") if o["status"] == "WORKING")
        seq = sim.last_seq()
        win.click_row_button("orders-body", "NVDA", "btn-cancel")
        cancel = sim.wait_request("DELETE", "/api/orders/cancel", since=seq)
        self.assertEqual(query_of(cancel["target"]), {"accountId": "DEMO-1001", "orderChainId": str(chain)})
        row = self.wait_order(lambda r: r[SYMBOL] == "NVDA" and r[STATUS] in FINAL, "the cancelled NVDA order")
        self.assertEqual(row[-1], "")
        win.screenshot("cancelled")

    def test_07_locate_accepted_and_one_left_to_expire(self):
        win, sim = self.win, self.sim
        win.blur_fields()
        win.key("l")
        win.wait("return document.activeElement && document.activeElement.id === 'loc-symbol'")
        self.assertTrue(win.has_class("locate-toggle", "active"))

        # Accepted: the offer's countdown runs, the trader takes it.
        seq = sim.last_seq()
        win.type("gme")
        win.click("#loc-qty")
        win.key("ctrl+a")
        win.type("300")
        win.click("#loc-submit")
        win.wait_text("loc-status", "Locate requested for GME")
        issue = sim.wait_request("POST", "/api/shortlocate/issue", since=seq)
        self.assertEqual(query_of(issue["target"]), {"accountId": "DEMO-1001", "symbol": "GME", "quantity": "300"})
        win.wait("return !document.getElementById('locate-quote').classList.contains('hidden')")
        self.assertEqual(win.text("lq-symbol"), "GME")
        first = int(win.wait_text("lq-countdown", lambda t: bool(t and re.fullmatch(r"\d+s", t)))[:-1])
        win.wait_text("lq-countdown", lambda t: bool(t and re.fullmatch(r"\d+s", t)) and int(t[:-1]) < first)
        win.screenshot("locate-offer")
        locate_id = next(l["id"] for l in sim.state()["locates"] if l["symbol"] == "GME")
        seq = sim.last_seq()
        win.click("#lq-accept")
        win.wait_text("loc-status", "Accepted GME")
        accept = sim.wait_request("POST", "/api/shortlocate/accept", since=seq)
        self.assertEqual(query_of(accept["target"]),
                         {"accountId": "DEMO-1001", "shortLocateOrderId": str(locate_id)})
        win.wait_rows("locate-body", lambda rows: any(r[0] == "GME" and r[3] == "ACCEPTED" for r in rows),
                      what="GME accepted in the history")
        win.wait("return document.getElementById('locate-quote').classList.contains('hidden')")

        # Left alone: at zero the page declines by itself. The platform would
        # expire the offer at the very second the page's countdown ends, and
        # whichever comes first wins; so the platform keeps this offer open
        # and re-announces it with a short expiry, and the page's own
        # decline is what ends it.
        sim.control("expire_next_locate", ttlMs=600000)
        seq = sim.last_seq()
        win.click("#loc-symbol")
        win.key("ctrl+a")
        win.type("amc")
        win.key("Return")
        win.wait_text("loc-status", "Locate requested for AMC")
        win.wait_text("lq-symbol", "AMC")
        amc = next(l for l in sim.state()["locates"] if l["symbol"] == "AMC")
        locate_id = amc["id"]
        now_ms = int(time.time() * 1000)
        sim.control("push_message", type="SHORT_LOCATE_QUOTE", accountId="DEMO-1001", body={
            "id": str(locate_id), "symbol": "AMC", "requestedQuantity": amc["quantity"],
            "destination": "VELOCITY", "status": "QUOTED", "createdTime": now_ms,
            "availableQuantity": amc["quantity"], "ratePerShare": 0.16, "totalCost": 32.0,
            "expirationTime": now_ms + 7000})
        win.wait_text("lq-countdown", lambda t: bool(t and re.fullmatch(r"\d+s", t)) and int(t[:-1]) <= 8)
        win.wait("return document.getElementById('lq-countdown').classList.contains('urgent')")
        win.screenshot("locate-expiring")
        decline = sim.wait_request("POST", "/api/shortlocate/decline", since=seq, timeout=WAIT + 10)
        self.assertEqual(decline["status"], 200)
        self.assertEqual(query_of(decline["target"]), {"accountId": "DEMO-1001", "locateId": str(locate_id)})
        win.wait("return document.getElementById('locate-quote').classList.contains('hidden')")
        win.wait_rows("locate-body", lambda rows: any(r[0] == "AMC" and r[3] == "DECLINED" for r in rows),
                      what="AMC declined in the history")
        win.reveal("#locate-body tr")
        win.screenshot("locate-history")
        win.blur_fields()
        win.key("l")
        win.wait("return document.getElementById('locate-pane').classList.contains('hidden')")

    def test_08_switch_account(self):
        win, sim = self.win, self.sim
        seq = sim.last_seq()
        self.choose_account("DEMO-1002")
        switch = sim.wait_request("POST", "/api/accounts/switch", since=seq)
        self.assertIn("DEMO-1002", switch["target"] + switch["body"])
        win.wait_text("account-desc", lambda t: t and t.startswith("DEMO1002 \u00b7 Paper"))
        win.wait_text("status-text", "dxTrade")
        win.wait_rows("positions-body", lambda rows: [r[:2] for r in rows] == [["SPY", "20.0"]],
                      what="the second account's position")
        rows = win.wait_rows("orders-body", lambda rows: rows if rows and all(r[SYMBOL] == "SPY" for r in rows)
                             else None, what="only the second account's orders")
        self.assertEqual(len(rows), 1)
        win.screenshot("second-account")
        self.choose_account("DEMO-1001")
        win.wait_text("account-desc", lambda t: t and t.startswith("DEMO1001 \u00b7 Paper"))
        win.wait_rows("orders-body", lambda rows: any(r[SYMBOL] == "META" for r in rows),
                      what="the first account's orders back")

    def choose_account(self, account):
        """Picks the account in the drop-down with the keyboard, as a
        trader does after clicking it."""
        win = self.win
        index = win.run("return [...document.getElementById('account-select').options]"
                        f".findIndex(o => o.value === {json.dumps(account)})")
        current = win.run("return document.getElementById('account-select').selectedIndex")
        self.assertGreaterEqual(index, 0)
        # The open drop-down is a native popup window, out of the page's sight.
        before = win.visible_windows()
        win.click("#account-select")
        wait_until(lambda: win.visible_windows() > before, timeout=10, what="the account drop-down open")
        step = "Down" if index > current else "Up"
        win.key(*([step] * abs(index - current)), "Return")
        win.wait(f"return document.getElementById('account-select').value === {json.dumps(account)}")

    def test_09_theme_cycles_and_is_saved(self):
        win = self.win
        win.blur_fields()
        win.key("t")
        win.wait("return document.documentElement.getAttribute('data-theme') === 'terminal'")
        win.wait_text("ob-status", "Theme: Terminal Green")
        def saved():
            with open(self.config_path) as f:
                text = f.read()
            return text if 'theme = "terminal"' in text else None
        text = wait_until(saved, what="the theme in config.toml")
        # The login went from the file into the (private) keyring at start-up.
        self.assertNotIn(PASSWORD, text)
        self.assertNotIn("username", text)
        win.screenshot("theme-terminal")

    def test_10_disconnect_and_reconnect_bring_the_orders_back(self):
        win, sim = self.win, self.sim
        before = sorted(tuple(r[:STATUS + 1]) for r in self.order_rows())
        self.assertTrue(any(r[SYMBOL] == "META" for r in before))
        win.blur_fields()
        win.key("d")
        win.wait_text("status-text", "Disconnected")
        self.assertEqual(self.order_rows(), [])
        self.assertEqual((win.text("ord-count"), win.text("pos-count")), ("0", "0"))
        self.assertEqual(win.text("m-equity"), "--")
        win.screenshot("disconnected")
        wait_until(lambda: sim.state()["counters"]["pushSessionsOpen"] == 0, what="the push session closed")

        win.key("c")
        win.wait_text("status-text", "dxTrade")
        win.wait_rows("orders-body", lambda rows: sorted(tuple(r[:STATUS + 1]) for r in rows) == before,
                      what=f"the session's orders after reconnecting (before: {before})")
        self.assertEqual(sim.state()["counters"]["pushSessionsOpen"], 1)

    def test_11_journal_holds_every_order_version_seen(self):
        seen = self.win.seen_versions()
        self.assertTrue(seen)
        db = os.path.join(self.home, ".config", "orvane", "orders.db")

        def journal():
            if not os.path.exists(db):
                return set()
            with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as conn:
                return {f"{o}/{v}" for o, v in conn.execute("SELECT order_id, version FROM orders")}
        wait_until(lambda: seen <= journal(), what="every seen order version in the journal")

        meta_buy = next(o for o in self.sim_orders("META") if o["side"] == "BUY")
        with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as conn:
            rows = conn.execute("SELECT version, status, account_id, instrument, raw_json FROM orders"
                                " WHERE order_id = ? ORDER BY version", (str(meta_buy["orderId"]),)).fetchall()
        self.assertEqual([r[1] for r in rows][0], "WORKING")
        self.assertIn(rows[-1][1], FINAL)
        self.assertTrue(all(r[2] == "DEMO-1001" and r[3] == "META" for r in rows))
        self.assertEqual(json.loads(rows[-1][4])["orderId"], str(meta_buy["orderId"]))

    def test_12_no_secret_in_the_log(self):
        self.assertNotIn(PASSWORD, self.win.stderr_text())


class PushSocketDropped(unittest.TestCase):
    """The platform cuts the push stream mid-session: the screen keeps the
    last state, commands still reach the platform, and the trader's
    disconnect and connect bring the live session back."""

    @classmethod
    def setUpClass(cls):
        start_window_session(
            cls, "drop", lambda work: DxSim(work, "--scenario", "demo", "--quiet-market", name="dxtrade-sim-drop"),
            lambda sim: dx_config(sim, hotkeys=HOTKEYS), "dxtrade-drop")

    def test_state_kept_commands_answered_and_session_restored(self):
        win, sim = self.win, self.sim
        connect(win)
        positions = win.wait_rows("positions-body", lambda rows: rows if len(rows) == 3 else None,
                                  what="three positions")
        orders = win.wait_rows("orders-body", lambda rows: rows if len(rows) == 5 else None, what="five orders")

        sim.control("drop_push")
        wait_until(lambda: sim.state()["counters"]["pushSessionsOpen"] == 0, what="the push socket cut")
        # Whatever the client makes of the lost stream, the screen keeps what
        # it knew.
        time.sleep(1.0)
        self.assertEqual([r[:4] for r in win.rows("positions-body")], [r[:4] for r in positions])
        self.assertEqual(win.rows("orders-body"), orders)
        win.screenshot("push-dropped")

        # Commands still work over REST.
        win.click("#ob-symbol")
        win.type("amd")
        win.wait_text("ob-symbol-name", "Advanced Micro Devices, Inc.")
        seq = sim.last_seq()
        win.click("#ob-qty")
        win.key("ctrl+a")
        win.type("7")
        win.click("#ob-price")
        win.key("ctrl+a")
        win.type("140")
        win.click("#ob-send")
        win.wait_text("ob-status", "Sent BUY 7 AMD @ 140.00")
        body = dict(ordered_pairs(sim.wait_request("POST", "/api/orders/single", since=seq)["body"]))
        self.assertEqual((body["orderSide"], body["quantity"], body["limitPrice"]), ("BUY", 7, 140))

        win.blur_fields()
        win.key("d")
        win.wait_text("status-text", "Disconnected")
        win.key("c")
        win.wait_text("status-text", "dxTrade")
        wait_until(lambda: sim.state()["counters"]["pushSessionsOpen"] == 1, what="a new push session")
        win.wait_rows("orders-body", lambda rows: any(r[SYMBOL] == "AMD" and r[SIDE] == "BUY" and r[QTY] == "7.0"
                                                      and r[STATUS] == "WORKING" for r in rows),
                      what="the order placed while the stream was down")
        # And the stream is live again: a fill shows up.
        sim.control("push_quote", symbol="AMD", bid=139.90, ask=139.98)
        win.wait_rows("positions-body", lambda rows: any(r[0] == "AMD" and r[1] == "207.0" for r in rows),
                      what="the AMD position after the fill")
        win.screenshot("push-restored")


class HotkeyStatusFollowsTheOrder(unittest.TestCase):
    """A limit buy below the offer says it was sent while it works and that
    it filled, at the fill's price, once the platform fills it; the close
    hotkey's order likewise."""

    @classmethod
    def setUpClass(cls):
        start_window_session(
            cls, "follow", lambda work: DxSim(work, "--scenario", "demo", "--quiet-market", name="dxtrade-sim-follow"),
            lambda sim: dx_config(sim, hotkeys=HOTKEYS), "dxtrade-follow")

    def test_sent_then_filled(self):
        win, sim = self.win, self.sim
        connect(win)
        win.click("#ob-symbol")
        win.type("msft")
        win.wait_text("ob-symbol-name", "Microsoft Corporation")
        sim.wait_request("PUT", "/api/marketdata")
        sim.control("push_quote", symbol="MSFT", bid=410.00, ask=410.10)
        win.wait_text("ob-quote", lambda t: t and "410.00" in t and "410.10" in t)
        win.blur_fields()

        win.key("shift+exclam")  # limit_buy, 10 shares at the bid
        win.wait_text("ob-status", "Sent BUY 10 MSFT @ 410.00")
        win.wait_rows("orders-body", lambda rows: any(r[SYMBOL] == "MSFT" and r[STATUS] == "WORKING" for r in rows),
                      what="the working MSFT buy")
        self.assertEqual(win.text("ob-status"), "Sent BUY 10 MSFT @ 410.00", "a working order is still only sent")
        win.screenshot("follow-sent")
        sim.control("push_quote", symbol="MSFT", bid=409.90, ask=409.95)
        win.wait_text("ob-status", "Filled BUY 10 MSFT @ 409.95")

        win.wait_rows("positions-body", lambda rows: any(r[0] == "MSFT" and r[1] == "10.0" for r in rows),
                      what="the MSFT position")
        win.key("shift+x")  # close_position, priced at the ask
        win.wait_text("ob-status", "Close sent MSFT @ 409.95")
        sim.control("push_quote", symbol="MSFT", bid=410.00, ask=410.05)
        win.wait_text("ob-status", "Filled SELL 10 MSFT @ 410.00")
        win.screenshot("follow-filled")


class TypeEnterHotkey(unittest.TestCase):
    """The keyboard alone: b to the symbol field, the symbol, Return, and
    the default limit-buy hotkey (Shift+1, "Shift+!") sends the order; a
    refused hotkey's message also reaches standard error under the page's
    tag."""

    @classmethod
    def setUpClass(cls):
        start_window_session(
            cls, "keys", lambda work: DxSim(work, "--scenario", "demo", "--quiet-market", name="dxtrade-sim-keys"),
            lambda sim: dx_config(sim, hotkeys="\n[risk]\nmax_order_shares = 1\n"), "dxtrade-keys")

    def test_symbol_return_hotkey_sends_the_order(self):
        win, sim = self.win, self.sim
        connect(win)
        win.key("b")
        win.wait("return document.activeElement && document.activeElement.id === 'ob-symbol'")
        seq = sim.last_seq()
        win.type("meta")
        win.key("Return")
        win.wait("return document.activeElement === document.body")
        win.wait_text("ob-symbol-name", "Meta Platforms, Inc.")
        sim.wait_request("PUT", "/api/marketdata", since=seq)
        sim.control("push_quote", symbol="META", bid=352.50, ask=352.54)
        win.wait_text("ob-quote", lambda t: t and "352.50" in t and "352.54" in t)

        seq = sim.last_seq()
        win.key("shift+1")  # the default limit_buy, 1 share
        body = dict(ordered_pairs(sim.wait_request("POST", "/api/orders/single", since=seq)["body"]))
        self.assertEqual((body["orderSide"], body["orderType"], body["quantity"]), ("BUY", "LIMIT", 1))
        self.assertEqual(dict(body["legs"][0])["symbol"], "META")
        self.assertEqual(win.run("return document.getElementById('ob-symbol').value"), "meta")
        win.screenshot("keys-sent")

        win.key("shift+2")  # the default 2-share limit_buy, over the 1-share limit
        refusal = "Error: Blocked: 2 shares is above your 1-share limit"
        win.wait_text("ob-status", refusal)
        wait_until(lambda: f"[page] order bar: {refusal}" in win.stderr_text(), what="the refusal on standard error")


class ShareLimitStopsAHotkey(unittest.TestCase):
    """A [risk] share limit below the hotkey's lot: the key is refused in the
    client, the order bar says why, and the platform hears of no order."""

    def test_hotkey_over_the_share_limit_sends_no_order(self):
        work = tempfile.mkdtemp(prefix="orvane-e2e-risk-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        sim = DxSim(work, "--scenario", "demo", "--quiet-market", name="dxtrade-sim-risk")
        self.addCleanup(sim.stop)
        home = new_home("risk")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        write_config(home, dx_config(sim, hotkeys="\n[risk]\nmax_order_shares = 5\n" + HOTKEYS))
        win = Window(home, "dxtrade-risk", env={"SSL_CERT_FILE": sim.ca})
        self.addCleanup(win.close)
        connect(win)

        win.click("#ob-symbol")
        win.type("meta")
        win.wait_text("ob-symbol-name", "Meta Platforms, Inc.")
        sim.wait_request("PUT", "/api/marketdata")
        sim.control("push_quote", symbol="META", bid=352.50, ask=352.54)
        win.wait_text("ob-quote", lambda t: t and "352.50" in t)
        win.blur_fields()

        seq = sim.last_seq()
        win.key("shift+exclam")  # limit_buy, 10 shares
        refusal = "Blocked: 10 shares is above your 5-share limit"
        win.wait_text("ob-status", f"Error: {refusal}")
        win.screenshot("risk-refused")
        # Give a wrongly sent order time to arrive before looking.
        time.sleep(1.0)
        sent = [(r["method"], r["target"].split("?")[0]) for r in sim.requests(since=seq)]
        self.assertFalse([t for t in sent if t[0] == "POST" and "/orders" in t[1]], sent)
        self.assertFalse([o for o in sim.state()["orders"] if o["symbol"] == "META"])
        self.assertIn(f"[order] {refusal}", win.stderr_text())


class LoginRefused(unittest.TestCase):
    """A wrong password: the page says why, and the secret stays out of the
    log even with --debug."""

    def test_refused_login_is_shown(self):
        work = tempfile.mkdtemp(prefix="orvane-e2e-refused-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        sim = DxSim(work, "--scenario", "empty", name="dxtrade-sim-refused")
        self.addCleanup(sim.stop)
        home = new_home("refused")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        wrong = "not-the-password-7731"
        write_config(home, dx_config(sim, password=wrong))
        win = Window(home, "dxtrade-refused", env={"SSL_CERT_FILE": sim.ca}, args=["--debug"])
        self.addCleanup(win.close)
        win.dismiss_splash()
        win.key("c")
        status = win.wait_text("status-text", lambda t: t and t.startswith("Error: "))
        self.assertIn("Invalid username or password", status)
        self.assertIn("login failed", status.lower())
        self.assertEqual(win.text("connect-btn"), "Connect")
        self.assertFalse(win.has_class("status-dot", "connected"))
        win.screenshot("login-refused")
        login = sim.wait_request("POST", "/api/auth/login")
        self.assertEqual(login["status"], 200)
        self.assertEqual(sim.state()["counters"]["pushSessionsOpened"], 0)
        self.assertNotIn(wrong, win.stderr_text())


class ChartShowsTheDayAndTheFill(unittest.TestCase):
    """With the chart panel remembered open, the order bar's symbol is
    charted from the prints the platform pushes (the market journal's
    bars), its prints run down the tape, and a hotkey's fill appears as a
    marker whose crosshair text names its quantity and price."""

    @classmethod
    def setUpClass(cls):
        start_window_session(
            cls, "chart", lambda work: DxSim(work, "--scenario", "demo", "--quiet-market", name="dxtrade-sim-chart"),
            lambda sim: dx_config(sim, hotkeys=HOTKEYS + "\n[tui]\nchart = true\n"), "dxtrade-chart")

    def test_bars_tape_and_the_fill_marker(self):
        win, sim = self.win, self.sim
        connect(win)
        self.assertTrue(win.visible("chart-panel"), "the setting opens the panel at start")
        win.click("#ob-symbol")
        win.type("msft")
        win.wait_text("ob-symbol-name", "Microsoft Corporation")
        win.wait_text("chart-symbol", "MSFT")
        sim.wait_request("PUT", "/api/marketdata")
        # Each quote the platform pushes comes with a trade at its middle.
        sim.control("push_quote", symbol="MSFT", bid=410.00, ask=410.10)
        sim.control("push_quote", symbol="MSFT", bid=410.20, ask=410.30)
        last = wait_until(lambda: (win.chart("v.candles.data().at(-1)") or {}).get("close") == 410.25 and
                          win.chart("v.candles.data().at(-1)"), what="the forming bar at the last trade")
        self.assertEqual(last["high"], 410.25)
        self.assertLessEqual(last["low"], 410.05)
        win.wait(r"return document.querySelectorAll('#tape-rows .tape-row:not(.empty)').length >= 2")
        win.blur_fields()

        win.key("shift+exclam")  # limit_buy, 10 shares at the bid
        win.wait_text("ob-status", "Sent BUY 10 MSFT @ 410.20")
        sim.control("push_quote", symbol="MSFT", bid=410.00, ask=410.15)
        win.wait_text("ob-status", "Filled BUY 10 MSFT @ 410.15")
        marker = wait_until(lambda: (win.chart("v.markers.markers()") or [None])[0], what="the fill's marker")
        self.assertEqual((marker["position"], marker["shape"]), ("belowBar", "arrowUp"))

        # The crosshair on the marker's bar, at the fill's price.
        win.point_at_chart(marker["time"], 410.15)
        win.wait_text("chart-tip", "BUY 10 @ 410.15")
        win.screenshot("chart-fill")


class DisarmedHotkeySendsNothing(unittest.TestCase):
    """The a key disarms the trading hotkeys: the default Shift+! (Shift+1)
    then says so and the platform hears of no order; armed again, the same
    key sends. The window staying out of focus past
    disarm_after_unfocus_s disarms them as well."""

    @classmethod
    def setUpClass(cls):
        start_window_session(
            cls, "arm", lambda work: DxSim(work, "--scenario", "demo", "--quiet-market", name="dxtrade-sim-arm"),
            lambda sim: dx_config(sim, hotkeys="\n[tui]\ndisarm_after_unfocus_s = 1\n"), "dxtrade-arm")

    def orders_sent(self, since):
        return [r for r in self.sim.requests(since=since)
                if r["method"] == "POST" and r["target"].split("?")[0] == "/api/orders/single"]

    def test_disarmed_shift_1_sends_nothing(self):
        win, sim = self.win, self.sim
        connect(win)
        self.assertEqual(win.text("arm-badge"), "ARMED")
        win.click("#ob-symbol")
        win.type("meta")
        win.wait_text("ob-symbol-name", "Meta Platforms, Inc.")
        sim.wait_request("PUT", "/api/marketdata")
        sim.control("push_quote", symbol="META", bid=352.50, ask=352.54)
        win.wait_text("ob-quote", lambda t: t and "352.50" in t)
        win.blur_fields()

        win.key("a")
        win.wait_text("arm-badge", "DISARMED")
        seq = sim.last_seq()
        win.key("shift+1")
        win.wait_text("ob-status", "Hotkeys disarmed (press a)")
        win.screenshot("arm-disarmed")
        # Give a wrongly sent order time to arrive before looking.
        time.sleep(1.0)
        self.assertEqual(self.orders_sent(seq), [])

        win.key("a")
        win.wait_text("arm-badge", "ARMED")
        win.key("shift+1")
        body = dict(ordered_pairs(sim.wait_request("POST", "/api/orders/single", since=seq)["body"]))
        self.assertEqual((body["orderSide"], body["quantity"]), ("BUY", 1))

        # Another window takes the focus for longer than the second allowed.
        other = subprocess.Popen(["xmessage", "-name", "orvane-e2e-other", "another window"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        window = wait_until(lambda: subprocess.run(["xdotool", "search", "--class", "xmessage"],
                                                   capture_output=True, text=True).stdout.split(),
                            what="the other window")[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        win.wait_text("arm-badge", "DISARMED")
        seq = sim.last_seq()
        win.key("shift+1")  # focuses the window again, which does not arm it
        win.wait_text("ob-status", "Hotkeys disarmed (press a)")
        self.assertEqual(win.text("arm-badge"), "DISARMED")
        time.sleep(1.0)
        self.assertEqual(self.orders_sent(seq), [])


class FlattenLeavesThePlatformFlat(unittest.TestCase):
    """Ctrl+Shift+F: the first press only says what the second would do;
    two presses cancel both working orders of the account and close its
    three positions, so the platform holds neither afterwards."""

    @classmethod
    def setUpClass(cls):
        start_window_session(
            cls, "flatten", lambda work: DxSim(work, "--scenario", "demo", "--quiet-market",
                                               name="dxtrade-sim-flatten"),
            lambda sim: dx_config(sim), "dxtrade-flatten")

    def account_book(self):
        state = self.sim.state()
        working = [o for o in state["orders"] if o["accountId"] == "DEMO-1001" and o["status"] not in FINAL]
        held = [p for p in state["positions"] if p["accountId"] == "DEMO-1001" and p["quantity"] != 0]
        return working, held

    def test_flatten_all_with_two_presses(self):
        win, sim = self.win, self.sim
        connect(win)
        win.wait_rows("positions-body", lambda rows: rows if len(rows) == 3 else None, what="the three positions")
        working, held = self.account_book()
        self.assertEqual((len(working), len(held)), (2, 3))

        seq = sim.last_seq()
        win.key("ctrl+shift+f")
        win.wait_text("ob-status", "Press again to flatten 3 positions and cancel 2 orders")
        win.wait_text("ob-status", "")  # a second later the offer is gone
        sent = [r["target"] for r in sim.requests(since=seq) if r["method"] != "GET"]
        self.assertFalse([t for t in sent if "/orders" in t], sent)

        win.key("ctrl+shift+f", "ctrl+shift+f")
        win.wait_text("ob-status", "Flattened: closing 3 positions, cancelled 2 orders")
        wait_until(lambda: self.account_book() == ([], []), what="no working order and no position at the platform")
        win.wait_rows("positions-body", lambda rows: rows == [] or None, what="an empty positions table")
        win.screenshot("flattened")


if __name__ == "__main__":
    unittest.main(verbosity=2)
