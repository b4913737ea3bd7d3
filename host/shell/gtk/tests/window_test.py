#!/usr/bin/env python3
"""Window tests for korvane-print: the real program under a private Xvfb (no window manager),
driven with xdotool. Pages under test report what they saw to a small HTTP collector that the
test runs on a free loopback port. Usage: window_test.py --program P --send-close S --assets DIR
--artifacts DIR CASE. Exit status 0 passed, 1 failed, 77 skipped."""

import argparse
import base64
import http.server
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

TITLE = "岚朔物联RFID标签打印程序"
SCREEN_W, SCREEN_H = 1280, 1024


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, timeout=20.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)


# ---- the report collector -------------------------------------------------------------------

class Collector:
    """POST /report/<name> stores a JSON body; GET /slow answers a picture after a delay."""

    def __init__(self, slow_seconds=1.5):
        self.reports = {}
        self.counts = {}
        self.slow_answered_at = None
        self.lock = threading.Lock()
        collector = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def end_headers(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                super().end_headers()

            def do_OPTIONS(self):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                name = self.path.rsplit("/", 1)[-1]
                with collector.lock:
                    collector.reports[name] = json.loads(body or b"null")
                    collector.counts[name] = collector.counts.get(name, 0) + 1
                self.send_response(204)
                self.end_headers()

            def do_GET(self):
                if self.path.startswith("/slow"):
                    time.sleep(slow_seconds)
                    with collector.lock:
                        collector.slow_answered_at = time.monotonic()
                # A 1x1 GIF.
                gif = bytes.fromhex("47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b")
                self.send_response(200)
                self.send_header("Content-Type", "image/gif")
                self.send_header("Content-Length", str(len(gif)))
                self.end_headers()
                self.wfile.write(gif)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def report(self, name, timeout=20.0):
        def get():
            with self.lock:
                return self.reports.get(name)
        return wait_for("report " + name, get, timeout)

    def close(self):
        self.server.shutdown()


# ---- X and the program ----------------------------------------------------------------------

class Session:
    def __init__(self, args):
        self.args = args
        self.processes = []
        self.tmp = tempfile.mkdtemp(prefix="korvane-window-")
        # A display of our own: Xvfb picks a free number and writes it to the pipe once it
        # accepts connections. -noreset: the server would otherwise reset (and refuse clients
        # for a moment) each time its last client leaves.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = None
        with os.fdopen(read_end) as pipe:
            ready, _, _ = select.select([pipe], [], [], 20)
            if ready:
                number = pipe.readline().strip() or None
        if not number:
            self.xvfb.kill()
        check(number, "Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        self.env.pop("KORVANE_TARGET_OS", None)

    def start(self, *extra, env=None, cwd=None):
        log = open(os.path.join(self.tmp, f"program-{len(self.processes)}.log"), "w+")
        process = subprocess.Popen([self.args.program, *extra], env=env or self.env, cwd=cwd or self.tmp,
                                   stdout=log, stderr=log)
        process.log = log
        self.processes.append(process)
        return process

    @staticmethod
    def log_text(process):
        process.log.flush()
        with open(process.log.name) as f:
            return f.read()

    def x(self, *command, check_status=False):
        result = subprocess.run(list(command), env=self.env, capture_output=True, text=True, timeout=20)
        if check_status and result.returncode != 0:
            raise Failure(f"{command[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def visible_windows(self, name):
        return [int(w) for w in self.x("xdotool", "search", "--onlyvisible", "--name", name).split()]

    def main_window(self, timeout=45.0):
        def shown():
            for process in self.processes:
                if process.poll() is not None:
                    raise Failure(f"the program ended with {process.returncode} before its window appeared")
            return (self.visible_windows(TITLE) or [None])[0]
        return wait_for("the main window", shown, timeout)

    def geometry(self, window):
        info = {}
        for line in self.x("xwininfo", "-id", str(window)).splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                info[key.strip()] = value.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]), int(info["Width"]),
                int(info["Height"]), info["Map State"])

    def screenshot(self, window, name):
        os.makedirs(self.args.artifacts, exist_ok=True)
        path = os.path.join(self.args.artifacts, name)
        self.x("import", "-window", str(window), path, check_status=True)
        return path

    def focus_page(self, window):
        x, y, w, h, _ = self.geometry(window)
        self.x("xdotool", "mousemove", str(x + w - 20), str(y + h - 20), "click", "1", check_status=True)

    def close_window(self, window):
        subprocess.run([self.args.send_close, str(window)], env=self.env, check=True, timeout=10)

    def wait_exit(self, process, timeout=15.0):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(5)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


