"""A GTK window test's session: the program under a private Xvfb (no window manager), driven with
xdotool, with the report collector that its fixture pages post to."""

import os
import shutil
import subprocess
import tempfile
import time

from harness.checks import Failure, wait_for
from harness.display import Display
from harness.processes import Programs
from harness.x11 import X

from window.collector import Collector

TITLE = "岚朔物联RFID标签打印程序"


class Session:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="korvane-window-")
        self.programs = Programs(self.tmp)
        self.display = None
        self.collector = None
        try:
            self.display = Display()
            self.env = dict(os.environ, DISPLAY=self.display.name, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
            self.env.pop("KORVANE_TARGET_OS", None)
            self.x = X(self.env)
            self.collector = Collector()
        except BaseException:
            self.close()
            raise

    def start(self, *extra, env=None, cwd=None):
        """The program with these arguments; it runs in the test's folder unless told otherwise."""
        return self.programs.start(
            [self.args.program, *extra],
            f"program-{len(self.programs.started)}",
            env=env or self.env,
            cwd=cwd or self.tmp,
        )

    def log_text(self, process):
        return self.programs.log(process)

    def main_window(self, timeout=45.0):
        def shown():
            for process in self.programs.started:
                if process.poll() is not None:
                    raise Failure(f"the program ended with {process.returncode} before its window appeared")
            return (self.x.search("--name", TITLE) or [None])[0]

        return wait_for("the main window", shown, timeout)

    def screenshot(self, window, name):
        return self.x.screenshot(self.args.artifacts, name, window)

    def focus_page(self, window):
        x, y, w, h, _ = self.x.geometry(window)
        self.x.run("xdotool", "mousemove", str(x + w - 20), str(y + h - 20), "click", "1", check_status=True)

    def answer(self, window, key):
        """A key for a dialog or box, once it can take keys."""
        self.x.run("xdotool", "windowfocus", "--sync", str(window))
        time.sleep(0.6)  # a dialog takes keys once it has drawn itself
        self.x.run("xdotool", "key", key, check_status=True)

    def close_window(self, window):
        self.x.close(self.args.send_close, window)

    def wait_exit(self, process, timeout=15.0):
        return self.programs.wait_exit(process, timeout)

    def logs(self):
        return self.programs.logs()

    def close(self):
        self.programs.kill_all()
        if self.collector:
            self.collector.close()
        if self.display:
            self.display.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def painted_screenshot(s, window, name, threshold):
    """The window's picture once the web view has drawn its first frames (it may still be plain
    background for a moment after mapping)."""
    deadline = time.monotonic() + 10
    while True:
        shot = s.screenshot(window, name)
        deviation = image_stddev(shot)
        if deviation > threshold or time.monotonic() > deadline:
            return deviation
        time.sleep(0.25)


def image_stddev(path):
    out = subprocess.run(
        ["convert", path, "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    return float(out)
