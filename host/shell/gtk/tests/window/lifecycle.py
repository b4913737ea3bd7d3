"""The program's life: one copy at a time, no display, and no socket of the server in the web
processes."""

import os
import time

from harness.checks import check
from harness.net import http_status

from window.pages import write_pages


def case_second_copy(s):
    """A second copy ends with 1 (its server cannot listen); the first keeps serving."""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": "<!doctype html><h1>first</h1>"})
    first = s.start("--asset-dir", assets)
    window = s.main_window()
    second = s.start("--asset-dir", assets)
    status = s.wait_exit(second, timeout=20)
    check(status == 1, f"second copy ended with {status}")
    check(
        "1314" in s.log_text(second) or "address" in s.log_text(second).lower(),
        "no error in the second copy's log: " + s.log_text(second),
    )
    check(first.poll() is None, "the first copy ended")
    check(http_status("http://127.0.0.1:1314/") == 200, "the first copy stopped serving")
    check(s.x.geometry(window)[4] == "IsViewable", "the first window went away")
    s.close_window(window)
    check(s.wait_exit(first) == 0, "first copy's exit status after close")


def case_no_display(s):
    """Without a display the shell cannot start: the error is logged and the status is 1."""
    env = dict(s.env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    program = s.start(env=env)
    status = s.wait_exit(program, timeout=20)
    log = s.log_text(program)
    check(status == 1, f"exit status {status}")
    check("cannot open display" in log, "no error text in the log: " + log)
    first_line = log.splitlines()[0] if log else ""
    check(len(first_line) > 20 and first_line[4] == "/" and first_line[19] == " ", "log line format: " + first_line)


def case_no_inherited_sockets(s):
    """No web process of the window holds a socket of port 1314: the server's are close-on-exec."""

    def server_sockets():
        inodes = set()
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                for fields in (line.split() for line in list(f)[1:]):
                    if int(fields[1].rsplit(":", 1)[1], 16) == 1314 and fields[9] != "0":
                        inodes.add(fields[9])
        return inodes

    def descendants(root):
        parents = {}
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                pass
        found, frontier = set(), {root}
        while frontier:
            frontier = {pid for pid, parent in parents.items() if parent in frontier} - found
            found |= frontier
        return found

    def held_sockets(pid):
        held = set()
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:["):
                    held.add(target[8:-1])
        except OSError:
            pass
        return held

    program = s.start()
    window = s.main_window()
    time.sleep(1.0)  # the web processes are up once the landing page has drawn
    server = server_sockets()
    check(server & held_sockets(program.pid), "the program holds no socket of port 1314")
    children = descendants(program.pid)
    check(children, "the window started no web process")
    for pid in children:
        check(not (held_sockets(pid) & server), f"process {pid} holds a socket of port 1314")
    s.close_window(window)
    check(s.wait_exit(program) == 0, "exit status after close")


CASES = {
    "second-copy": case_second_copy,
    "no-display": case_no_display,
    "no-inherited-sockets": case_no_inherited_sockets,
}