def painted_screenshot(s, window, name, threshold):
    """The window's picture once the web view has drawn its first frames (it may still be plain
    background for a moment after mapping)."""
    deadline = time.monotonic() + 10
    while True:
        shot = s.screenshot(window, name)
        deviation = image_stddev(shot)
        if deviation > threshold or time.monotonic() > deadline:
            return deviation
        time.sleep(0.25)


def image_stddev(path):
    out = subprocess.run(["convert", path, "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def http_status(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as response:
            return response.status
    except Exception:
        return None


def port_open(port):
    with socket.socket() as probe:
        probe.settimeout(1)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def write_pages(folder, pages):
    for name, text in pages.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


REPORT_JS = """
function report(name, value) {
  return fetch('http://127.0.0.1:PORT/report/' + name, { method: 'POST', body: JSON.stringify(value) });
}
function settle(promise) {
  return promise.then(function (v) { return { ok: v }; }, function (e) { return { err: String(e) }; });
}
"""

# A page that is not of the start origin: it must find no way to the host.
PROBE_PAGE = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
var seen = { href: location.href, go: typeof window.go, runtime: typeof window.runtime,
  handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvaneShell),
  reply: false, parentDocument: 'n/a' };
document.addEventListener('korvane-shell:reply', function () { seen.reply = true; });
document.dispatchEvent(new CustomEvent('korvane-shell:call',
  { detail: JSON.stringify({ id: 1, method: 'main.App.Greet', args: ['probe'] }) }));
if (window.top !== window) {
  try { window.top.document.dispatchEvent(new CustomEvent('korvane-shell:call',
          { detail: JSON.stringify({ id: 2, method: 'main.App.ExecJs', args: ['document.title = "breached"'] }) }));
        seen.parentDocument = 'reached'; }
  catch (e) { seen.parentDocument = 'refused'; }
}
setTimeout(function () { report(location.search.indexOf('frame') >= 0 ? 'frame' : 'probe', seen); }, 1500);
</script></head><body>probe</body></html>"""


# ---- cases ----------------------------------------------------------------------------------

def case_landing(s, collector):
    """The real landing page: look, geometry, icon, button to /print.html, close → 0."""
    if not os.path.exists(os.path.join(s.args.assets, "index.html")) or \
            not os.path.exists(os.path.join(s.args.assets, "assets", "js", "main.js")):
        print("the front end is not built (no landing page); skipping")
        return 77
    assets = os.path.join(s.tmp, "assets")
    shutil.copytree(s.args.assets, assets)
    # The label application's page is swapped for one that reports where it was loaded.
    write_pages(assets, {"print.html": ("<!doctype html><html><head><meta charset='utf-8'><script>" + REPORT_JS +
                                         "report('print', {href: location.href, go: typeof window.go,"
                                         " runtime: typeof window.runtime});</script></head><body>print</body></html>")
                         .replace("PORT", str(collector.port))})
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    check(s.x("xdotool", "getwindowname", str(window)).strip() == TITLE, "window title")
    x, y, w, h, state = s.geometry(window)
    check((w, h) == (1024, 768), f"size {w}x{h}")
    check((x, y) == ((SCREEN_W - 1024) // 2, (SCREEN_H - 768) // 2), f"not centred: {x},{y}")
    hints = s.x("xprop", "-id", str(window), "WM_NORMAL_HINTS")
    check("minimum size: 1024 by 768" in hints, "minimum size hint: " + hints)
    check("maximum size" not in hints, "a maximum size is set")
    icon = s.x("xprop", "-len", "2000000", "-id", str(window), "-notype", "_NET_WM_ICON")
    found = [(int(a), int(b)) for a, b in re.findall(r"Icon \((\d+) x (\d+)\)", icon)]
    check(sorted(found) == sorted((n, n) for n in (256, 128, 64, 48, 32, 16)), f"icon sizes {found}")
    time.sleep(1.0)  # let the landing page's fonts and pictures settle before the picture
    check(painted_screenshot(s, window, "window-landing.png", 0.05) > 0.05, "the landing page screenshot is blank")

    s.focus_page(window)
    s.x("xdotool", "key", "Tab", "Return", check_status=True)
    print_report = collector.report("print")
    check(print_report["href"] == "http://127.0.0.1:1314/print.html", "print page at " + print_report["href"])
    check(print_report["go"] == "undefined" and print_report["runtime"] == "undefined",
          "the bridge reached the label pages: " + json.dumps(print_report))

    started = time.monotonic()
    s.close_window(window)
    status = s.wait_exit(program)
    check(status == 0, f"exit status {status} after close")
    check(time.monotonic() - started < 5, "closing took too long")
    return 0


def bridge_pages(port):
    index = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
var early = { go: typeof window.go, runtime: typeof window.runtime,
  handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvaneShell) };
</script></head><body style="margin:0">
<h1 style="font:40px sans-serif;color:#1f6fd1">bridge fixture</h1>
<img src="http://127.0.0.1:PORT/slow.gif" width="50" height="50" style="background:#000">
<iframe src="http://127.0.0.1:1314/probe.html?frame" width="100" height="50"></iframe>
<iframe id="same" src="sub/frame.html" width="100" height="50"></iframe>
<script>
window.addEventListener('load', function () {
  var App = window.go.main.App;
  var raw = function (method, args) {
    return new Promise(function (resolve, reject) {
      document.addEventListener('korvane-shell:reply', function on(e) {
        var r = JSON.parse(e.detail); if (r.id !== 424242) return;
        document.removeEventListener('korvane-shell:reply', on);
        'error' in r ? reject(r.error) : resolve(r.result);
      });
      document.dispatchEvent(new CustomEvent('korvane-shell:call',
        { detail: JSON.stringify({ id: 424242, method: method, args: args }) }));
    });
  };
  var frame = document.getElementById('same').contentWindow;
  Promise.all([
    settle(App.Greet('Ann')), settle(App.Greet('')), settle(App.Greet()), settle(App.Greet('a', 'b')),
    settle(App.Greet(7)), settle(App.Greet(null)), settle(App.ExecJs('window.execRan = location.protocol')),
    settle(window.runtime.BrowserOpenURL('file:///etc/passwd')), settle(window.runtime.BrowserOpenURL('javascript:1')),
  ]).then(function (results) {
    return settle(raw('main.App.Nope', [])).then(function (nope) {
      report('bridge', { early: early, results: results, nope: nope, execRan: window.execRan || null,
        methods: Object.keys(App).sort(), runtime: Object.keys(window.runtime).sort(),
        sameOriginFrameGo: typeof frame.go }).then(function () {
        App.ExecJs("location.href = 'http://127.0.0.1:1314/probe.html'");
      });
    });
  });
});
</script></body></html>"""
    return {
        "index.html": (REPORT_JS.join(index.split("REPORT_JS"))).replace("PORT", str(port)),
        "sub/frame.html": "<!doctype html><p>same-origin frame</p>",
        "probe.html": REPORT_JS.join(PROBE_PAGE.split("REPORT_JS")).replace("PORT", str(port)),
    }


def case_bridge(s, collector):
    """A fixture start page calls App and the runtime; pages and frames of port 1314 cannot."""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, bridge_pages(collector.port))
    started = time.monotonic()
    program = s.start("--asset-dir", assets)
    # Not mapped until the page (with its slow picture) has loaded.
    window = s.main_window()
    shown_at = time.monotonic()
    check(collector.slow_answered_at is not None and shown_at >= collector.slow_answered_at,
          "the window was mapped before the start page had loaded")
    print(f"window mapped {shown_at - started:.2f} s after start")

    bridge = collector.report("bridge")
    check(bridge["early"] == {"go": "object", "runtime": "object", "handler": False},
          "bridge before the page's scripts: " + json.dumps(bridge["early"]))
    check(bridge["methods"] == ["AddMenu", "ExecJs", "Greet", "MessageDialog", "OpenDirectoryDialog", "OpenFileDialog",
                                "OpenMultipleFilesDialog", "SaveFileDialog"], "bound methods " + str(bridge["methods"]))
    check(bridge["runtime"] == ["BrowserOpenURL", "Quit"], "runtime " + str(bridge["runtime"]))
    r = bridge["results"]
    check(r[0] == {"ok": "Hello Ann, It's show time!"}, "Greet: " + json.dumps(r[0]))
    check(r[1] == {"ok": "Hello , It's show time!"}, "Greet(''): " + json.dumps(r[1]))
    for i, what in ((2, "expects 1 argument(s), got 0"), (3, "expects 1 argument(s), got 2"),
                    (4, "expected text, got number"), (5, "expected text, got null")):
        check(what in r[i].get("err", ""), f"argument error {i}: {json.dumps(r[i])}")
    check(r[6] == {"ok": None}, "ExecJs result " + json.dumps(r[6]))
    check(bridge["execRan"] == "korvane:", "ExecJs did not run in the page")
    check("http and https" in r[7].get("err", "") and "http and https" in r[8].get("err", ""),
          "browser-open accepted a non-web address: " + json.dumps(r[7:9]))
    check("method not bound" in bridge["nope"].get("err", ""), "unbound method: " + json.dumps(bridge["nope"]))
    check(bridge["sameOriginFrameGo"] == "undefined", "a frame received the bridge")

    # Pages of port 1314 refuse to be framed by other origins, the start page's included.
    time.sleep(2.0)  # a framed probe would have reported 1.5 s after loading
    check("frame" not in collector.reports, "a page of port 1314 was framed: " + json.dumps(collector.reports.get("frame")))

    # ExecJs runs in whatever page is shown: send the window to the local server's probe page.
    # The probe asks the host for a call through the same event and must get no answer.
    x, y, w, h, _ = s.geometry(window)
    check((w, h) == (1024, 768), "size")
    # By now ExecJs has moved the window to the probe page: a line of text on white.
    check(painted_screenshot(s, window, "window-probe.png", 0.005) > 0.005, "blank probe page")
    return probe_after_exec(collector, program)


