"""Client of the window's test-only automation socket (ORVANE_TEST_PROBE).

Each call sends the body of a JavaScript function to the running page and
returns its value; a failed evaluation raises ProbeError."""
import json
import os
import socket
import time


class ProbeError(Exception):
    pass


class Probe:
    def __init__(self, path, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise ProbeError(f"no probe socket at {path}")
                time.sleep(0.2)
        self.sock.settimeout(timeout)
        self.file = self.sock.makefile("rw", encoding="utf-8")

    def run(self, body):
        self.file.write(body.replace("\n", " ") + "\n")
        self.file.flush()
        line = self.file.readline()
        if not line:
            raise ProbeError("the window closed the probe")
        reply = json.loads(line)
        if not reply.get("ok"):
            raise ProbeError(reply.get("error"))
        return reply.get("value")

    def wait_for(self, body, timeout=20.0, interval=0.1):
        """Runs `body` until it returns a truthy value; returns that value."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                last = self.run(body)
                if last:
                    return last
            except ProbeError as e:
                last = e
            time.sleep(interval)
        raise ProbeError(f"timed out waiting for: {body} (last: {last})")

    def close(self):
        self.sock.close()


def artifacts_dir(name):
    root = os.environ.get("ORVANE_ARTIFACTS", "build/artifacts")
    path = os.path.join(root, name)
    os.makedirs(path, exist_ok=True)
    return path
