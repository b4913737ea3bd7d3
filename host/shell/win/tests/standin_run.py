"""The Windows edition under Wine against the WebView2 stand-in, for the stand-in's tests: starts
scripts/run-windows-standin.sh on a private Xvfb, drives the page over Chromium's DevTools
(python3-websocket) and the Win32 windows with xdotool, and stops everything, bounded in time.
A test case is a function of a Run; `main` runs the cases named on the command line and fails a
case whose run recorded a call into the stand-in from a thread other than the UI thread, a break
of WebView2's contract (see standin/calls.h) or a call the stand-in does not implement."""

import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))

from harness.checks import Failure, check, wait_for  # noqa: E402,F401 (the cases' imports)
from harness.devtools import DevToolsPage  # noqa: E402
from harness.display import Display  # noqa: E402
from harness.runner import run as run_cases  # noqa: E402
from harness.wine import MSGBOX_TRACE, box_texts  # noqa: E402
from harness.x11 import X  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "run-windows-standin.sh")
TITLE = "岚朔物联RFID标签打印程序"
START = "https://korvane.localhost/"
CRASH_TEXT = "The WebView2 process crashed and the application needs to be restarted."


class Run:
    """One run of the program; `env` adds KORVANE_STANDIN_* settings. With `shown`, waits for the
    landing page (the script's devtools-port line)."""

    def __init__(self, env=None, shown=True, work=None):
        self.tmp = tempfile.mkdtemp(prefix="korvane-standin-test-")
        self.pages = []
        self.display = Display()
        self.work = work or os.path.join(self.tmp, "work")
        os.makedirs(os.path.join(self.work, "file"), exist_ok=True)
        self.standin_log = os.path.join(self.tmp, "standin.log")
        self.program_log = os.path.join(self.tmp, "program.log")
        self.env = dict(
            os.environ,
            DISPLAY=self.display.name,
            WINEDEBUG=MSGBOX_TRACE,
            KORVANE_STANDIN_LOG=self.standin_log,
            **(env or {}),
        )
        self.x = X(self.env)
        with open(self.program_log, "wb") as log:
            self.script = subprocess.Popen(
                ["bash", SCRIPT, self.work],
                env=self.env,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=log,
                start_new_session=True,
            )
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
                raise Failure(
                    f"the program ended ({self.script.returncode}) before its window was shown:\n" + self.program_text()
                )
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
        return box_texts(self.program_text())

    def index(self, line_start, after=0):
        """Where the first record line from `after` on starts with `line_start`, or -1."""
        for i, line in enumerate(self.record()[after:], after):
            if line.startswith(line_start):
                return i
        return -1

    def wait_record(self, line_start, timeout=30.0):
        return wait_for(f"'{line_start}' in the stand-in's record", lambda: self.index(line_start) + 1, timeout) - 1

    # ---- driving ----------------------------------------------------------------------------

    def targets(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=10) as r:
            return json.loads(r.read())

    def page(self):
        """The program's web view: the page target that left about:blank."""
        target = wait_for(
            "the web view's page target",
            lambda: next((t for t in self.targets() if t["type"] == "page" and t["url"] != "about:blank"), None),
        )
        page = DevToolsPage(target["webSocketDebuggerUrl"])
        self.pages.append(page)
        return page

    def browser(self):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/version", timeout=10) as r:
            page = DevToolsPage(json.loads(r.read())["webSocketDebuggerUrl"])
        self.pages.append(page)
        return page

    def xdotool(self, *args, timeout=60):
        return self.x.xdotool(*args, timeout=timeout)

    def window(self, title, timeout=60.0):
        return str(self.x.window(title, timeout))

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
        self.display.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Runs:
    """A case's session: the runs it starts with `start(**kwargs)` (see Run), their logs, and the
    check that every call into the stand-in kept the contract."""

    def __init__(self):
        self.runs = []

    def start(self, **kwargs):
        run = Run(**kwargs)
        self.runs.append(run)
        return run

    def check_contract(self):
        """Every call into the stand-in came from the UI thread, kept WebView2's contract and was
        one the stand-in implements."""
        for run in self.runs:
            violations = [
                line
                for line in run.record()
                if line.startswith(("thread-violation", "contract-violation", "unimplemented"))
            ]
            check(not violations, "the program broke WebView2's contract:\n" + "\n".join(violations))

    def logs(self):
        logs = []
        for i, run in enumerate(self.runs):
            logs.append((f"run {i + 1}: stand-in record", "\n".join(run.record()[-40:])))
            logs.append((f"run {i + 1}: program log", run.program_text()))
        return logs

    def close(self):
        for run in self.runs:
            run.close()


def main(cases):
    """Runs the cases named on the command line (all when none is named), each given a `start`
    for its runs; exit status 0 passed, 1 failed."""

    def checked(case):
        def run_checked(runs):
            case(runs.start)
            runs.check_contract()

        return run_checked

    run_cases({name: checked(case) for name, case in cases.items()}, lambda args: Runs(), several=True)