def probe_after_exec(collector, program):
    """The start page's last act is ExecJs sending the window to the probe page on port 1314."""
    probe = collector.report("probe")
    check(probe["href"] == "http://127.0.0.1:1314/probe.html", "probe page at " + probe["href"])
    check(probe["go"] == "undefined" and probe["runtime"] == "undefined" and not probe["handler"],
          "the 1314 page sees the bridge: " + json.dumps(probe))
    check(not probe["reply"], "a call from the 1314 page was answered")
    check(program.poll() is None, "the program ended")
    return 0


def case_dialogs(s, collector):
    """MessageDialog answered with Enter → "No"; a file chosen by name in the working directory;
    a save path chosen (nothing written); the other dialogs cancelled with Escape; then
    runtime.Quit ends the program with 0."""
    page = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
window.addEventListener('load', function () {
  var App = window.go.main.App, out = {};
  var steps = ['MessageDialog', 'OpenFileDialog', 'OpenMultipleFilesDialog', 'SaveFileDialog', 'OpenDirectoryDialog'];
  (function next(i) {
    if (i === steps.length) {
      report('dialogs', out).then(function () { return new Promise(function (r) { setTimeout(r, 500); }); })
        .then(function () { window.runtime.Quit(); });
      return;
    }
    report('asking', { method: steps[i] }).then(function () {
      return settle(App[steps[i]]());
    }).then(function (r) { out[steps[i]] = r; next(i + 1); });
  })(0);
});
</script></head><body><h1>dialogs</h1></body></html>"""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": REPORT_JS.join(page.split("REPORT_JS")).replace("PORT", str(collector.port))})
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    # The dialogs open in the working directory: a bare name typed there means a file in it.
    with open(os.path.join(s.tmp, "chosen.txt"), "w") as f:
        f.write("x")
    keys = {"MessageDialog": [], "OpenFileDialog": ["chosen.txt"], "OpenMultipleFilesDialog": [],
            "SaveFileDialog": ["new.txt"], "OpenDirectoryDialog": []}
    final = {"MessageDialog": "Return", "OpenFileDialog": "Return", "OpenMultipleFilesDialog": "Escape",
             "SaveFileDialog": "Return", "OpenDirectoryDialog": "Escape"}
    for method, typed in keys.items():
        wait_for("the page to ask " + method, lambda: (collector.reports.get("asking") or {}).get("method") == method)
        def dialog():
            # The program's other visible top-level windows (tooltips and popups are small).
            others = [w for w in s.x("xdotool", "search", "--onlyvisible", "--pid", str(program.pid)).split()
                      if int(w) != window]
            big = [w for w in others if s.geometry(int(w))[2] > 150]
            return big[0] if big else None
        dialog_window = wait_for(method + " dialog", dialog)
        if method == "MessageDialog":
            name = s.x("xdotool", "getwindowname", dialog_window).strip()
            check(name == "Question", "message box title: " + name)
            s.screenshot(int(dialog_window), "window-question.png")
        s.x("xdotool", "windowfocus", "--sync", dialog_window)
        time.sleep(0.6)  # the dialog takes keys once it has drawn itself
        for text in typed:
            s.x("xdotool", "type", "--delay", "30", text, check_status=True)
            time.sleep(0.5)
        s.x("xdotool", "key", final[method], check_status=True)
        wait_for(method + " dialog to close", lambda: dialog_window not in
                 s.x("xdotool", "search", "--onlyvisible", "--pid", str(program.pid)).split())
    out = collector.report("dialogs")
    check(out["MessageDialog"] == {"ok": "No"}, "MessageDialog: " + json.dumps(out["MessageDialog"]))
    check(out["OpenFileDialog"] == {"ok": os.path.join(s.tmp, "chosen.txt")},
          "OpenFileDialog: " + json.dumps(out["OpenFileDialog"]))
    check(out["OpenMultipleFilesDialog"] == {"ok": None}, "OpenMultipleFilesDialog: " + json.dumps(out["OpenMultipleFilesDialog"]))
    check(out["SaveFileDialog"] == {"ok": os.path.join(s.tmp, "new.txt")},
          "SaveFileDialog: " + json.dumps(out["SaveFileDialog"]))
    check(not os.path.exists(os.path.join(s.tmp, "new.txt")), "the save dialog wrote a file")
    check(out["OpenDirectoryDialog"] == {"ok": ""}, "OpenDirectoryDialog: " + json.dumps(out["OpenDirectoryDialog"]))
    # Last, the page runtime's Quit closes the window like the close button.
    status = s.wait_exit(program)
    check(status == 0, f"exit status {status} after runtime.Quit")
    return 0


def case_menu(s, collector):
    """AddMenu twice leaves one bar; no context menu or browser keys; Ctrl+O does nothing;
    Ctrl+Q with the focus inside the page quits with 0."""
    page = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
function whenShown(fn) { window.innerHeight > 0 ? setTimeout(fn, 300) : setTimeout(function () { whenShown(fn); }, 50); }
window.addEventListener('load', function () { whenShown(function () {
  var App = window.go.main.App, heights = [window.innerHeight];
  settle(App.AddMenu()).then(function (first) {
    setTimeout(function () {
      heights.push(window.innerHeight);
      settle(App.AddMenu()).then(function (second) {
        setTimeout(function () {
          heights.push(window.innerHeight);
          report('menu', { first: first, second: second, heights: heights });
        }, 500);
      });
    }, 500);
  });
}); });
window.addEventListener('load', function () { report('load', {}); });
</script></head><body><input autofocus id="field"><h1>menu</h1></body></html>"""
    assets = os.path.join(s.tmp, "assets")
    pages = bridge_pages(collector.port)
    pages["index.html"] = REPORT_JS.join(page.split("REPORT_JS")).replace("PORT", str(collector.port))
    write_pages(assets, pages)
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    menu = collector.report("menu")
    check(menu["first"] == {"ok": None} and menu["second"] == {"ok": None}, "AddMenu results " + json.dumps(menu))
    h0, h1, h2 = menu["heights"]
    check(h1 < h0, f"no menu bar appeared ({h0} → {h1})")
    check(h2 == h1, f"a second AddMenu changed the bar ({h1} → {h2}): more than one File")
    s.screenshot(window, "window-menu.png")

    s.focus_page(window)
    # No browser menu on a right click, and no reload, find or zoom keys.
    x, y, w, h, _ = s.geometry(window)
    s.x("xdotool", "mousemove", str(x + 500), str(y + 400), "click", "3", check_status=True)
    s.x("xdotool", "key", "F5", "ctrl+r", "ctrl+f", "ctrl+plus", check_status=True)
    time.sleep(1.0)
    popups = [w for w in s.x("xdotool", "search", "--onlyvisible", "--pid", str(program.pid)).split()
              if int(w) != window]
    check(not popups, "a right click or a browser key opened a window")
    check(collector.counts.get("load") == 1, "a browser key reloaded the page")
    s.focus_page(window)
    s.x("xdotool", "key", "ctrl+o", check_status=True)
    time.sleep(0.5)
    check(program.poll() is None, "Ctrl+O ended the program")
    s.x("xdotool", "key", "ctrl+q", check_status=True)
    status = s.wait_exit(program)
    check(status == 0, f"exit status {status} after Quit")
    return 0


