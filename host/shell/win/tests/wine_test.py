#!/usr/bin/env python3
"""Tests of the Windows edition on this machine: the real korvane-print.exe under Wine (with a
private Xvfb, driven with xdotool), its resources read back with wrestool, and the installer.
Wine has no WebView2 runtime, so the window itself never opens here: the program shows the
"Missing Requirements" prompt, and the server answers meanwhile.
Usage: wine_test.py --exe EXE --prefix WINEPREFIX --artifacts DIR [--installer SETUP] CASE.
Exit status 0 passed, 1 failed, 77 skipped."""

import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

BASE = "http://127.0.0.1:1314"
REQUIRED_TEXT = ("The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download "
                 "silently so please wait.")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, timeout=30.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)


def port_free(port=1314):
    """Whether the program could bind the port now (the same reuse rule as its server)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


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
    import socket
    with socket.create_connection(("127.0.0.1", 1314), timeout=10) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:1314\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return int(data.split(b" ", 2)[1])


def start_xvfb():
    """A private X display: (the Xvfb process, its name). Xvfb picks a free number itself."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        return xvfb, ":" + pipe.readline().strip()


class Session:
    """A private X display and Wine prefix environment, and the programs started in it."""

    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="korvane-wine-")
        self.processes = []
        self.xvfb, self.display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=self.display, WINEPREFIX=args.prefix, WINEDEBUG="-all")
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
        if not any(p.poll() is None for p in self.processes):
            wait_for("port 1314 to be free", port_free)
        log = open(os.path.join(self.tmp, name + ".log"), "wb")
        env = dict(self.env, WINEDEBUG="-all,+msgbox") if trace_boxes else self.env
        p = subprocess.Popen(["wine", self.args.exe], cwd=self.work, env=env, stdin=subprocess.DEVNULL,
                             stdout=log, stderr=log)
        p.log_path = log.name
        self.processes.append(p)
        return p

    def log(self, p):
        with open(p.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def xdotool(self, *args, timeout=60):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        return r.stdout.strip()

    def window(self, title, timeout=60.0):
        return wait_for(f"the window '{title}'",
                        lambda: self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$"), timeout)

    def screenshot(self, name):
        os.makedirs(self.args.artifacts, exist_ok=True)
        path = os.path.join(self.args.artifacts, name + ".png")
        subprocess.run(["import", "-display", self.display, "-window", "root", path], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return path

    def box_texts(self, p):
        """The texts of the message boxes the program has shown, from Wine's own trace of its
        MessageBox (the X window holds only pixels)."""
        return re.findall(r'trace:msgbox:MSGBOX_OnInit L"(.*)"', self.log(p))

    def wait_exit(self, p, timeout=60):
        try:
            return p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def close(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:  # until its processes are gone, so the next test finds the port free
            subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            pass  # another test's Wine program keeps the server; start() waits for the port
        self.xvfb.terminate()
        self.xvfb.wait()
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
    for target in ("/file/../secret.txt", "/file/..%2fsecret.txt", "/file/..%5csecret.txt",
                   "/file/a.txt::$DATA", "/file/NUL", "/file/sub/..%5c..%5csecret.txt"):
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
    s.xdotool("key", "--window", box, "Escape")
    code = s.wait_exit(p)
    check(code == 1, f"Cancel ended the run with {code}, not 1")
    log = s.log(p)
    check(re.search(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WebView2 runtime not installed$", log, re.M),
          "the log lacks the failure line:\n" + log)


def case_runtime_offline(s):
    p = s.start("offline", trace_boxes=True)
    box = s.window("Missing Requirements")
    s.xdotool("key", "--window", box, "Return")  # OK: download the bootstrapper
    error = s.window("Error", timeout=120)
    s.screenshot("windows-download-error")
    s.xdotool("key", "--window", error, "Return")
    code = s.wait_exit(p)
    check(code == 1, f"a failed download ended the run with {code}, not 1")
    texts = s.box_texts(p)
    check(len(texts) == 2 and texts[1], f"the error box has no text: {texts!r}")
    check("WebView2 runtime download failed: " + texts[1] in s.log(p), "the log lacks the failure:\n" + s.log(p))


def case_installer(s):
    check(s.args.installer and os.path.exists(s.args.installer), "no installer given")
    drive = os.path.join(s.args.prefix, "drive_c")
    program = os.path.join(drive, "Program Files", "korvane-print")
    shortcut = os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                            "岚朔物联RFID标签打印程序.lnk")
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
    check(os.path.isdir(os.path.join(drive, "users", "Public", "Documents", "korvane-print", "file")),
          "the working folder has no file folder")
    code, entry = wine("reg", "query", key)
    check(code == 0 and "uninstall.exe" in entry and "DisplayVersion    REG_SZ    1.0.0" in entry,
          "no entry in the installed programs:\n" + entry)
    # The company as publisher (its name in Chinese, whatever code page the query prints in).
    check(re.search(r"Publisher\s+REG_SZ\s+\S", entry) is not None and "korvane-print-win" not in entry,
          "the entry names no company as publisher:\n" + entry)

    code, _ = wine(os.path.join(program, "uninstall.exe"), "/S")
    check(code == 0, f"the silent uninstall ended with {code}")
    check(not os.path.exists(program), "Program Files still holds the program: " + str(os.listdir(program)
                                                                                     if os.path.isdir(program) else ""))
    check(not os.path.exists(shortcut), "the shortcut is still there")
    code, _ = wine("reg", "query", key)
    check(code != 0, "the installed-programs entry is still there")


CASES = {"installer": case_installer, "serve": case_serve, "runtime-cancel": case_runtime_cancel, "runtime-offline": case_runtime_offline}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--installer")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    # The program runs in a working folder of its own.
    args.exe, args.prefix, args.artifacts = map(os.path.abspath, (args.exe, args.prefix, args.artifacts))
    if args.installer:
        args.installer = os.path.abspath(args.installer)
    for tool in ("wine", "Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed")
            return 77
    s = Session(args)
    try:
        CASES[args.case](s)
    except Failure as e:
        print("FAILED:", e)
        for p in s.processes:
            print(f"--- {os.path.basename(p.log_path)}\n{s.log(p)[-4000:]}")
        return 1
    finally:
        s.close()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
