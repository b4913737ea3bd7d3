"""A private X display: an Xvfb of the test's own, never a fixed display number."""

import os
import select
import subprocess

from harness.checks import Failure

SCREEN_W, SCREEN_H = 1280, 1024


class Display:
    """Xvfb picks a free number and writes it to a pipe once it accepts connections. -noreset:
    the server would otherwise reset (and refuse clients for a moment) each time its last client
    leaves."""

    def __init__(self, timeout=20.0):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [
                "Xvfb",
                "-displayfd",
                str(write_end),
                "-screen",
                "0",
                f"{SCREEN_W}x{SCREEN_H}x24",
                "-nolisten",
                "tcp",
                "-noreset",
            ],
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_end)
        number = None
        with os.fdopen(read_end) as pipe:
            ready, _, _ = select.select([pipe], [], [], timeout)
            if ready:
                number = pipe.readline().strip() or None
        if not number:
            self.close()
            raise Failure("Xvfb did not start")
        self.name = ":" + number

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
