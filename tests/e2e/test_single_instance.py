"""One window per configuration directory, under a session bus of its own
(tests/scripts/window.sh runs this under dbus-run-session): a
second start on the same home joins the running window and ends, a start on
another home opens its own window, and without a reachable session bus the
program still starts."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from probe import Probe, artifacts_dir  # noqa: E402
from test_window import GUI, VERSION, window_ids  # noqa: E402

TITLE = f"orvane v{VERSION}"
PAGE_READY = "return location.href.startsWith('orvane://app/') && document.readyState === 'complete'"


class Started:
    """orvane-gui on a home of its own, with the probe."""

    def __init__(self, name, extra_env=None):
        self.home = tempfile.mkdtemp(prefix=f"orvane-{name}-")
        self.sock = os.path.join(self.home, "probe.sock")
        self.env = dict(os.environ, HOME=self.home, ORVANE_TEST_PROBE=self.sock, NO_AT_BRIDGE="1")
        self.env.pop("ORVANE_DEBUG", None)
        self.env.update(extra_env or {})
        self.log = open(os.path.join(artifacts_dir("single-instance"), f"{name}.log"), "w")
        self.proc = subprocess.Popen([GUI], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        self.probe = Probe(self.sock)
        self.probe.wait_for(PAGE_READY)

    def stop(self):
        self.probe.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def wait_for_windows(count, timeout=15):
    """The number of windows seen once it is `count`, or the last one seen
    at the deadline. A search that overlaps a window being destroyed (the
    start just killed) finds none at all, so the count is not read again
    after it was seen right."""
    deadline = time.monotonic() + timeout
    while True:
        seen = len(window_ids(TITLE))
        if seen == count or time.monotonic() >= deadline:
            return seen
        time.sleep(0.2)


class OneWindowPerHome(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("needs a session bus (run under dbus-run-session)")
        cls.first = Started("first")

    @classmethod
    def tearDownClass(cls):
        cls.first.stop()

    def test_a_second_start_on_the_same_home_joins_the_running_window(self):
        self.assertEqual(wait_for_windows(1), 1)
        # Without the probe: a second window would not be able to take the
        # first one's socket anyway, and this start should open nothing.
        env = dict(self.first.env)
        env.pop("ORVANE_TEST_PROBE")
        second = subprocess.Popen([GUI], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        most = 0
        deadline = time.monotonic() + 20
        while second.poll() is None and time.monotonic() < deadline:
            most = max(most, len(window_ids(TITLE)))
            time.sleep(0.1)
        if second.poll() is None:
            second.kill()
        output = second.communicate()[0]
        self.assertEqual(second.returncode, 0, output)
        self.assertEqual(most, 1, "the second start opened a window of its own")
        self.assertIsNone(self.first.proc.poll(), "the running window ended")
        self.assertTrue(self.first.probe.run(PAGE_READY))

    def test_a_start_on_another_home_opens_its_own_window(self):
        other = Started("other-home")
        try:
            self.assertEqual(wait_for_windows(2), 2)
            self.assertIsNone(self.first.proc.poll())
        finally:
            other.stop()
        self.assertEqual(wait_for_windows(1), 1)

    def test_without_a_session_bus_the_program_starts(self):
        lone = Started("no-bus", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/orvane-test-bus"})
        try:
            self.assertEqual(wait_for_windows(2), 2)
        finally:
            lone.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
