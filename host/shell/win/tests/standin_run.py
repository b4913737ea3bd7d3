"""The Windows edition under Wine against the WebView2 stand-in, for the stand-in's tests: starts
scripts/run-windows-standin.sh on a private Xvfb, drives the page over Chromium's DevTools
(python3-websocket) and the Win32 windows with xdotool, and stops everything, bounded in time.
A test case is a function of a Run; `main` runs the cases named on the command line and fails a
case whose run recorded a call into the stand-in from a thread other than the UI thread."""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket

from wine_test import Failure, check, start_xvfb, wait_for

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "run-windows-standin.sh")
TITLE = "岚朔物联RFID标签打印程序"
START = "https://korvane.localhost/"
CRASH_TEXT = "The WebView2 process crashed and the application needs to be restarted."


class DevToolsPage:
    """One DevTools target (a page, or the browser itself)."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id = 0

    def call(self, method, params=None, timeout=30):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise Failure(f"{method}: {message['error']}")
                return message.get("result", {})
        raise Failure(f"{method}: no answer")

    def send(self, method, params=None):
        """A command whose answer may never come (it crashes what answers)."""
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))

    def evaluate(self, expression, await_promise=True):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": await_promise,
                                                "returnByValue": True})
        if "exceptionDetails" in result:
            raise Failure(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait(self, what, expression, timeout=30.0):
        return wait_for(what, lambda: self.evaluate(expression), timeout)

    def close(self):
        self.ws.close()


class Run:
    """One run of the program; `env` adds KORVANE_STANDIN_* settings. With `shown`, waits for the
    landing page (the script's devtools-port line)."""

    def __init__(self, env=None, shown=True, work=None):
        self.tmp = tempfile.mkdtemp(prefix="korvane-standin-test-")
        self.pages = []
        self.xvfb, self.display = start_xvfb()
        self.work = work or os.path.join(self.tmp, "work")
        os.makedirs(os.path.join(self.work, "file"), exist_ok=True)
        self.standin_log = os.path.join(self.tmp, "standin.log")
        self.program_log = os.path.join(self.tmp, "program.log")
        self.env = dict(os.environ, DISPLAY=self.display, WINEDEBUG="-all,+msgbox",
                        KORVANE_STANDIN_LOG=self.standin_log, **(env or {}))
        with open(self.program_log, "wb") as log:
            self.script = subprocess.Popen(["bash", SCRIPT, self.work], env=self.env, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=log, start_new_session=True)
        self.port = self._read_port() if shown else None

    def _read_port(self, timeout=180.0):
        deadline = time.monotonic() + timeout
        line = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.script.stdout], [], [], 0.5)
            if ready:
                line = self.script.stdout.readline()
                if line.startswith(b"devtools-port: "):
                    return int(line.split(b":")[1])
            if self.script.poll() is not None:
                raise Failure(f"the program ended ({self.script.returncode}) before its window was shown:\n" +
                              self.program_text())
        raise Failure("the landing page was not shown:\n" + self.program_text())

    # ---- reading ----------------------------------------------------------------------------

    def record(self):
        """The stand-in's record: one line per call and event."""
        try:
            with open(self.standin_log, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def program_text(self):
        with open(self.program_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def box_texts(self):
        return re.findall(r'trace:msgbox:MSGBOX_OnInit L"(.*)"', self.program_text())

    def index(self, line_start, after=0):
        """Where the first record line from `after` on starts with `line_start`, or -1."""
        for i, line in enumerate(self.record()[after:], after):
            if line.startswith(line_start):
                return i
        return -1

    def wait_record(self, line_start, timeout=30.0):
        return wait_for(f"'{line_start}' in the stand-in's record",
                        lambda: self.index(line_start) + 1, timeout) - 1

    # ---- driving ----------------------------------------------------------------------------

    def targets(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as r:
            return json.loads(r.read())

    def page(self):
        """The program's web view: the page target that left about:blank."""
        target = wait_for("the web view's page target",
                          lambda: next((t for t in self.targets()
                                        if t["type"] == "page" and t["url"] != "about:blank"), None))
        page = DevToolsPage(target["webSocketDebuggerUrl"])
        self.pages.append(page)
        return page

    def browser(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/version", timeout=10) as r:
            page = DevToolsPage(json.loads(r.read())["webSocketDebuggerUrl"])
        self.pages.append(page)
        return page

    def xdotool(self, *args, timeout=60):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        return r.stdout.strip()

    def find_window(self, title):
        return self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$")

    def window(self, title, timeout=60.0):
        return wait_for(f"the window '{title}'", lambda: self.find_window(title).split("\n")[0], timeout)

    def wait_exit(self, timeout=60.0):
        try:
            return self.script.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end:\n" + self.program_text())

    def close(self):
        for page in self.pages:
            try:
                page.close()
            except Exception:
                pass
        if self.script.poll() is None:
            self.script.send_signal(signal.SIGTERM)
            try:
                self.script.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(self.script.pid, signal.SIGKILL)
                self.script.wait()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def main(cases):
    """Runs the named cases (all when none is named); exit status 0 passed, 1 failed."""
    names = sys.argv[1:] or list(cases)
    failed = 0
    for name in names:
        runs = []

        def start(**kwargs):
            run = Run(**kwargs)
            runs.append(run)
            return run

        try:
            cases[name](start)
            for run in runs:
                violations = [line for line in run.record() if line.startswith("thread-violation")]
                check(not violations, "calls from another thread than the UI thread:\n" + "\n".join(violations))
            print(f"ok {name}")
        except (Failure, AssertionError, OSError, websocket.WebSocketException) as e:
            failed += 1
            print(f"FAILED {name}: {e}")
            for run in runs:
                print("--- stand-in record (last lines):\n" + "\n".join(run.record()[-40:]))
                print("--- program log:\n" + run.program_text()[-4000:])
        finally:
            for run in runs:
                run.close()
    sys.exit(1 if failed else 0)
