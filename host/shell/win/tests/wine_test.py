#!/usr/bin/env python3
"""Tests of the Windows edition on this machine: the real korvane-print.exe under Wine (with a
private Xvfb, driven with xdotool), its resources read back with wrestool, and the installer.
Wine has no WebView2 runtime, so the window itself never opens here: the program shows the
"Missing Requirements" prompt, and the server answers meanwhile.
Usage: wine_test.py --exe EXE --prefix WINEPREFIX --artifacts DIR [--installer SETUP] CASE.
Exit status 0 passed, 1 failed, 77 skipped."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))

from harness.checks import check, wait_for  # noqa: E402
from harness.display import Display  # noqa: E402
from harness.net import port_free  # noqa: E402
from harness.processes import Programs  # noqa: E402
from harness.runner import run  # noqa: E402
from harness.wine import MSGBOX_TRACE, box_texts  # noqa: E402
from harness.x11 import X  # noqa: E402

BASE = "http://127.0.0.1:1314"
REQUIRED_TEXT = (
    "The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download "
    "silently so please wait."
)


def fetch(path):
    """(status, body, content type) of a GET on the program's port; status 0 when unreachable."""
    try:
        with urllib.request.urlopen(urllib.request.Request(BASE + path), timeout=10) as r:
            return r.status, r.read(), r.headers.get("Content-Type", "")
    except urllib.error.HTTPError as e:
        return e.code, e.read(), e.headers.get("Content-Type", "")
    except (urllib.error.URLError, ConnectionError, TimeoutError):
        return 0, b"", ""


def raw_status(target):
    """Status of a request sent byte for byte (no client-side cleaning of "..")."""
    with socket.create_connection(("127.0.0.1", 1314), timeout=10) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:1314\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return int(data.split(b" ", 2)[1])