def case_second_copy(s, collector):
    """A second copy ends with 1 (its server cannot listen); the first keeps serving."""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": "<!doctype html><h1>first</h1>"})
    first = s.start("--asset-dir", assets)
    window = s.main_window()
    second = s.start("--asset-dir", assets)
    status = s.wait_exit(second, timeout=20)
    check(status == 1, f"second copy ended with {status}")
    check("1314" in s.log_text(second) or "address" in s.log_text(second).lower(),
          "no error in the second copy's log: " + s.log_text(second))
    check(first.poll() is None, "the first copy ended")
    check(http_status("http://127.0.0.1:1314/") == 200, "the first copy stopped serving")
    check(s.geometry(window)[4] == "IsViewable", "the first window went away")
    s.close_window(window)
    check(s.wait_exit(first) == 0, "first copy's exit status after close")
    return 0


def case_no_display(s, collector):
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
    return 0


def case_no_inherited_sockets(s, collector):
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
    return 0


def page_processes(program):
    """The program's WebKit page processes: children named WebKitWebProcess (ps cuts the name to
    15 characters)."""
    out = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(program.pid)], capture_output=True, text=True).stdout
    return [int(line.split()[0]) for line in out.splitlines() if "WebKitWebProces" in line]


def case_crash(s, collector):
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
        return [int(w) for w in s.x("xdotool", "search", "--onlyvisible", "--pid", str(program.pid)).split()
                if int(w) != window and s.x("xdotool", "getwindowname", w).strip() == "Error"]
    box = wait_for("the error box", error_box)[0]
    check("_NET_WM_STATE_MODAL" in s.x("xprop", "-id", str(box), "_NET_WM_STATE"), "the error box is not modal")
    transient = s.x("xprop", "-id", str(box), "WM_TRANSIENT_FOR")
    check(hex(window) in transient, "the error box does not belong to the window: " + transient)
    s.screenshot(box, "window-crash-box.png")
    time.sleep(0.5)
    check(program.poll() is None, "the program ended before the box was closed")
    s.x("xdotool", "windowfocus", "--sync", str(box))
    time.sleep(0.6)  # the box takes keys once it has drawn itself
    s.x("xdotool", "key", "Return", check_status=True)
    status = s.wait_exit(program)
    check(status == 255, f"exit status {status} after the error box")
    log = s.log_text(program)
    check("process ended: crash" in log, "the reason is not in the log: " + log)
    return 0


