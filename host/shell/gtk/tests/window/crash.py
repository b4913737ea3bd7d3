import os
import signal
import subprocess
import time

from harness.checks import check, wait_for

from window.pages import with_report, write_pages

NOTICE_TITLE = "页面已重新载入"

# The start page says, on every load, whether its bridge answers.
LOAD_PAGE = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
window.go.main.App.Greet('again').then(function (v) { report('load', { greet: v, at: performance.timeOrigin }); });
</script></head><body><h1>crash</h1></body></html>"""


def page_processes(program):
    """The program's WebKit page processes: children named WebKitWebProcess (ps cuts the name to
    15 characters)."""
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(program.pid)], capture_output=True, text=True).stdout
    return [int(line.split()[0]) for line in out.splitlines() if "WebKitWebProces" in line]


def take_load(s):
    report = s.collector.report("load")
    with s.collector.lock:
        s.collector.reports.pop("load", None)
    return report


def kill_page(s, program, window, title):
    """Kills the page process and returns the modal box with that title that follows."""
    pids = wait_for("the page process", lambda: page_processes(program))
    os.kill(pids[0], signal.SIGKILL)

    def box():
        return [w for w in s.x.search("--pid", str(program.pid)) if w != window and s.x.title(w) == title]

    found = wait_for(f"the box {title}", box)[0]
    check(
        "_NET_WM_STATE_MODAL" in s.x.run("xprop", "-id", str(found), "_NET_WM_STATE"), f"the box {title} is not modal"
    )
    transient = s.x.run("xprop", "-id", str(found), "WM_TRANSIENT_FOR")
    check(hex(window) in transient, f"the box {title} does not belong to the window: " + transient)
    return found


def case_crash(s):
    """The page process killed under the window: the start page is loaded again, its bridge
    answers, and a modal box tells the operator. A page that keeps dying (the third time within a
    minute) gets the box titled "Error"; once it is closed the program ends with 255 (the -1 of
    the Windows shell) and the log names the reason."""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": with_report(LOAD_PAGE, s.collector.port)})
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    first = take_load(s)
    check(first["greet"] == "Hello again, It's show time!", f"the first load: {first}")

    for death in (1, 2):
        box = kill_page(s, program, window, NOTICE_TITLE)
        if death == 1:
            s.screenshot(box, "window-page-reloaded.png")
        again = take_load(s)
        check(
            again["greet"] == "Hello again, It's show time!" and again["at"] != first["at"],
            f"after death {death} the start page did not come back with its bridge: {again}",
        )
        s.answer(box, "Return")
        check(program.poll() is None, f"death {death} of the page ended the program")
    log = s.log_text(program)
    check("process ended (crash)" in log, "the reason is not in the log: " + log)

    box = kill_page(s, program, window, "Error")
    s.screenshot(box, "window-crash-box.png")
    time.sleep(0.5)
    check(program.poll() is None, "the program ended before the box was closed")
    s.answer(box, "Return")
    status = s.wait_exit(program)
    check(status == 255, f"exit status {status} after the error box")
    log = s.log_text(program)
    check("kept ending, lastly: crash" in log, "the reason is not in the log: " + log)


def notices(s, program, window):
    """The open boxes titled NOTICE_TITLE."""
    return [w for w in s.x.search("--pid", str(program.pid)) if w != window and s.x.title(w) == NOTICE_TITLE]


def case_crash_burst(s):
    """The page process killed three times within ten seconds, no box answered: one notice only
    (the second death updates it), then the crash box over it, whose OK ends the program at once
    with 255 although the notice is still open."""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": with_report(LOAD_PAGE, s.collector.port)})
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    take_load(s)
    kill_page(s, program, window, NOTICE_TITLE)
    take_load(s)
    pids = wait_for("the page process again", lambda: page_processes(program))
    os.kill(pids[0], signal.SIGKILL)
    take_load(s)
    check(len(notices(s, program, window)) == 1, "a second notice was stacked on the first")
    box = kill_page(s, program, window, "Error")
    check(len(notices(s, program, window)) == 1, "the notice is no longer open under the crash box")
    s.answer(box, "Return")
    status = s.wait_exit(program)
    check(status == 255, f"exit status {status} after the crash box's OK, the notice still open")
    log = s.log_text(program)
    check("kept ending, lastly: crash" in log, "the reason is not in the log: " + log)


CASES = {"crash": case_crash, "crash-burst": case_crash_burst}
