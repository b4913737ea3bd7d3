import os
import signal
import subprocess
import time

from harness.checks import check, wait_for

from window.pages import write_pages


def page_processes(program):
    """The program's WebKit page processes: children named WebKitWebProcess (ps cuts the name to
    15 characters)."""
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(program.pid)], capture_output=True, text=True).stdout
    return [int(line.split()[0]) for line in out.splitlines() if "WebKitWebProces" in line]


def case_crash(s):
    """The page process killed under the window: a modal box titled "Error" over the window; once
    it is closed the program ends with 255 (the -1 of the Windows shell) and the log names the
    reason."""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": "<!doctype html><h1>crash</h1>"})
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    pids = wait_for("the page process", lambda: page_processes(program))
    os.kill(pids[0], signal.SIGKILL)

    def error_box():
        return [w for w in s.x.search("--pid", str(program.pid)) if w != window and s.x.title(w) == "Error"]
    box = wait_for("the error box", error_box)[0]
    check("_NET_WM_STATE_MODAL" in s.x.run("xprop", "-id", str(box), "_NET_WM_STATE"), "the error box is not modal")
    transient = s.x.run("xprop", "-id", str(box), "WM_TRANSIENT_FOR")
    check(hex(window) in transient, "the error box does not belong to the window: " + transient)
    s.screenshot(box, "window-crash-box.png")
    time.sleep(0.5)
    check(program.poll() is None, "the program ended before the box was closed")
    s.answer(box, "Return")
    status = s.wait_exit(program)
    check(status == 255, f"exit status {status} after the error box")
    log = s.log_text(program)
    check("process ended: crash" in log, "the reason is not in the log: " + log)


CASES = {"crash": case_crash}