class Session:
    """A private X display and Wine prefix environment, and the programs started in it."""

    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="korvane-wine-")
        self.programs = Programs(self.tmp)
        self.display = Display()
        self.env = dict(os.environ, DISPLAY=self.display.name, WINEPREFIX=args.prefix, WINEDEBUG="-all")
        self.x = X(self.env)
        # The working folder: the server serves its "file" sub-folder.
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(os.path.join(self.work, "file", "sub"))
        with open(os.path.join(self.work, "file", "a.txt"), "w") as f:
            f.write("from the file folder\n")
        with open(os.path.join(self.work, "secret.txt"), "w") as f:
            f.write("outside the file folder\n")

    def start(self, name, trace_boxes=False):
        # A copy that cannot bind the port ends before its window: the previous test's program
        # (killed with its wineserver) may hold it for a moment yet. A second copy started on
        # purpose while the first serves is the exception.
        if not self.programs.running():
            wait_for("port 1314 to be free", lambda: port_free(1314), 30)
        env = dict(self.env, WINEDEBUG=MSGBOX_TRACE) if trace_boxes else self.env
        return self.programs.start(["wine", self.args.exe], name, cwd=self.work, env=env)

    def log(self, p):
        return self.programs.log(p)

    def window(self, title, timeout=60.0):
        return self.x.window(title, timeout)

    def screenshot(self, name):
        return self.x.screenshot(self.args.artifacts, name + ".png")

    def box_texts(self, p):
        return box_texts(self.log(p))

    def wait_exit(self, p, timeout=60):
        return self.programs.wait_exit(p, timeout)

    def logs(self):
        return self.programs.logs()

    def close(self):
        self.programs.kill_all()
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:  # until its processes are gone, so the next test finds the port free
            subprocess.run(
                ["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30
            )
        except subprocess.TimeoutExpired:
            pass  # another test's Wine program keeps the server; start() waits for the port
        self.display.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


# ---- cases ----------------------------------------------------------------------------------


def case_serve(s):
    p = s.start("first")
    wait_for("the server", lambda: fetch("/")[0] == 200)
    status, body, _ = fetch("/")
    check(b"<html" in body.lower(), "the landing page is not HTML")
    status, body, _ = fetch("/print.html")
    check(status == 200 and b"<html" in body.lower(), f"/print.html answered {status}")
    status, body, kind = fetch("/img/rfid.png")
    check(status == 200 and body.startswith(b"\x89PNG") and kind == "image/png", f"/img/rfid.png: {status} {kind}")
    status, body, _ = fetch("/file/a.txt")
    check(status == 200 and body == b"from the file folder\n", f"/file/a.txt: {status} {body!r}")
    # Ways out of the file folder: climbing, a backslash, a stream name, a device name.
    for target in (
        "/file/../secret.txt",
        "/file/..%2fsecret.txt",
        "/file/..%5csecret.txt",
        "/file/a.txt::$DATA",
        "/file/NUL",
        "/file/sub/..%5c..%5csecret.txt",
    ):
        status = raw_status(target)
        _, body, _ = fetch(target) if status in (200, 301) else (0, b"", "")
        check(b"outside the file folder" not in body and status != 200, f"{target} answered {status}")
    s.window("Missing Requirements")
    s.screenshot("windows-missing-requirements")

    second = s.start("second", trace_boxes=True)
    code = s.wait_exit(second)
    check(code == 1, f"the second copy ended with {code}, not 1")
    check("bind" in s.log(second), "the second copy's log does not name the failed bind:\n" + s.log(second))
    # It waits for the port before anything else: no runtime prompt, no window.
    check(s.box_texts(second) == [], f"the second copy showed {s.box_texts(second)!r}")
    check(fetch("/file/a.txt")[0] == 200, "the first copy stopped serving")
    check(p.poll() is None, "the first copy ended")


def case_runtime_cancel(s):
    p = s.start("cancel", trace_boxes=True)
    box = s.window("Missing Requirements")
    s.screenshot("windows-runtime-prompt")
    texts = s.box_texts(p)
    check(texts == [REQUIRED_TEXT], f"the prompt reads {texts!r}")
    s.x.key(box, "Escape")
    code = s.wait_exit(p)
    check(code == 1, f"Cancel ended the run with {code}, not 1")
    log = s.log(p)
    check(
        re.search(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WebView2 runtime not installed$", log, re.M),
        "the log lacks the failure line:\n" + log,
    )


def case_runtime_offline(s):
    p = s.start("offline", trace_boxes=True)
    box = s.window("Missing Requirements")
    s.x.key(box, "Return")  # OK: download the bootstrapper
    error = s.window("Error", timeout=120)
    s.screenshot("windows-download-error")
    s.x.key(error, "Return")
    code = s.wait_exit(p)
    check(code == 1, f"a failed download ended the run with {code}, not 1")
    texts = s.box_texts(p)
    check(len(texts) == 2 and texts[1], f"the error box has no text: {texts!r}")
    check("WebView2 runtime download failed: " + texts[1] in s.log(p), "the log lacks the failure:\n" + s.log(p))


def case_installer(s):
    check(s.args.installer and os.path.exists(s.args.installer), "no installer given")
    drive = os.path.join(s.args.prefix, "drive_c")
    program = os.path.join(drive, "Program Files", "korvane-print")
    shortcut = os.path.join(
        drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "岚朔物联RFID标签打印程序.lnk"
    )
    key = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\korvane-print"

    def wine(*command):
        r = subprocess.run(["wine", *command], env=s.env, capture_output=True, timeout=240)
        subprocess.run(["wineserver", "-w"], env=s.env, timeout=240)  # the uninstaller runs on from a copy
        return r.returncode, r.stdout.decode("utf-8", "replace")

    code, _ = wine(s.args.installer, "/S")
    check(code == 0, f"the silent install ended with {code}")
    for name in ("korvane-print.exe", "WebView2Loader.dll", "uninstall.exe"):
        check(os.path.isfile(os.path.join(program, name)), f"{name} is not in Program Files")
    with open(os.path.join(program, "korvane-print.exe"), "rb") as f, open(s.args.exe, "rb") as g:
        check(f.read() == g.read(), "the installed program differs from the built one")
    check(os.path.isfile(shortcut), "no Start-menu shortcut")
    with open(shortcut, "rb") as f:
        link = f.read()
    work = "C:\\users\\Public\\Documents\\korvane-print"
    check(work.encode("utf-16-le") in link, "the shortcut does not start in the public working folder")
    check(
        os.path.isdir(os.path.join(drive, "users", "Public", "Documents", "korvane-print", "file")),
        "the working folder has no file folder",
    )
    code, entry = wine("reg", "query", key)
    check(
        code == 0 and "uninstall.exe" in entry and "DisplayVersion    REG_SZ    1.0.0" in entry,
        "no entry in the installed programs:\n" + entry,
    )
    # The company as publisher (its name in Chinese, whatever code page the query prints in).
    check(
        re.search(r"Publisher\s+REG_SZ\s+\S", entry) is not None and "korvane-print-win" not in entry,
        "the entry names no company as publisher:\n" + entry,
    )

    code, _ = wine(os.path.join(program, "uninstall.exe"), "/S")
    check(code == 0, f"the silent uninstall ended with {code}")
    check(
        not os.path.exists(program),
        "Program Files still holds the program: " + str(os.listdir(program) if os.path.isdir(program) else ""),
    )
    check(not os.path.exists(shortcut), "the shortcut is still there")
    code, _ = wine("reg", "query", key)
    check(code != 0, "the installed-programs entry is still there")


CASES = {
    "installer": case_installer,
    "serve": case_serve,
    "runtime-cancel": case_runtime_cancel,
    "runtime-offline": case_runtime_offline,
}


def add_arguments(parser):
    parser.add_argument("--exe", required=True, type=os.path.abspath)
    parser.add_argument("--prefix", required=True, type=os.path.abspath)
    parser.add_argument("--artifacts", required=True, type=os.path.abspath)
    parser.add_argument("--installer", type=os.path.abspath)


if __name__ == "__main__":
    # The program runs in a working folder of its own: every path given is made absolute.
    run(CASES, Session, add_arguments, tools=("wine", "Xvfb", "xdotool", "import"))
