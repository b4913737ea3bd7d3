"""The X tools (xdotool, xwininfo, xprop, ImageMagick's import) run against one display."""

import os
import re
import subprocess

from harness.checks import Failure, wait_for


class X:
    def __init__(self, env):
        self.env = env

    def run(self, *command, check_status=False, timeout=60):
        """The command's standard output; with `check_status`, a failure is the case's."""
        result = subprocess.run(list(command), env=self.env, capture_output=True, text=True, timeout=timeout)
        if check_status and result.returncode != 0:
            raise Failure(f"{command[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args, check_status=False, timeout=60):
        return self.run("xdotool", *args, check_status=check_status, timeout=timeout).strip()

    def search(self, *args):
        """The visible windows that `xdotool search` finds with these arguments."""
        return [int(w) for w in self.xdotool("search", "--onlyvisible", *args).split()]

    def named(self, title):
        """The visible windows titled exactly `title`."""
        return self.search("--name", f"^{re.escape(title)}$")

    def window(self, title, timeout=60.0):
        """The first visible window titled exactly `title`, once there is one."""
        return wait_for(f"the window '{title}'", lambda: (self.named(title) or [None])[0], timeout)

    def title(self, window):
        return self.xdotool("getwindowname", str(window))

    def geometry(self, window):
        """(x, y, width, height, map state) of a window, as xwininfo sees it."""
        info = {}
        for line in self.run("xwininfo", "-id", str(window)).splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                info[key.strip()] = value.strip()
        return (
            int(info["Absolute upper-left X"]),
            int(info["Absolute upper-left Y"]),
            int(info["Width"]),
            int(info["Height"]),
            info["Map State"],
        )

    def key(self, window, *keys):
        """Keys sent to one window."""
        self.xdotool("key", "--window", str(window), *keys, check_status=True)

    def close(self, send_close, window):
        """The close button: `send_close` (host/shell/gtk/tests/send_close.c) sends the X client
        message a window manager sends."""
        self.run(send_close, str(window), check_status=True, timeout=10)

    def screenshot(self, folder, name, window="root"):
        """The window's picture (the whole screen by default) as folder/name."""
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        self.run("import", "-window", str(window), path, check_status=True)
        return path
