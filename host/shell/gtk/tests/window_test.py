#!/usr/bin/env python3
"""Window tests for korvane-print: the real program under a private Xvfb (no window manager),
driven with xdotool and WebKit's WebDriver. Pages under test report what they saw to a small HTTP
collector that the test runs on a free loopback port. The cases live in window/, grouped by
subject; the harness they run on is host/shell/tests/harness.
Usage: window_test.py --program P --send-close S --assets DIR --artifacts DIR [--printer-sim P] CASE.
Exit status 0 passed, 1 failed, 77 skipped."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))

from harness.checks import check  # noqa: E402
from harness.runner import run  # noqa: E402
from window import (  # noqa: E402
    automation,
    bridge,
    canvas,
    crash,
    dialogs,
    downloads,
    landing,
    lifecycle,  # noqa: E402
    menu,
    print_road,
)
from window.session import Session  # noqa: E402

# GTK and GLib report a broken call as a CRITICAL line and carry on: a case whose program logged
# one fails, whatever else it saw.
CRITICALS = ("Gtk-CRITICAL", "GLib-CRITICAL", "GLib-GObject-CRITICAL")


def failing_on_criticals(case):
    def checked(session):
        case(session)
        for name, text in session.logs():
            lines = [
                line for line in text.splitlines() if name.startswith("program") and any(c in line for c in CRITICALS)
            ]
            check(not lines, f"{name} logged {len(lines)} CRITICAL lines:\n" + "\n".join(lines[:10]))

    return checked


CASES = {}
for module in (landing, bridge, dialogs, menu, lifecycle, crash, automation, print_road, canvas, downloads):
    CASES.update({name: failing_on_criticals(case) for name, case in module.CASES.items()})


def add_arguments(parser):
    parser.add_argument("--program", required=True)
    parser.add_argument("--send-close", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--printer-sim", default="")


if __name__ == "__main__":
    run(CASES, Session, add_arguments)