class WebDriver:
    """WebKit's WebDriver service on a free port, with one session on the real program."""

    def __init__(self, s, program_args):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        log = open(os.path.join(s.tmp, "driver.log"), "w")
        # The program inherits the driver's working directory: the test's folder.
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=s.env, stdout=log, stderr=log, cwd=s.tmp)
        s.processes.append(driver)
        driver.log = log
        self.base = f"http://127.0.0.1:{port}"
        wait_for("the WebDriver service", lambda: http_status(self.base + "/status") == 200, 20)
        session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": s.args.program, "args": ["--automation", *program_args]}}}})
        self.sid = session["sessionId"]

    def call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.load(response)["value"]

    def session_call(self, method, path, body=None):
        return self.call(method, f"/session/{self.sid}{path}", body)

    def script(self, source):
        return self.session_call("POST", "/execute/sync", {"script": source, "args": []})

    def element(self, css):
        found = self.session_call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self.session_call("POST", f"/element/{self.element(css)}/click", {})

    def url(self):
        return self.session_call("GET", "/url")

    def close(self):
        try:
            self.call("DELETE", f"/session/{self.sid}", timeout=20)
        except Exception:
            pass


def case_automation(s, collector):
    """--automation lets WebKit's WebDriver drive the window (off by default)."""
    if not shutil.which("WebKitWebDriver"):
        print("WebKitWebDriver is not installed; skipping")
        return 77
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": "<!doctype html><title>t</title><h1 id='h'>automation</h1>"})
    driver = WebDriver(s, ["--asset-dir", assets])
    check(driver.url() == "korvane://app/", "automation session is not on the start page")
    seen = driver.script("return [document.getElementById('h').textContent, typeof window.go]")
    check(seen == ["automation", "object"], "script through WebDriver: " + json.dumps(seen))
    driver.close()
    return 0


