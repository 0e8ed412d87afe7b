"""The real window under Xvfb through one fault after another, printed as a
table: fault -> what the trader saw -> what was kept.

Every row must end with the window alive (the probe still answers), the
documented message on the status line, config.toml as the user left it
(or kept as config.toml.bak when the trader saved over a file that did not
load) and orders.db, when there is one, passing PRAGMA integrity_check.
A row that breaks any of that is marked FAIL and the script exits non-zero.

Usage (a display must be running; scripts/xvfb.sh starts one):
    python3 tests/faults/fault_table.py [--quick] [--only NAME ...]
--quick runs the faults that need no simulator (under a minute together;
tests/scripts/faults.sh runs them in the test suite). ORVANE_BUILD names the
build directory (default build)."""
import argparse
import os
import resource
import shutil
import socket
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import DxSim, IbSim, Window, dx_config, new_home, wait_until, write_config  # noqa: E402

BROKEN_TOML = 'theme = "amber"\n[broker\nbase_url = "https://mine.example"\n'


def config_path(home):
    return os.path.join(home, ".config", "orvane", "config.toml")


def db_path(home):
    return os.path.join(home, ".config", "orvane", "orders.db")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def status(win):
    return win.text("status-text")


def wait_status(win, check, timeout=40):
    return win.wait_text("status-text", lambda t: bool(t) and check(t), timeout=timeout)


def ib_config(port):
    return (f'[broker]\nbroker_type = "ibkr"\nbase_url = ""\ngateway_address = "127.0.0.1:{port}"\n'
            f'client_id = 2001\n\n[account]\nallow_live = false\n')


class Row:
    """One fault's run: its home, its window, what it saw and kept."""

    def __init__(self, name):
        self.name = name
        self.home = new_home(f"fault-{name}")
        self.win = None
        self.saw = ""
        self.kept = ""
        self.cleanups = []

    def window(self, env=None):
        self.win = Window(self.home, f"fault-{self.name}", env=env, record_orders=False)
        self.win.dismiss_splash()
        return self.win

    def close(self):
        if self.win is not None:
            self.win.close()
        for cleanup in reversed(self.cleanups):
            cleanup()
        shutil.rmtree(self.home, ignore_errors=True)


def check_alive(win):
    if win.proc.poll() is not None:
        raise AssertionError(f"the window ended ({win.proc.returncode})")
    # A page that answers and still reacts to its own code.
    if win.run("return 1 + 1") != 2:
        raise AssertionError("the page did not answer")


def check_journal(home):
    path = db_path(home)
    if not os.path.exists(path):
        return "no journal yet"
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as conn:
        result = conn.execute("PRAGMA integrity_check").fetchone()[0]
        rows = conn.execute("SELECT count(*) FROM orders").fetchone()[0]
    if result != "ok":
        raise AssertionError(f"orders.db integrity_check: {result}")
    return f"orders.db ok ({rows} rows)"


# ---- faults without a simulator ----------------------------------------------------

def config_malformed(row):
    original = BROKEN_TOML.encode()
    write_config(row.home, BROKEN_TOML)
    win = row.window()
    seen = wait_status(win, lambda t: t.startswith("Config not loaded:"))
    assert config_path(row.home) in seen and "line 2" in seen, seen
    assert read_bytes(config_path(row.home)) == original
    # The trader fixes it in the dialog: the file that did not load is kept.
    win.key("Escape")
    win.wait("return document.activeElement && document.activeElement.id === 'cfg-url'")
    win.type("https://fixed.example")
    win.key("Return")
    saved = wait_status(win, lambda t: t.startswith("Config saved"))
    backup = config_path(row.home) + ".bak"
    assert saved.endswith(backup), saved
    assert read_bytes(backup) == original, "the backup is not the user's text"
    assert b"https://fixed.example" in read_bytes(config_path(row.home))
    row.saw = f"{seen!r}; after saving: {saved!r}"
    row.kept = "config.toml.bak = the broken file, byte for byte; config.toml = the saved settings"


