"""The real window against a platform that pushes only the orders that
changed, under an order storm beside a quote flood: once the storm ends,
every order row shows the platform's own final word on that order."""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import DxSim, Window, dx_config, new_home, write_config  # noqa: E402

ORDERS = 300
STORM_SECONDS = 15


class OrderStorm(unittest.TestCase):
    def test_rows_equal_the_platform_orders_after_the_storm(self):
        work = tempfile.mkdtemp(prefix="orvane-e2e-storm-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        sim = DxSim(work, "--scenario", "load", "--orders", str(ORDERS), "--quote-rate", "1000",
                    "--changed-orders-only", name="dxtrade-sim-storm")
        self.addCleanup(sim.stop)
        home = new_home("storm")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        write_config(home, dx_config(sim))
        win = Window(home, "dxtrade-storm", env={"SSL_CERT_FILE": sim.ca}, record_orders=False)
        self.addCleanup(win.close)
        win.dismiss_splash()
        win.key("c")
        win.wait_text("status-text", "dxTrade", timeout=120)
        win.wait_text("ord-count", str(ORDERS), timeout=120)

        sim.control("storm", rate=200)
        time.sleep(STORM_SECONDS)
        sim.control("storm", rate=0)

        want = {str(o["orderChainId"]): o["status"] for o in sim.state()["orders"]}
        storm = len(want) - ORDERS
        self.assertGreater(storm, 200, "the storm made orders")
        finished = sum(1 for s in want.values() if s in ("COMPLETED", "CANCELED"))
        self.assertGreater(finished, 100, "storm orders reached their end")

        deadline = time.monotonic() + 60
        while True:
            rows = [(key, cells[7]) for key, cells in win.order_rows()]
            shown = dict(rows)
            wrong = {k: (shown.get(k), s) for k, s in want.items() if shown.get(k) != s}
            if not wrong and len(rows) == len(want):
                break
            if time.monotonic() > deadline:
                win.screenshot("storm-mismatch")
                sample = dict(list(wrong.items())[:10])
                self.fail(f"{len(wrong)} of {len(want)} orders differ (page, platform), e.g. {sample}; "
                          f"{len(rows)} rows")
            time.sleep(0.5)
        win.screenshot("storm-end")


if __name__ == "__main__":
    unittest.main(verbosity=2)