def case_print(s, collector):
    """The whole road in the real window: landing page, chooser, import of the served template
    workbook, "测试一张", and the label arriving at the printer simulator on port 888."""
    if not shutil.which("WebKitWebDriver"):
        print("WebKitWebDriver is not installed; skipping")
        return 77
    labels = os.path.join(s.tmp, "labels")
    log = open(os.path.join(s.tmp, "printer-sim.log"), "w")
    simulator = subprocess.Popen([s.args.printer_sim, "--out", labels], stdout=log, stderr=log)
    simulator.log = log
    s.processes.append(simulator)
    wait_for("the printer simulator", lambda: port_open(888), 20)
    driver = WebDriver(s, [])
    driver.click("#enter")
    wait_for("the chooser", lambda: driver.url() == "http://127.0.0.1:1314/print.html#/", 20)
    driver.click('.entry[data-tag="tag1"]')
    wait_for("the print page", lambda: driver.url().endswith("#/DetailedTag"), 20)
    workbook = os.path.join(s.tmp, "template.xlsx")
    urllib.request.urlretrieve("http://127.0.0.1:1314/excel/%E6%89%93%E5%8D%B0%E6%A8%A1%E6%9D%BF.xlsx", workbook)
    driver.session_call("POST", f"/element/{driver.element('input.input-file')}/value", {"text": workbook})
    rfid = "B00000945400001369FFFFFF"
    wait_for("the imported row on the canvas",
             lambda: rfid in driver.script("return document.getElementById('tag').innerText"), 20)
    driver.script("[...document.querySelectorAll('button')].find(b => b.innerText.trim() === '测试一张').click()")
    log_path = os.path.join(labels, "jobs.jsonl")
    wait_for("the printed label", lambda: os.path.exists(log_path) and '"type":"label"' in open(log_path).read(), 20)
    printed = [json.loads(line) for line in open(log_path) if '"type":"label"' in line]
    check(len(printed) == 1, f"one label expected, got {len(printed)}")
    check(printed[0]["epc"] == rfid, "EPC written: " + json.dumps(printed[0]))
    check(printed[0]["texts"][0] == "岚朔科技集团", "texts printed: " + json.dumps(printed[0]["texts"]))
    check(printed[0]["qr"][0].endswith("/sn/" + rfid), "QR data: " + json.dumps(printed[0]["qr"]))
    # The page keeps its progress over the buttons until the service has answered.
    wait_for("the print's answer on the page",
             lambda: "已发送 1 张标签到打印服务" in driver.script("return document.body.innerText"), 20)

    # "下载模板" opens the workbook in a new window; the window saves it where the operator says
    # (the save dialog opens in the working directory with the workbook's own name).
    main = s.main_window()
    # A real click: the page may open a window only from the operator's own gesture.
    found = driver.session_call("POST", "/element", {"using": "xpath", "value": "//button[normalize-space()='下载模板']"})
    driver.session_call("POST", f"/element/{next(iter(found.values()))}/click", {})
    def save_dialog():
        found = [int(w) for w in s.x("xdotool", "search", "--onlyvisible", "--class", "korvane-print").split()]
        big = [w for w in found if w != main and s.geometry(w)[2] > 150]
        return big[0] if big else None
    dialog = wait_for("the save dialog", save_dialog)
    s.x("xdotool", "windowfocus", "--sync", str(dialog))
    time.sleep(0.6)  # the dialog takes keys once it has drawn itself
    s.x("xdotool", "key", "Return", check_status=True)
    saved = os.path.join(s.tmp, "打印模板.xlsx")
    with open(workbook, "rb") as f:
        served = f.read()
    wait_for("the saved workbook", lambda: os.path.exists(saved) and open(saved, "rb").read() == served, 20)
    driver.close()
    return 0