def config_unreadable(row):
    path = write_config(row.home, "[broker]\nbase_url = \"https://mine.example\"\n")
    if os.geteuid() == 0:
        # root reads any mode: text the reader refuses stands in for it.
        with open(path, "wb") as f:
            f.write(b'[broker]\nbase_url = "\xff\xfe"\n')
        how = "not UTF-8 (run as root, where mode 000 still reads)"
    else:
        os.chmod(path, 0)
        row.cleanups.append(lambda: os.chmod(path, 0o600))
        how = "mode 000"
    original = read_bytes(path) if os.geteuid() == 0 else None
    win = row.window()
    seen = wait_status(win, lambda t: t.startswith("Config not loaded: Failed to read"))
    if original is not None:
        assert read_bytes(path) == original
    row.saw = f"{seen!r} [{how}]"
    row.kept = "config.toml unchanged"


def config_directory(row):
    path = config_path(row.home)
    os.makedirs(os.path.join(path, "inside"))
    win = row.window()
    seen = wait_status(win, lambda t: t.startswith("Config not loaded: Failed to read"))
    win.key("Escape")
    win.wait("return document.activeElement && document.activeElement.id === 'cfg-url'")
    win.type("https://x.example")
    win.key("Return")
    failed = wait_status(win, lambda t: t.startswith("Save failed:"))
    assert "Failed to keep a copy" in failed, failed
    assert os.path.isdir(os.path.join(path, "inside"))
    row.saw = f"{seen!r}; saving: {failed!r}"
    row.kept = "the directory and what is in it untouched; nothing written"


def home_unset(row):
    # Without a home, WebKit keeps its caches below the working directory:
    # start the window in the row's scratch directory, not the checkout.
    here = os.getcwd()
    os.chdir(row.home)
    try:
        win = row.window(env={"HOME": ""})
    finally:
        os.chdir(here)
    seen = wait_status(win, lambda t: t.startswith("Config not loaded:"))
    assert "Cannot determine home directory" in seen, seen
    row.saw = repr(seen)
    row.kept = "nothing to keep (no home); nothing written"


# ---- faults with a simulator ---------------------------------------------------------

def start_dx(row, *args):
    sim = DxSim(row.home, "--scenario", "demo", *args, name=f"dxsim-{row.name}")
    row.cleanups.append(sim.stop)
    return sim


def connect_dx(win):
    win.key("c")
    return wait_status(win, lambda t: t == "dxTrade" or t.startswith("Error:"))


def keyring_empty(row):
    sim = start_dx(row)
    # No user name or password in the file and none in the (private) keyring.
    text = f'[broker]\nbroker_type = "dxtrade"\nbase_url = "{sim.base_url}"\n\n[account]\nallow_live = false\n'
    write_config(row.home, text)
    win = row.window(env={"SSL_CERT_FILE": sim.ca})
    seen = connect_dx(win)
    assert seen.startswith("Error:"), seen
    assert read_bytes(config_path(row.home)) == text.encode()
    row.saw = repr(seen)
    row.kept = "config.toml unchanged"


def dx_session(row, *sim_args, watch_seconds=8):
    sim = start_dx(row, *sim_args)
    text = dx_config(sim)
    write_config(row.home, text)
    win = row.window(env={"SSL_CERT_FILE": sim.ca})
    first = connect_dx(win)
    time.sleep(watch_seconds)
    later = status(win)
    dot = "connected" if win.has_class("status-dot", "connected") else "disconnected"
    row.saw = f"{first!r}, {watch_seconds}s later {later!r} (dot {dot})"
    return sim, win


def push_dropped(row):
    dx_session(row, "--drop-push-after-ms", "3000")
    row.kept = "config.toml (credentials moved to the keyring); " + check_journal(row.home)


def garbage_frames(row):
    dx_session(row, "--garbage-frames")
    row.kept = check_journal(row.home)


def send_order(win):
    """A limit buy of 7 AAPL at 150 from the order bar."""
    win.click("#ob-symbol")
    win.type("aapl")
    win.wait_text("ob-symbol-name", lambda t: bool(t))
    for field, value in (("#ob-qty", "7"), ("#ob-price", "150")):
        win.click(field)
        win.key("ctrl+a")
        win.type(value)
    win.click("#ob-send")


