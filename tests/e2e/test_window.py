"""The real orvane-gui window under the test run's X server: command line,
title, size hints, the page interface, navigation refusal and closing."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from probe import Probe, ProbeError, artifacts_dir  # noqa: E402
from harness import descendants, proc_name  # noqa: E402

BUILD = os.environ.get("ORVANE_BUILD", "build")
GUI = os.path.join(BUILD, "gui", "orvane-gui")
VERSION = "0.9.114 (ec5463a5)"


def window_ids(title):
    pattern = "^" + "".join("\\" + c if c in "()[].*+?^$|{}\\" else c for c in title) + "$"
    out = subprocess.run(["xdotool", "search", "--name", pattern], capture_output=True, text=True)
    return [w for w in out.stdout.split() if w]


class CommandLine(unittest.TestCase):
    def test_help_and_unknown_option(self):
        cases = [
            (["--help"], 0, "Enable debug logging to stderr"),
            (["--version"], 0, f"orvane-gui {VERSION}\n"),
            (["--bogus"], None, "--bogus"),
            (["extra"], None, "extra"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r = subprocess.run([GUI] + args, capture_output=True, text=True, timeout=20)
                if code is None:
                    self.assertNotEqual(r.returncode, 0)
                else:
                    self.assertEqual(r.returncode, code)
                self.assertIn(text, r.stdout + r.stderr)


class Window(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="orvane-home-")
        cls.sock = os.path.join(cls.home, "probe.sock")
        env = dict(os.environ, HOME=cls.home, ORVANE_TEST_PROBE=cls.sock)
        env.pop("ORVANE_DEBUG", None)
        cls.log = open(os.path.join(artifacts_dir("window"), "orvane-gui.log"), "w")
        cls.proc = subprocess.Popen([GUI], env=env, stdout=cls.log, stderr=subprocess.STDOUT)
        cls.probe = Probe(cls.sock)
        # The first document is the view's empty one, complete at once.
        cls.probe.wait_for("return location.href.startsWith('orvane://app/') && document.readyState === 'complete'")

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()
        if cls.proc.poll() is None:
            cls.proc.kill()
            cls.proc.wait()
        cls.log.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_title_size_and_hints(self):
        deadline = time.monotonic() + 10
        while not window_ids(f"orvane v{VERSION}") and time.monotonic() < deadline:
            time.sleep(0.2)
        ids = window_ids(f"orvane v{VERSION}")
        self.assertEqual(len(ids), 1)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", ids[0]], capture_output=True, text=True).stdout
        self.assertIn("1000x620", geometry)
        hints = subprocess.run(["xprop", "-id", ids[0], "WM_NORMAL_HINTS", "WM_CLASS"],
                               capture_output=True, text=True).stdout
        self.assertIn("minimum size: 900 by 500", hints)
        # The desktop file's StartupWMClass and icon belong to this window.
        self.assertIn('"orvane-gui", "com.tessmark.orvane"', hints)
        icon = subprocess.run(["xprop", "-id", ids[0], "-notype", "-len", "8", "_NET_WM_ICON"],
                              capture_output=True, text=True).stdout
        self.assertIn("Icon (32 x 32)", icon)

    def test_version_through_the_page(self):
        self.assertEqual(self.probe.run("return await window.orvane.invoke('get_version')"), VERSION)
        badge = self.probe.wait_for("return document.getElementById('version-badge').textContent")
        self.assertIn(f"v{VERSION}", badge)
        shot = os.path.join(artifacts_dir("window"), "started.png")
        subprocess.run(["import", "-window", "root", shot], check=False)

    def test_commands_without_configuration(self):
        self.assertEqual(
            self.probe.run("try { await window.orvane.invoke('connect', {}); return 'resolved'; }"
                           " catch (e) { return typeof e === 'string' ? e : String(e && e.message); }"),
            "No config loaded. Press Escape to configure.")
        config = self.probe.run("return await window.orvane.invoke('get_config')")
        self.assertEqual(config["broker_type"], "dxtrade")
        self.assertEqual(config["base_url"], "")
        self.assertIsNone(config["client_id"])
        self.assertEqual(self.probe.run("return await window.orvane.invoke('get_hotkeys')"), [])
        # Results keep the member order of their records.
        self.assertEqual(self.probe.run("return Object.keys(await window.orvane.invoke('get_state'))"),
                         ["connected", "account", "state", "revision"])
        self.assertEqual(self.probe.run("return Object.keys(await window.orvane.invoke('get_config'))"),
                         ["broker_type", "base_url", "username", "password", "gateway_address", "client_id",
                          "account_id", "allow_live", "theme", "risk"])

    def test_refusals(self):
        cases = [
            ("unknown command",
             "try { await window.orvane.invoke('rm_rf', {}); return 'resolved'; } catch (e) { return typeof e; }",
             "string"),
            ("a call without the page's token",
             "const r = await fetch('orvane://app/bridge/command', {method: 'POST',"
             " body: JSON.stringify({command: 'get_version', args: {}})}); return await r.text()",
             '{"error":"Refused: not the application page"}'),
            ("asking for events with a wrong token",
             "const r = await fetch('orvane://app/bridge/events', {method: 'POST',"
             " headers: {'X-Orvane-Token': 'guess'}}); return await r.text()",
             '{"error":"Refused: not the application page"}'),
            ("a call that is not a POST",
             "const r = await fetch('orvane://app/bridge/events'); return await r.text()",
             '{"error":"Refused: not the application page"}'),
            ("a new window", "return window.open('orvane://app/index.html') === null", True),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.probe.run(body), expected)

    def test_navigation_away_is_refused(self):
        self.probe.run("setTimeout(() => { location.href = 'https://example.invalid/'; }, 0); return true")
        time.sleep(1.0)
        self.assertEqual(self.probe.run("return location.href"), "orvane://app/index.html")

    def test_y_a_dead_page_process_brings_the_page_back(self):
        self.probe.run("window.__before_crash = true; return true")
        web = [pid for pid in descendants(self.proc.pid) if proc_name(pid).startswith("WebKitWebProces")]
        self.assertTrue(web, "no web process below the window")
        for pid in web:
            os.kill(pid, 9)
        # A new page: the mark is gone, and it talks to the same program.
        self.probe.wait_for("return location.href.startsWith('orvane://app/') && document.readyState === 'complete'"
                            " && window.__before_crash === undefined && !!window.orvane", timeout=30)
        self.assertEqual(self.probe.run("return await window.orvane.invoke('get_version')"), VERSION)
        self.assertIsNone(self.proc.poll())
        with open(self.log.name) as f:
            self.assertIn("the page's process crashed; reloading the page", f.read())

    def test_z_close_window_ends_the_program(self):
        try:
            self.probe.run("window.orvane.invoke('close_window'); return true")
        except ProbeError:
            pass  # the page may go away before the probe's answer
        self.assertEqual(self.proc.wait(timeout=15), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
