"""What the end-to-end tests share: the two broker simulators as processes,
the real window in a home and keyring of its own, and a driver that works
the window with keys and clicks as a trader does.

The page is only READ through the test probe (texts, classes, a listener
that notes the order versions the page received); everything the trader
does goes through xdotool. Waits poll a condition; nothing sleeps blindly
where a state can be watched."""
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request

from probe import Probe, ProbeError, artifacts_dir

BUILD = os.path.abspath(os.environ.get("ORVANE_BUILD", "build"))
GUI = os.path.join(BUILD, "gui", "orvane-gui")
DXSIM = os.path.join(BUILD, "tools", "dxtrade-sim", "dxtrade-sim")
IBSIM = os.path.join(BUILD, "tools", "ibgw-sim", "ibgw-sim")

# A loaded CI machine (two cores, other suites running) can take a while to
# start WebKit or to turn a push into a redraw; waits are generous because
# they end as soon as the condition holds.
WAIT = float(os.environ.get("ORVANE_E2E_WAIT", "40"))


def wait_until(check, timeout=WAIT, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = check()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_port_file(path, proc, log_path, timeout=WAIT):
    def ready():
        if proc.poll() is not None:
            with open(log_path) as f:
                raise AssertionError(f"simulator ended early ({proc.returncode}): {f.read()}")
        try:
            with open(path) as f:
                text = f.read()
        except FileNotFoundError:
            return None
        return int(text) if text.endswith("\n") else None
    return wait_until(ready, timeout, what=f"port file {path}")


def stop_process(proc, timeout=10):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class SimProcess:
    """A simulator program on an ephemeral port of loopback, its output in
    the artifacts; the port comes from the file it writes once listening."""

    def __init__(self, workdir, name, command):
        self.dir = os.path.join(workdir, name)
        os.makedirs(self.dir, exist_ok=True)
        port_file = os.path.join(self.dir, "port")
        self.log_path = os.path.join(artifacts_dir("e2e"), f"{name}.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([*command, "--port-file", port_file], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        try:
            self.port = read_port_file(port_file, self.proc, self.log_path)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        stop_process(self.proc)
        self.log.close()


class DxSim(SimProcess):
    """dxtrade-sim over TLS on an ephemeral port. The control paths
    (/__sim/...) are reached over plain HTTP on the same port."""

    def __init__(self, workdir, *args, name="dxtrade-sim"):
        certs = os.path.join(workdir, name, "certs")
        super().__init__(workdir, name, [DXSIM, "--tls", "--cert-dir", certs, *args])
        self.ca = os.path.join(certs, "ca.pem")
        self.base_url = f"https://127.0.0.1:{self.port}"

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            return json.loads(e.read())

    def requests(self, since=0):
        return self._call("GET", f"/__sim/requests?since={since}")["requests"]

    def state(self):
        return self._call("GET", "/__sim/state")

    def control(self, action, **args):
        answer = self._call("POST", "/__sim/control", dict(args, action=action))
        if not answer.get("ok"):
            raise AssertionError(f"simulator refused {action} {args}: {answer}")
        return answer

    def last_seq(self):
        reqs = self.requests()
        return reqs[-1]["seq"] if reqs else 0

    def wait_request(self, method, path, since=0, timeout=WAIT):
        """The first request after `since` with that method and path (the
        target without its query)."""
        def find():
            for r in self.requests(since):
                if r["method"] == method and r["target"].split("?")[0] == path:
                    return r
            return None
        return wait_until(find, timeout, interval=0.2, what=f"{method} {path} at the simulator")


# TWS API message ids the client sends, as ibgw-sim's message log names them.
REQ_MKT_DATA, CANCEL_MKT_DATA, PLACE_ORDER, CANCEL_ORDER = 1, 2, 3, 4
# Price tick types: live bid, ask, last, then the delayed ones.
TICK_FIELDS = {1: "bid", 2: "ask", 4: "last", 66: "bid", 67: "ask", 68: "last"}


# ibgw-sim's line on standard error for each ticker it starts streaming.
_STREAMS = re.compile(r"\[ibgw-sim\] client (-?\d+) streams (\S+) on ticker (-?\d+)( \(delayed\))?$", re.M)


def _log_lines(path, kind, width):
    """The whole lines of kind `kind` ("msg", "tick") of an ibgw-sim log, as
    lists of fields without the kind; a line still being written (no
    newline yet) and lines of the wrong shape are skipped."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    out = []
    for line in text.split("\n")[:-1]:
        fields = line.split()
        if len(fields) == width + 1 and fields[1] == kind:
            out.append([fields[0], *fields[2:]])
    return out


class IbSim(SimProcess):
    """ibgw-sim on an ephemeral port. With `logs`, it writes its message
    log (every client message) and tick log (every price tick sent) into
    its directory, read back by messages() and ticks()."""

    def __init__(self, workdir, *args, name="ibgw-sim", logs=False):
        self.message_log = self.tick_log = None
        if logs:
            folder = os.path.join(workdir, name)
            os.makedirs(folder, exist_ok=True)
            self.message_log = os.path.join(folder, "messages.log")
            self.tick_log = os.path.join(folder, "ticks.log")
            args = (*args, "--message-log", self.message_log, "--tick-log", self.tick_log)
        super().__init__(workdir, name, [IBSIM, "--port", "0", *args])

    def messages(self, message_id=None):
        """The client messages received so far, in arrival order, as dicts
        {ms (epoch, arrival), client_id, message_id, id (ticker, order or
        request id; -1 for none)}; only those of `message_id` if given."""
        if self.message_log is None:
            raise AssertionError("this ibgw-sim was started without logs")
        out = []
        for ms, client, message, ident in _log_lines(self.message_log, "msg", 4):
            try:
                m = {"ms": int(ms), "client_id": int(client), "message_id": int(message), "id": int(ident)}
            except ValueError:
                continue
            if message_id is None or m["message_id"] == message_id:
                out.append(m)
        return out

    def ticks(self):
        """The price ticks sent so far, in order, as dicts {ms (epoch, when
        queued), client_id, ticker_id, tick_type, price}."""
        if self.tick_log is None:
            raise AssertionError("this ibgw-sim was started without logs")
        out = []
        for ms, client, ticker, kind, price in _log_lines(self.tick_log, "tick", 5):
            try:
                out.append({"ms": int(ms), "client_id": int(client), "ticker_id": int(ticker),
                            "tick_type": int(kind), "price": float(price)})
            except ValueError:
                continue
        return out

    def tickers(self):
        """The tickers the simulator has streamed so far, from its own
        output: {ticker id: (client id, symbol, delayed)}. A ticker id a
        client reused names its latest symbol."""
        with open(self.log_path, errors="replace") as f:
            text = f.read()
        return {int(ticker): (int(client), symbol, bool(delayed))
                for client, symbol, ticker, delayed in _STREAMS.findall(text)}

    def wait_message(self, message_id, count=1, timeout=WAIT):
        """The first `count` messages of `message_id`, once that many arrived."""
        def enough():
            found = self.messages(message_id)
            return found[:count] if len(found) >= count else None
        return wait_until(enough, timeout, interval=0.1, what=f"{count} message(s) {message_id} at ibgw-sim")


def isolation_prefix():
    """A session keyring of its own (and, where the kernel lets us, a user
    namespace with its own persistent keyring), so the login the test writes
    never reaches the keyring of whoever runs the tests."""
    if shutil.which("keyctl") is None:
        raise AssertionError("keyctl (package keyutils) is needed to keep the test login out of your keyring")
    if subprocess.run(["unshare", "-U", "-r", "true"], capture_output=True).returncode == 0:
        return ["unshare", "-U", "-r", "keyctl", "session", "-"]
    return ["keyctl", "session", "-"]


def write_config(home, text):
    path = os.path.join(home, ".config", "orvane", "config.toml")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


def dx_config(sim, username="demo", password="demo-pass", hotkeys=""):
    return (f'[broker]\nbroker_type = "dxtrade"\nbase_url = "{sim.base_url}"\n'
            f'username = "{username}"\npassword = "{password}"\n\n'
            f'[account]\nallow_live = false\n{hotkeys}')


def ib_config(sim, client_id=2001, hotkeys=""):
    """A paper-only IBKR configuration for the gateway `sim` (an IbSim)."""
    return (f'[broker]\nbroker_type = "ibkr"\nbase_url = ""\ngateway_address = "127.0.0.1:{sim.port}"\n'
            f'client_id = {client_id}\n\n[account]\nallow_live = false\n{hotkeys}')


# Records every order version and locate update the page receives, so a
# test can compare them with the journal. Installed before the first
# connect; it only reads.
_RECORDER = """
if (!window.__e2e) {
  window.__e2e = { versions: {}, snapshots: 0 };
  window.__e2e.version = (o) => {
    if (o && o.orderId !== null && o.orderId !== undefined) {
      window.__e2e.versions[String(o.orderId) + '/' + String(o.version)] = true;
    }
  };
  window.orvane.listen('state-update', (p) => {
    window.__e2e.snapshots += 1;
    const orders = (p && p.state && Array.isArray(p.state.orders)) ? p.state.orders : [];
    for (const o of orders) window.__e2e.version(o);
  });
  window.orvane.listen('state-changes', (c) => {
    for (const v of (c && Array.isArray(c.orders)) ? c.orders : []) window.__e2e.version(v[1]);
  });
}
return true;
"""


# Where to click for an element: its centre when that point really hits it;
# otherwise the centre of its scrolling pane and the wheel direction that
# brings it into sight.
_WHERE = """
const e = document.querySelector(%s);
if (!e) return null;
const r = e.getBoundingClientRect();
if (r.width === 0 || r.height === 0) return null;
const x = r.x + r.width / 2, y = r.y + r.height / 2;
const at = document.elementFromPoint(x, y);
if (at && (at === e || e.contains(at))) return {hit: true, x: x, y: y};
let pane = e.parentElement;
while (pane && !(pane.scrollHeight > pane.clientHeight
                 && ['auto', 'scroll'].includes(getComputedStyle(pane).overflowY))) pane = pane.parentElement;
if (!pane) return null;
const p = pane.getBoundingClientRect();
return {hit: false, x: p.x + p.width / 2, y: p.y + Math.min(p.height / 2, 60), down: y > p.y + p.height / 2};
"""


# The page draws only the order rows in view: scroll the orders section
# through the table, drawing each stretch at once, then put the view back.
# A page that draws every row (no spacers) is read as it stands.
ALL_ORDER_ROWS = """
const section = document.getElementById('orders-section');
const body = document.getElementById('orders-body');
const kept = section.scrollTop;
const seen = new Map();
const step = Math.max(1, section.clientHeight);
for (let top = 0; document.getElementById('orders-above'); top += step) {
  section.scrollTop = top;
  section.dispatchEvent(new Event('scroll'));
  for (const r of body.rows) {
    if (!seen.has(r.dataset.key)) seen.set(r.dataset.key, [...r.cells].map((c) => c.textContent));
  }
  if (section.scrollTop < top || section.scrollTop + section.clientHeight >= section.scrollHeight) break;
}
section.scrollTop = kept;
section.dispatchEvent(new Event('scroll'));
for (const r of body.rows) {
  if (!seen.has(r.dataset.key)) seen.set(r.dataset.key, [...r.cells].map((c) => c.textContent));
}
return [...seen];
"""


def descendants(root):
    """`root` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            continue
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def proc_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


class Window:
    """orvane-gui on the test display, in `home`, with its own keyring."""

    def __init__(self, home, name, env=None, args=(), record_orders=True):
        self.home = home
        self.name = name
        self.shots = artifacts_dir("e2e")
        self.sock = os.path.join(home, "probe.sock")
        full_env = dict(os.environ, HOME=home, ORVANE_TEST_PROBE=self.sock, NO_AT_BRIDGE="1")
        full_env.pop("ORVANE_DEBUG", None)
        # Never the user's own session bus: its Secret Service would take the
        # test logins. A test that wants one passes a private bus in `env`.
        full_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        full_env.update(env or {})
        self.log_path = os.path.join(self.shots, f"{name}-orvane-gui.log")
        self.log = open(self.log_path, "w")
        self.probe = None
        self.proc = subprocess.Popen(isolation_prefix() + [GUI, *args], env=full_env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.probe = Probe(self.sock, timeout=WAIT)
            # The view shows about:blank (complete at once) before the page.
            self.wait("return location.href.startsWith('orvane://app/') && document.readyState === 'complete'"
                      " && !!window.orvane && document.getElementById('version-badge').textContent !== ''")
            if record_orders:
                self.run(_RECORDER)
            self.window = wait_until(self._find_window, what="the orvane window")
        except BaseException:
            self.close()
            raise

    # ---- reading the page ----
    def run(self, body):
        try:
            return self.probe.run(body)
        except (OSError, ProbeError) as e:
            self._raise_if_gone(e)
            raise

    def wait(self, body, timeout=WAIT):
        try:
            return self.probe.wait_for(body, timeout=timeout, interval=0.15)
        except (OSError, ProbeError) as e:
            self._raise_if_gone(e)
            raise

    def gui_pid(self):
        """The orvane-gui process below the keyring wrapper."""
        for pid in descendants(self.proc.pid):
            if proc_name(pid) == "orvane-gui":
                return pid
        raise AssertionError("no orvane-gui process below the window")

    def _raise_if_gone(self, cause):
        """A window that died says how, with the end of its output, instead
        of a bare broken pipe."""
        try:
            code = self.proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            return
        tail = "".join(self.stderr_text().splitlines(keepends=True)[-40:])
        raise AssertionError(f"the window exited with {code}; its last output:\n{tail}") from cause

    def text(self, element_id):
        return self.run(f"const e = document.getElementById({json.dumps(element_id)});"
                        " return e ? e.textContent : null")

    def wait_text(self, element_id, expected, timeout=WAIT):
        """Waits until the element's text equals `expected` (or, for a
        callable, satisfies it); returns the text."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.text(element_id)
            if (expected(last) if callable(expected) else last == expected):
                return last
            time.sleep(0.15)
        raise AssertionError(f"#{element_id} never became {expected!r}; it shows {last!r}")

    def has_class(self, element_id, cls):
        return self.run(f"return document.getElementById({json.dumps(element_id)}).classList"
                        f".contains({json.dumps(cls)})")

    def visible(self, element_id):
        return self.run(f"const e = document.getElementById({json.dumps(element_id)});"
                        " return !!e && e.getClientRects().length > 0")

    def rows(self, tbody_id):
        """The table body as a list of rows of cell texts (every order row, not
        only those the page draws in view)."""
        if tbody_id == "orders-body":
            return [cells for _, cells in self.order_rows()]
        return self.run(f"return [...document.getElementById({json.dumps(tbody_id)}).rows]"
                        ".map(r => [...r.cells].map(c => c.textContent))")

    def order_rows(self):
        """Every order row as (data-key, cell texts), newest first."""
        return self.run(ALL_ORDER_ROWS)

    def wait_rows(self, tbody_id, check, timeout=WAIT, what=None):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = self.rows(tbody_id)
            found = check(last)
            if found:
                return found
            time.sleep(0.2)
        raise AssertionError(f"{what or tbody_id}: never there; the table shows {last!r}")

    def seen_versions(self):
        return set(self.run("return Object.keys(window.__e2e.versions)"))

    # ---- driving the window as a person does ----
    def _find_window(self):
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                              "--name", "^orvane v"],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def visible_windows(self):
        """How many windows of the program are on screen (menus included)."""
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                              "--name", ""], capture_output=True, text=True).stdout.split()
        return len(out)

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True, capture_output=True)

    def key(self, *keys):
        """Key chords in xdotool's spelling, pressed one after the other."""
        self.focus()
        for k in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", k], check=True)

    def key_stamped(self, key):
        """Presses one chord and answers (wall ms, monotonic ms) of the moment
        xdotool was about to press it: its own start-up (tens of ms on a
        loaded machine) is no part of a latency measured from there. The
        marker is the pointer location xdotool prints just before the key.
        The chord goes out without xdotool's default pause between its keys
        (6 ms after the modifier), which would otherwise count as latency."""
        self.focus()
        with subprocess.Popen(["stdbuf", "-oL", "xdotool", "getmouselocation", "key", "--clearmodifiers", "--delay", "0", key],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
            p.stdout.readline()
            stamp = (time.time() * 1000, time.monotonic() * 1000)
            p.wait()
        return stamp

    def type(self, text):
        self.focus()
        subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)

    def origin(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                             capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"])

    def chart(self, what):
        """`what`, a JavaScript expression over `v`, the page's chart view
        (its series, markers and price lines); None while no chart is drawn."""
        return self.run("const { chartView } = await import('./chart.js'); const v = chartView();"
                        f" return v ? {what} : null")

    def point_at_chart(self, time, price):
        """Moves the pointer onto the chart at a bar's time and a price, as a
        trader would, for the crosshair."""
        spot = self.chart("(() => { const box = document.getElementById('chart-canvas').getBoundingClientRect();"
                          f" return {{x: box.left + v.api.timeScale().timeToCoordinate({time}),"
                          f" y: box.top + v.candles.priceToCoordinate({price})}}; }})()")
        x0, y0 = self.origin()
        subprocess.run(["xdotool", "mousemove", "--sync", str(int(x0 + spot["x"])), str(int(y0 + spot["y"]))],
                       check=True)

    def reveal(self, selector):
        """Scrolls the first element matching the CSS selector into sight with
        the mouse wheel, as a trader would; answers its centre in screen
        coordinates."""
        x0, y0 = self.origin()
        self.focus()
        for _ in range(60):
            spot = self.wait(_WHERE % json.dumps(selector))
            x, y = str(int(x0 + spot["x"])), str(int(y0 + spot["y"]))
            if spot["hit"]:
                return x, y
            subprocess.run(["xdotool", "mousemove", "--sync", x, y, "click", "5" if spot["down"] else "4"],
                           check=True)
            time.sleep(0.1)
        raise AssertionError(f"{selector} could not be scrolled into sight")

    def click(self, selector):
        """Clicks the centre of the first element matching the CSS selector."""
        x, y = self.reveal(selector)
        subprocess.run(["xdotool", "mousemove", "--sync", x, y, "click", "1"], check=True)

    def click_row_button(self, tbody_id, first_cell, button_class, extra=None):
        """Clicks the button of the row whose first cell is `first_cell` (and
        whose cells include every text of `extra`)."""
        needed = json.dumps(extra or [])
        index = self.wait(
            f"const rows = [...document.getElementById({json.dumps(tbody_id)}).rows];"
            f" const need = {needed};"
            f" const i = rows.findIndex(r => r.cells[0].textContent === {json.dumps(first_cell)}"
            f"   && need.every(t => [...r.cells].some(c => c.textContent === t))"
            f"   && r.querySelector('.{button_class}'));"
            " return i >= 0 ? String(i + 1) : null")
        self.click(f"#{tbody_id} tr:nth-child({index}) .{button_class}")

    def blur_fields(self):
        """Clicks a plain part of the screen, as a trader does to leave a
        field so that the screen keys act again."""
        self.click("#footer")
        self.wait("const a = document.activeElement;"
                  " return !a || !['INPUT', 'SELECT', 'TEXTAREA'].includes(a.tagName)")

    def dismiss_splash(self):
        # The splash opens at start-up and closes on its own after 4 s or
        # with any key; waiting for it keeps the first real key from being
        # eaten by it.
        self.wait("return !document.getElementById('hotkey-splash').getClientRects().length"
                  " || document.getElementById('hotkey-splash').classList.contains('hidden')")

    def screenshot(self, moment):
        # Two frames after the last change, so the picture shows what the page
        # holds and not the frame before it.
        try:
            self.run("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true")
        except ProbeError:
            pass
        subprocess.run(["import", "-window", "root", os.path.join(self.shots, f"{self.name}-{moment}.png")],
                       check=False, capture_output=True)

    def stderr_text(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def close(self):
        if self.probe is not None:
            try:
                self.probe.close()
            except OSError:
                pass
        stop_process(self.proc)
        self.log.close()


def start_window_session(case, tag, make_sim, config, window_name):
    """Gives the TestCase class `case` a simulator (`make_sim(workdir)`), a
    home with `config(sim)` as its config.toml and the window on it, as
    .work, .sim, .home and .win, each removed again after the class."""
    case.work = tempfile.mkdtemp(prefix=f"orvane-e2e-{tag}-")
    case.addClassCleanup(shutil.rmtree, case.work, ignore_errors=True)
    case.sim = make_sim(case.work)
    case.addClassCleanup(case.sim.stop)
    case.home = new_home(tag)
    case.addClassCleanup(shutil.rmtree, case.home, ignore_errors=True)
    write_config(case.home, config(case.sim))
    env = {"SSL_CERT_FILE": case.sim.ca} if isinstance(case.sim, DxSim) else None
    case.win = Window(case.home, window_name, env=env)
    case.addClassCleanup(case.win.close)


def new_home(prefix):
    return tempfile.mkdtemp(prefix=f"orvane-e2e-{prefix}-")