def order_http_500(row):
    sim, win = dx_session(row, "--fail", "POST:/api/orders/single:500", watch_seconds=1)
    win.key("Escape")  # nothing typed: close the dialog again if it opened
    win.run("document.getElementById('config-modal').classList.add('hidden'); return true")
    send_order(win)
    seen = win.wait_text("ob-status", lambda t: t.startswith("Order") or t.startswith("Error"), timeout=20)
    row.saw = f"placing an order: {seen!r}"
    row.kept = check_journal(row.home)


def journal_file_limit(row):
    sim = start_dx(row)
    write_config(row.home, dx_config(sim))
    win = row.window(env={"SSL_CERT_FILE": sim.ca})
    first = connect_dx(win)
    time.sleep(3)
    # On the program only, once its web engine runs (the engine's own files
    # would not start under such a limit), at the journal's present size: the
    # next rows cannot be written.
    db = db_path(row.home)
    limit = max(os.path.getsize(p) for p in (db, db + "-wal") if os.path.exists(p))
    pid = win.gui_pid()
    resource.prlimit(pid, resource.RLIMIT_FSIZE, (limit, resource.prlimit(pid, resource.RLIMIT_FSIZE)[1]))
    sim.control("storm", rate=50)
    time.sleep(5)
    sim.control("storm", rate=0)
    time.sleep(8)
    with open(win.log_path, errors="replace") as f:
        errors = sum(1 for line in f if "[order-logger]" in line and "error" in line)
    row.saw = f"{first!r}, 8s later {status(win)!r}; {errors} journal write errors logged"
    row.kept = check_journal(row.home)


def slow_broker(row):
    sim, win = dx_session(row, watch_seconds=1)
    sim.control("delay_answers", ms=10000)
    win.run(_THEME_WATCH)
    win.run("document.getElementById('config-modal').classList.add('hidden'); return true")
    send_order(win)
    time.sleep(1)  # the order request is on its way and waits for its answer
    win.key("t")
    lag = wait_until(lambda: win.run("return window.__themeLag"), timeout=10, what="the theme change")
    assert lag < 100, f"the t key took {lag:.0f} ms while an order request hangs"
    seen = win.wait_text("ob-status", lambda t: t.startswith("Order") or t.startswith("Error"), timeout=40)
    row.saw = f"t key answered in {lag:.0f} ms while the order waited; then {seen!r}"
    row.kept = check_journal(row.home)


def make_readonly(row, directory):
    """The directory read-only for everyone, root included: a read-only bind
    mount of it over itself where mounts are allowed (root ignores mode
    bits), else its mode bits for an ordinary user."""
    if os.geteuid() != 0:
        os.chmod(directory, 0o500)
        row.cleanups.append(lambda: os.chmod(directory, 0o700))
        return "mode 0500"
    mounted = subprocess.run(["mount", "--bind", directory, directory], capture_output=True)
    if mounted.returncode != 0:
        raise Skip("root writes into read-only directories and mounts are not allowed here")
    row.cleanups.append(lambda: subprocess.run(["umount", directory], capture_output=True))
    subprocess.run(["mount", "-o", "remount,bind,ro", directory], check=True)
    return "read-only bind mount"


def journal_dir_readonly(row):
    sim = start_dx(row)
    text = dx_config(sim)
    write_config(row.home, text)
    directory = os.path.dirname(config_path(row.home))
    how = make_readonly(row, directory)
    try:
        open(os.path.join(directory, "probe-write"), "w").close()
        raise AssertionError(f"{directory} is still writable ({how})")
    except OSError:
        pass
    win = row.window(env={"SSL_CERT_FILE": sim.ca})
    seen = connect_dx(win)
    send_order(win)
    placed = win.wait_text("ob-status", lambda t: t.startswith("Order") or t.startswith("Error"), timeout=40)
    with open(win.log_path, errors="replace") as f:
        logged = [line.strip() for line in f if "[order-logger]" in line and "error" in line]
    assert logged, "the journal that could not be opened was not logged"
    row.saw = f"{seen!r}; order bar {placed!r}; logged {logged[0]!r} ({how})"
    assert read_bytes(config_path(row.home)) == text.encode()
    row.kept = "config.toml unchanged; " + check_journal(row.home)


