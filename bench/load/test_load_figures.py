"""The load run's own arithmetic, without a window: the screen age of the
order bar's quote from batches and drawings, the send time of an IBKR quote
from the simulator's tick log, and the harness's reading of ibgw-sim's logs.
  python3 bench/load/test_load_figures.py"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_run  # noqa: E402
from harness import PLACE_ORDER, IbSim  # noqa: E402


class ScreenAge(unittest.TestCase):
    # (name, batches as (handled, sent), drawings, moments, ages)
    CASES = [
        ("a batch counts from its drawing, not from its handling",
         [(100, 90)], [110], [105, 110, 130], [20, 40]),
        ("a batch drawn late leaves the earlier quote on screen until then",
         [(100, 90), (150, 140)], [110, 300], [200, 299, 300], [110, 209, 160]),
        ("the newest quote drawn is shown, even when a later batch carries an older one",
         [(150, 140), (160, 120)], [170], [180], [40]),
        ("a batch without a send time is no quote on screen",
         [(100, 90), (150, None)], [110, 160], [200], [110]),
        ("a batch with no drawing after it never reaches the screen",
         [(100, 90), (150, 140)], [110], [200], [110]),
        ("moments before anything was drawn are skipped",
         [(100, 90)], [110], [50, 109], []),
        ("two batches drawn in one drawing show the newer",
         [(100, 90), (105, 95)], [110], [120], [25]),
    ]

    def test_cases(self):
        for name, shown, drawn, moments, ages in self.CASES:
            with self.subTest(name):
                self.assertEqual(load_run.screen_ages(shown, drawn, moments), ages)

    def test_moments_are_spread_over_the_window_in_order(self):
        moments = load_run.random_moments(1000, 61000, 3000)
        self.assertEqual(len(moments), 3000)
        self.assertEqual(moments, sorted(moments))
        self.assertTrue(all(1000 <= t <= 61000 for t in moments))
        # Every tenth of the window gets its share, give or take.
        for tenth in range(10):
            inside = [t for t in moments if 1000 + 6000 * tenth <= t < 1000 + 6000 * (tenth + 1)]
            self.assertGreater(len(inside), 200, tenth)


def tick(ms, ticker, kind, price):
    return {"ms": ms, "client_id": 1, "ticker_id": ticker, "tick_type": kind, "price": price}


class TickTimes(unittest.TestCase):
    BID, ASK, LAST = 1, 2, 4

    def index(self, ticks, tickers=None):
        return load_run.TickIndex(ticks, tickers or {7: "X"})

    def test_a_quote_is_sent_when_its_last_field_arrived(self):
        index = self.index([tick(1, 7, self.BID, 10.0), tick(2, 7, self.ASK, 11.0), tick(3, 7, self.LAST, 10.5),
                            tick(5, 7, self.BID, 10.1)])
        # (name, shown, handled before, sent)
        for name, shown, before, sent in [
            ("the values after the third tick", [10.0, 11.0, 10.5], 4, 3),
            ("a tick at the moment of handling counts", [10.0, 11.0, 10.5], 3, 3),
            ("values not sent yet have no time", [10.1, 11.0, 10.5], 4, None),
            ("the same values once sent", [10.1, 11.0, 10.5], 6, 5),
            ("values the ticker never had", [9.0, 11.0, 10.5], 6, None),
            ("a state between two fields of one quote", [10.0, 11.0, None], 6, 2),
        ]:
            with self.subTest(name):
                self.assertEqual(index.sent("X", shown, before), sent)

    def test_a_figure_the_page_computed_matches_the_decimal_sent(self):
        index = self.index([tick(1, 7, self.BID, 0.3)])
        self.assertNotEqual(0.1 + 0.2, 0.3)
        self.assertEqual(index.sent("X", [0.1 + 0.2, None, None], 2), 1)

    def test_values_that_recur_take_the_latest_tick_before_handling(self):
        index = self.index([tick(1, 7, self.BID, 10.0), tick(2, 7, self.ASK, 11.0), tick(3, 7, self.BID, 10.1),
                            tick(4, 7, self.BID, 10.0)])
        self.assertEqual(index.sent("X", [10.0, 11.0, None], 5), 4)
        self.assertEqual(index.sent("X", [10.0, 11.0, None], 3), 2)

    def test_a_symbol_takes_the_times_of_its_own_tickers_only(self):
        ticks = [tick(1, 7, self.BID, 10.0), tick(2, 8, self.BID, 10.0), tick(3, 9, self.BID, 10.0)]
        # A and B both went through 10.0; a symbol on two tickers takes the latest.
        index = self.index(ticks, {7: "A", 8: "B", 9: "A"})
        self.assertEqual(index.sent("A", [10.0, None, None], 5), 3)
        self.assertEqual(index.sent("A", [10.0, None, None], 2), 1)
        self.assertEqual(index.sent("B", [10.0, None, None], 5), 2)
        self.assertIsNone(index.sent("C", [10.0, None, None], 5))

    def test_delayed_ticks_count_and_other_tick_types_do_not(self):
        index = self.index([tick(1, 7, 66, 10.0), tick(2, 7, 67, 11.0), tick(3, 7, 9, 9.5), tick(4, 7, 68, 10.5)])
        self.assertEqual(index.sent("X", [10.0, 11.0, 10.5], 5), 4)

    def test_batches_take_their_newest_and_oldest_quote(self):
        class Sim:
            @staticmethod
            def ticks():
                return [tick(10, 7, self.BID, 10.0), tick(20, 8, self.BID, 50.0), tick(40, 7, self.BID, 10.2)]

            @staticmethod
            def tickers():
                return {7: (1, "B", False), 8: (1, "A", False)}
        broker = load_run.IbLoad.__new__(load_run.IbLoad)
        broker.load_sim = Sim()
        seen = [[30, False, {"B": [10.0, None, None], "A": [50.0, None, None]}],
                [45, True, {"B": [10.2, None, None], "A": [50.0, None, None]}],
                [50, False, {"A": [77.0, None, None]}]]
        lags, ob, changed = broker.batch_lags(seen, "A")
        # A change set counts its oldest quote; a whole state only its newest;
        # a batch whose values no tick made is left out; only the first batch
        # changed the order bar's quote (the second repeats it).
        self.assertEqual(lags, [[30, 10, 20], [45, 5, 5]])
        self.assertEqual(ob, [(30, 20), (45, 20)])
        self.assertEqual(changed, {30})


class IbSimLogs(unittest.TestCase):
    def test_whole_well_formed_lines_are_read_and_the_rest_skipped(self):
        folder = tempfile.mkdtemp(prefix="orvane-load-test-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        path = os.path.join(folder, "ibgw.log")
        with open(path, "w") as f:
            f.write("1000 msg 2001 71 -1\n"
                    "1001 tick 2001 5 1 190.25\n"
                    "not a log line\n"
                    "1002 msg 2001 x 17\n"
                    "1003 tick 2001 5 2\n"
                    "1004 msg 2001 3 100\n"
                    "1005 tick 2001 5 2 190.27\n"
                    "1006 msg 2001 3 101")  # still being written
        # One file for both logs, as the simulator allows.
        sim = IbSim.__new__(IbSim)
        sim.message_log = sim.tick_log = path
        self.assertEqual([m["ms"] for m in sim.messages()], [1000, 1004])
        self.assertEqual(sim.messages(PLACE_ORDER), [{"ms": 1004, "client_id": 2001, "message_id": 3, "id": 100}])
        self.assertEqual([(t["ms"], t["ticker_id"], t["tick_type"], t["price"]) for t in sim.ticks()],
                         [(1001, 5, 1, 190.25), (1005, 5, 2, 190.27)])

    def test_tickers_are_named_from_the_simulators_own_lines(self):
        folder = tempfile.mkdtemp(prefix="orvane-load-test-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        sim = IbSim.__new__(IbSim)
        sim.log_path = os.path.join(folder, "ibgw-sim.log")
        with open(sim.log_path, "w") as f:
            f.write("ibgw-sim listening on 127.0.0.1:4002\n"
                    "[ibgw-sim] client 2001 streams AAPL on ticker 1000000001\n"
                    "[ibgw-sim] client 2001 asked for ZZZZ on ticker 1000000002: error 200\n"
                    "[ibgw-sim] client 2001 streams S001 on ticker 1000000003 (delayed)\n"
                    "[ibgw-sim] client 2001 cancelled ticker 1000000001\n"
                    "[ibgw-sim] client 2001 streams MSFT on ticker 1000000001\n")
        self.assertEqual(sim.tickers(), {1000000001: (2001, "MSFT", False), 1000000003: (2001, "S001", True)})

    def test_a_simulator_without_logs_says_so(self):
        sim = IbSim.__new__(IbSim)
        sim.message_log = sim.tick_log = None
        with self.assertRaises(AssertionError):
            sim.messages()
        with self.assertRaises(AssertionError):
            sim.ticks()


if __name__ == "__main__":
    unittest.main(verbosity=2)