def open_print_page(s, driver, tag):
    """Enters the label application through the landing page and chooses a layout."""
    driver.click("#enter")
    wait_for("the chooser", lambda: driver.url() == "http://127.0.0.1:1314/print.html#/", 20)
    driver.click(f'.entry[data-tag="{tag}"]')
    wait_for("the print page", lambda: driver.url().endswith("#/DetailedTag"), 20)


def import_csv(s, driver, name, lines):
    path = os.path.join(s.tmp, name)
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    driver.session_call("POST", f"/element/{driver.element('input.input-file')}/value", {"text": path})


# Rows of an element's box that hold ink, from the window's own pixels: WebDriver's screenshot of
# the page, cut to the element's box and decoded in the page. A pixel darker than 224 in any
# channel is ink on the white label.
INK_ROWS_SCRIPT = """
const [data, id, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]]
const box = document.getElementById(id).getBoundingClientRect()
const scale = window.devicePixelRatio || 1
const [left, top] = [Math.round(box.left * scale), Math.round(box.top * scale)]
const [width, height] = [Math.round(box.width * scale), Math.round(box.height * scale)]
const image = new Image()
image.onload = () => {
  const canvas = document.createElement('canvas')
  canvas.width = image.width
  canvas.height = image.height
  const context = canvas.getContext('2d')
  context.drawImage(image, 0, 0)
  const pixels = context.getImageData(left, top, width, height).data
  const ink = []
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4
      if (pixels[i] < 224 || pixels[i + 1] < 224 || pixels[i + 2] < 224) { ink.push(y); break }
    }
  }
  done({ height, ink })
}
image.onerror = () => done(null)
image.src = 'data:image/png;base64,' + data
"""