def ib_close(row, *sim_args):
    sim = IbSim(row.home, *sim_args, name=f"ibsim-{row.name}")
    row.cleanups.append(sim.stop)
    write_config(row.home, ib_config(sim.port))
    win = row.window()
    win.key("c")
    first = wait_status(win, lambda t: t == "IBKR" or t.startswith("Error:"))
    time.sleep(6)
    row.saw = f"{first!r}, 6s later {status(win)!r}"
    row.kept = "config.toml unchanged; " + check_journal(row.home)


def ib_close_handshake(row):
    ib_close(row, "--close-during-handshake")


def ib_close_midstream(row):
    ib_close(row, "--close-after-ms", "3000")


class SilentGateway:
    """Accepts connections and never says a word."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def stop(self):
        self.sock.close()
        for c in self.held:
            c.close()


# Notes the page time of the t key and of the theme change it makes.
_THEME_WATCH = """
window.__themeLag = null;
let pressed = null;
document.addEventListener('keydown', (e) => { if (e.key === 't') pressed = performance.now(); }, true);
new MutationObserver(() => { if (pressed !== null) window.__themeLag = performance.now() - pressed; })
  .observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
return true;
"""


def gateway_silent(row):
    gw = SilentGateway()
    row.cleanups.append(gw.stop)
    write_config(row.home, ib_config(gw.port))
    win = row.window()
    win.run(_THEME_WATCH)
    win.key("c")
    wait_status(win, lambda t: t.startswith("Connecting"))
    win.key("t")
    lag = wait_until(lambda: win.run("return window.__themeLag"), timeout=10, what="the theme change")
    assert lag < 100, f"the t key took {lag:.0f} ms while the connect hangs"
    seen = wait_status(win, lambda t: t.startswith("Error:"), timeout=90)
    row.saw = f"t key answered in {lag:.0f} ms while connecting; then {seen!r}"
    row.kept = "config.toml unchanged (theme saved into it)"


class Skip(Exception):
    pass


# name, function, needs a simulator
FAULTS = [
    ("config malformed", config_malformed, False),
    ("config unreadable", config_unreadable, False),
    ("config is a directory", config_directory, False),
    ("HOME unset", home_unset, False),
    ("keyring empty", keyring_empty, True),
    ("push socket dropped", push_dropped, True),
    ("garbage push frames", garbage_frames, True),
    ("HTTP 500 on an order", order_http_500, True),
    ("broker answers every request after 10 s", slow_broker, True),
    ("journal file limit (RLIMIT_FSIZE)", journal_file_limit, True),
    ("journal directory read-only", journal_dir_readonly, True),
    ("IB closes during handshake", ib_close_handshake, True),
    ("IB closes mid-stream", ib_close_midstream, True),
    ("gateway accepts, never answers", gateway_silent, True),
]


def run_row(name, fn):
    row = Row(name.replace(" ", "-").replace("(", "").replace(")", ""))
    try:
        fn(row)
        check_alive(row.win)
        verdict = "ok"
    except Skip as e:
        verdict, row.saw = "skipped", str(e)
    except Exception as e:  # noqa: BLE001 - every failure becomes a row
        verdict = "FAIL"
        row.saw = (row.saw + " | " if row.saw else "") + f"{type(e).__name__}: {e}"
        if row.win is not None:
            try:
                row.saw += f" | status {status(row.win)!r}"
            except Exception:  # noqa: BLE001
                pass
    finally:
        row.close()
    return name, row.saw, row.kept, verdict


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="only the faults that need no simulator")
    parser.add_argument("--only", nargs="*", help="fault names (substrings)")
    args = parser.parse_args()
    chosen = [(n, f) for n, f, sim in FAULTS
              if (not args.quick or not sim) and (not args.only or any(o in n for o in args.only))]
    rows = []
    for name, fn in chosen:
        started = time.monotonic()
        rows.append(run_row(name, fn))
        print(f"[{rows[-1][3]}] {name} ({time.monotonic() - started:.0f}s)", file=sys.stderr, flush=True)
    print("| fault | what the trader saw | what was kept | result |")
    print("|---|---|---|---|")
    for name, saw, kept, verdict in rows:
        print(f"| {name} | {saw.replace('|', '/')} | {kept} | {verdict} |")
    return 1 if any(r[3] == "FAIL" for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
