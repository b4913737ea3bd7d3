#!/usr/bin/env python3
"""The WebView2 runtime check and the web view's creation, end to end under Wine with the stand-in
reporting the runtime version: an older runtime asks for updating, exactly 94.0.992.31 is accepted
without a prompt; a failed creation of the environment or the controller is logged and ends the
program with status 1, without the crash box; a failed controller creation is tried once more,
except after ERROR_INVALID_STATE. The environment gets the program's options and a user-data
folder outside the program's folder (the stand-in fails a run that breaks that)."""

import re

from standin_run import CRASH_TEXT, check, main, wait_for

UPDATE_TEXT = (
    "The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will "
    "download silently so please wait."
)


def case_older(start):
    run = start(env={"KORVANE_STANDIN_VERSION": "94.0.992.30"}, shown=False)
    box = run.window("Missing Requirements")
    check(run.box_texts() == [UPDATE_TEXT], f"the prompt reads {run.box_texts()!r}")
    run.xdotool("key", "--window", box, "Escape")
    code = run.wait_exit()
    check(code == 1, f"Cancel ended the run with {code}, not 1")


CREATE_CONTROLLER = "call ICoreWebView2Environment::CreateCoreWebView2Controller"


def case_exact(start):
    run = start(env={"KORVANE_STANDIN_VERSION": "94.0.992.31"})
    check(run.box_texts() == [], f"a prompt for the minimum version: {run.box_texts()!r}")
    check(run.index("event NavigationCompleted") >= 0, "the landing page did not load")
    record = run.record()
    for line in ("options arguments --disable-features=msSmartScreenProtection", "options target version 94.0.992.31"):
        check(line in record, f"no '{line}' in the stand-in's record")
    folders = [line for line in record if line.startswith("user data ")]
    check(len(folders) == 1 and folders[0].endswith("\\korvane-print\\WebView2"), f"the user-data folder: {folders}")


def creations(run):
    return run.record().count(CREATE_CONTROLLER)


def case_controller_fails_once(start):
    run = start(env={"KORVANE_STANDIN_FAIL": "controller-once"})
    check(run.index("event NavigationCompleted") >= 0, "the landing page did not load after the retry")
    check(creations(run) == 2, f"{creations(run)} controller creations, not 2")


def failed_creation(start, which):
    run = start(env={"KORVANE_STANDIN_FAIL": which}, shown=False)
    code = run.wait_exit(timeout=30)
    check(code == 1, f"a failed {which} creation ended the program with {code}, not 1")
    check(CRASH_TEXT not in run.box_texts(), f"a failed {which} creation showed the crash box")
    # Wine may still be writing the program's last line to its log file when the exit is seen.
    wait_for(
        "the program's word of why",
        lambda: re.search(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d .+", run.program_text(), re.M),
        5,
    )
    return run


def case_environment_fails(start):
    failed_creation(start, "environment")


def case_controller_fails(start):
    run = failed_creation(start, "controller")
    check(creations(run) == 2, f"{creations(run)} controller creations, not 2")


def case_controller_invalid_state(start):
    run = failed_creation(start, "controller-invalid-state")
    check(creations(run) == 1, f"{creations(run)} controller creations after ERROR_INVALID_STATE, not 1")


if __name__ == "__main__":
    main(
        {
            "older": case_older,
            "exact": case_exact,
            "environment-fails": case_environment_fails,
            "controller-fails": case_controller_fails,
            "controller-fails-once": case_controller_fails_once,
            "controller-invalid-state": case_controller_invalid_state,
        }
    )
