#!/usr/bin/env python3
"""The WebView2 runtime check and the web view's creation, end to end under Wine with the stand-in
reporting the runtime version: an older runtime asks for updating, exactly 94.0.992.31 is accepted
without a prompt; a failed creation of the environment or the controller is logged and ends the
program with status 1, without the crash box."""

import re

from standin_run import CRASH_TEXT, check, main

UPDATE_TEXT = ("The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will "
               "download silently so please wait.")


def case_older(start):
    run = start(env={"KORVANE_STANDIN_VERSION": "94.0.992.30"}, shown=False)
    box = run.window("Missing Requirements")
    check(run.box_texts() == [UPDATE_TEXT], f"the prompt reads {run.box_texts()!r}")
    run.xdotool("key", "--window", box, "Escape")
    code = run.wait_exit()
    check(code == 1, f"Cancel ended the run with {code}, not 1")


def case_exact(start):
    run = start(env={"KORVANE_STANDIN_VERSION": "94.0.992.31"})
    check(run.box_texts() == [], f"a prompt for the minimum version: {run.box_texts()!r}")
    check(run.index("event NavigationCompleted") >= 0, "the landing page did not load")


def failed_creation(start, which):
    run = start(env={"KORVANE_STANDIN_FAIL": which}, shown=False)
    code = run.wait_exit(timeout=30)
    check(code == 1, f"a failed {which} creation ended the program with {code}, not 1")
    check(CRASH_TEXT not in run.box_texts(), f"a failed {which} creation showed the crash box")
    check(re.search(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d .+", run.program_text(), re.M), "nothing was logged")


def case_environment_fails(start):
    failed_creation(start, "environment")


def case_controller_fails(start):
    failed_creation(start, "controller")


if __name__ == "__main__":
    main({"older": case_older, "exact": case_exact, "environment-fails": case_environment_fails,
          "controller-fails": case_controller_fails})