def case_canvas(s, collector):
    """The label canvas in this window's own web engine shows every text whole: no text's ink
    reaches the top or bottom pixel row of its box, brackets included."""
    if not shutil.which("WebKitWebDriver"):
        print("WebKitWebDriver is not installed; skipping")
        return 77
    driver = WebDriver(s, [])
    open_print_page(s, driver, "tag2")
    name = "岚朔 (IT) 医院"
    import_csv(s, driver, "descenders.csv", [
        "医院名称,RFID,出厂编号：,资产名称：,规格型号：,归属科室：,启用日期：",
        f"{name},B00000945400001369FFFFFF,SE-M(09),离心机 [A1],KDC-(104),总务办 {{B}},2013-03-02",
    ])
    wait_for("the imported row on the canvas",
             lambda: driver.script("return document.getElementById('name').textContent") == name, 20)
    driver.script("document.querySelectorAll('#tag img').forEach((i) => { i.style.visibility = 'hidden' })")
    wait_for("the canvas face", lambda: driver.script(
        "return document.fonts.status === 'loaded' && [...document.fonts].every((f) => f.status !== 'loading')"), 20)
    time.sleep(0.3)  # one more frame drawn with the loaded face
    shot = driver.session_call("GET", "/screenshot")
    os.makedirs(s.args.artifacts, exist_ok=True)
    with open(os.path.join(s.args.artifacts, "window-canvas-tag2.png"), "wb") as f:
        f.write(base64.b64decode(shot))
    for element_id in ["name", "text1", "text2", "text3", "text4", "text5"]:
        rows = driver.session_call("POST", "/execute/async", {"script": INK_ROWS_SCRIPT, "args": [shot, element_id]})
        text = driver.script(f"return document.getElementById('{element_id}').textContent")
        check(rows is not None and rows["ink"], f"{element_id} \"{text}\" shows no ink")
        ink, height = rows["ink"], rows["height"]
        check(ink[0] > 0 and ink[-1] < height - 1,
              f"{element_id} \"{text}\": ink on rows {ink[0]}..{ink[-1]} of a {height} px box touches its edge")
    driver.close()
    return 0


def case_downloads(s, collector):
    """"下载模板" again and again: every click opens one save dialog with a title of its own, on
    the window, and the page says where the workbook went; nothing is logged against a window."""
    if not shutil.which("WebKitWebDriver"):
        print("WebKitWebDriver is not installed; skipping")
        return 77
    driver = WebDriver(s, [])
    open_print_page(s, driver, "tag1")
    main = s.main_window()
    served = urllib.request.urlopen("http://127.0.0.1:1314/excel/%E6%89%93%E5%8D%B0%E6%A8%A1%E6%9D%BF.xlsx").read()
    saved = os.path.join(s.tmp, "打印模板.xlsx")

    def dialogs():
        found = [int(w) for w in s.x("xdotool", "search", "--onlyvisible", "--class", "korvane-print").split()]
        return [w for w in found if w != main and s.geometry(w)[2] > 150]

    for attempt in range(4):
        if os.path.exists(saved):
            os.remove(saved)
        # A real click: the page may open a window only from the operator's own gesture.
        found = driver.session_call("POST", "/element", {"using": "xpath", "value": "//button[normalize-space()='下载模板']"})
        driver.session_call("POST", f"/element/{next(iter(found.values()))}/click", {})
        dialog = wait_for(f"the save dialog of click {attempt + 1}", lambda: dialogs()[0] if dialogs() else None)
        time.sleep(0.3)
        check(len(dialogs()) == 1, f"click {attempt + 1} opened {len(dialogs())} dialogs")
        title = s.x("xdotool", "getwindowname", str(dialog)).strip()
        check(title == "保存“打印模板.xlsx”", f"the save dialog is titled {title!r}")
        s.x("xdotool", "windowfocus", "--sync", str(dialog))
        time.sleep(0.6)  # the dialog takes keys once it has drawn itself
        s.x("xdotool", "key", "Return", check_status=True)
        wait_for(f"the workbook of click {attempt + 1}", lambda: os.path.exists(saved) and open(saved, "rb").read() == served, 20)
        wait_for("the dialog to close", lambda: not dialogs(), 10)
        wait_for("the word of where it went", lambda: driver.script(
            "return [...document.querySelectorAll('.el-message')].map((m) => m.textContent).join('|')").find(saved) >= 0, 10)
    driver.close()
    log = "".join(Session.log_text(p) for p in s.processes)
    check("GLib-GObject" not in log and "Gtk-CRITICAL" not in log, "warnings in the log:\n" + log)
    return 0


CASES = {
    "automation": case_automation,
    "print": case_print,
    "canvas": case_canvas,
    "downloads": case_downloads,
    "landing": case_landing,
    "bridge": case_bridge,
    "dialogs": case_dialogs,
    "menu": case_menu,
    "second-copy": case_second_copy,
    "no-display": case_no_display,
    "no-inherited-sockets": case_no_inherited_sockets,
    "crash": case_crash,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--send-close", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--printer-sim", default="")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    session = Session(args)
    collector = Collector()
    try:
        status = CASES[args.case](session, collector)
    except Failure as failure:
        print("FAILED:", failure)
        for process in session.processes:
            print("--- program log ---\n" + Session.log_text(process))
        status = 1
    finally:
        collector.close()
        session.close()
    print("passed" if status == 0 else "skipped" if status == 77 else "failed")
    return status


if __name__ == "__main__":
    sys.exit(main())
