"""The newcomer's first command: scripts/demo.sh (what `make demo` and
`make demo-ibkr` run) starts a simulator and the window on a demo home of
its own; pressing c shows the demo account. Closing the window ends the demo
and its simulator, and nothing lands in the caller's own home."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import BUILD, Window, wait_until  # noqa: E402
from probe import Probe, artifacts_dir  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def end_group(proc):
    """Ends the demo script and what it started (its own process group)."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


class DemoWindow(Window):
    """The window as demo.sh starts it; only the probe is added."""

    def __init__(self, script_proc, sock, name):
        self.proc = script_proc
        self.name = name
        self.shots = artifacts_dir("e2e")
        self.probe = Probe(sock, timeout=60)
        self.wait("return location.href.startsWith('orvane://app/') && document.readyState === 'complete'"
                  " && !!window.orvane && document.getElementById('version-badge').textContent !== ''")
        self.window = wait_until(self._find_window, what="the demo window")

    def _find_window(self):
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--name", "^orvane v"],
                             capture_output=True, text=True).stdout.split()
        return out[-1] if out else None

    def close(self):
        self.probe.close()


class Demo(unittest.TestCase):
    def start(self, broker, extra_env=None, name=None):
        user_home = tempfile.mkdtemp(prefix="orvane-e2e-user-")
        self.addCleanup(shutil.rmtree, user_home, ignore_errors=True)
        sock = os.path.join(user_home, "probe.sock")
        log_path = os.path.join(artifacts_dir("e2e"), f"demo-{name or broker}.log")
        log = open(log_path, "w")
        self.addCleanup(log.close)
        env = dict(os.environ, HOME=user_home, ORVANE_TEST_PROBE=sock, NO_AT_BRIDGE="1", **(extra_env or {}))
        proc = subprocess.Popen(["bash", "scripts/demo.sh", BUILD, broker], cwd=ROOT, env=env,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(end_group, proc)
        win = DemoWindow(proc, sock, f"demo-{broker}")
        self.addCleanup(win.close)
        return win, proc, user_home, log_path

    def finish(self, win, proc, user_home, log_path):
        # Ctrl+W closes the window; the script then stops its simulator.
        win.key("ctrl+w")
        self.assertEqual(proc.wait(timeout=60), 0)
        with open(log_path) as f:
            self.assertIn("press c to connect", f.read())
        self.assertFalse(os.path.exists(os.path.join(user_home, ".config", "orvane")))

    def test_dxtrade_demo(self):
        win, proc, user_home, log_path = self.start("dxtrade")
        win.dismiss_splash()
        win.key("c")
        win.wait_text("status-text", "dxTrade")
        self.assertIn("DEMO1001", win.wait_text("account-desc", lambda t: bool(t)))
        win.wait_rows("positions-body", lambda rows: {r[0] for r in rows} == {"AAPL", "TSLA", "AMD"},
                      what="the demo positions")
        win.wait_rows("orders-body", lambda rows: len(rows) >= 5, what="the demo orders")
        self.assertTrue(win.visible("locate-toggle"))
        # The market moves: a watched symbol's quote changes on its own.
        win.click("#ob-symbol")
        win.type("aapl")
        first = win.wait_text("ob-quote", lambda t: bool(t))
        win.wait_text("ob-quote", lambda t: bool(t) and t != first, timeout=60)
        win.screenshot("connected")
        config = os.path.join(ROOT, BUILD, "demo", "dxtrade", "home", ".config", "orvane", "config.toml")
        with open(config) as f:
            self.assertNotIn("demo-pass", f.read())  # moved into the demo's own keyring
        self.finish(win, proc, user_home, log_path)
        with open(os.path.join(ROOT, BUILD, "demo", "dxtrade", "port")) as f:
            port = int(f.read())
        wait_until(lambda: subprocess.run(["bash", "-c", f"exec 3<>/dev/tcp/127.0.0.1/{port}"],
                                          capture_output=True).returncode != 0,
                   what="the demo simulator stopped")

    def test_dxtrade_demo_without_user_namespaces(self):
        # An unshare that always fails stands for a kernel that refuses user
        # namespaces: the persistent keyring is then the user's own, and the
        # program must be told to leave it alone.
        fake_bin = tempfile.mkdtemp(prefix="orvane-e2e-bin-")
        self.addCleanup(shutil.rmtree, fake_bin, ignore_errors=True)
        with open(os.path.join(fake_bin, "unshare"), "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(os.path.join(fake_bin, "unshare"), 0o755)
        win, proc, user_home, log_path = self.start(
            "dxtrade", {"PATH": fake_bin + os.pathsep + os.environ["PATH"]}, name="dxtrade-no-userns")
        gui = subprocess.run(["pgrep", "-s", str(proc.pid), "-x", "orvane-gui"],
                             capture_output=True, text=True).stdout.split()
        self.assertEqual(len(gui), 1)
        with open(f"/proc/{gui[0]}/environ", "rb") as f:
            self.assertIn(b"ORVANE_SESSION_KEYRING_ONLY=1", f.read().split(b"\0"))
        win.dismiss_splash()
        win.key("c")
        win.wait_text("status-text", "dxTrade")  # the login went through the session keyring
        self.assertIn("DEMO1001", win.wait_text("account-desc", lambda t: bool(t)))
        self.finish(win, proc, user_home, log_path)

    def test_ibkr_demo(self):
        win, proc, user_home, log_path = self.start("ibkr")
        win.dismiss_splash()
        win.key("c")
        win.wait_text("status-text", "IBKR")
        win.wait_rows("positions-body", lambda rows: {r[0] for r in rows} == {"AAPL", "MSFT", "NVDA"},
                      what="the demo positions")
        win.wait_text("m-openpl", lambda t: t not in (None, "--"))
        win.screenshot("connected")
        self.finish(win, proc, user_home, log_path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
