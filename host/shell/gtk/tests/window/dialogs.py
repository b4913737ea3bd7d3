import json
import os
import time

from harness.checks import check, wait_for

from window.pages import with_report, write_pages


def case_dialogs(s):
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
    write_pages(assets, {"index.html": with_report(page, s.collector.port)})
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    # The dialogs open in the working directory: a bare name typed there means a file in it.
    with open(os.path.join(s.tmp, "chosen.txt"), "w") as f:
        f.write("x")
    keys = {
        "MessageDialog": [],
        "OpenFileDialog": [os.path.join(s.tmp, "chosen.txt")],
        "OpenMultipleFilesDialog": [],
        "SaveFileDialog": ["new.txt"],
        "OpenDirectoryDialog": [],
    }
    final = {
        "MessageDialog": "Return",
        "OpenFileDialog": "Return",
        "OpenMultipleFilesDialog": "Escape",
        "SaveFileDialog": "Return",
        "OpenDirectoryDialog": "Escape",
    }
    for method, typed in keys.items():
        wait_for("the page to ask " + method, lambda: (s.collector.reports.get("asking") or {}).get("method") == method)

        def dialog():
            # The program's other visible top-level windows (tooltips and popups are small).
            others = [w for w in s.x.search("--pid", str(program.pid)) if w != window]
            big = [w for w in others if s.x.geometry(w)[2] > 150]
            return big[0] if big else None

        dialog_window = wait_for(method + " dialog", dialog)
        if method == "MessageDialog":
            name = s.x.title(dialog_window)
            check(name == "Question", "message box title: " + name)
            s.screenshot(dialog_window, "window-question.png")
        s.x.run("xdotool", "windowfocus", "--sync", str(dialog_window))
        time.sleep(0.6)  # the dialog takes keys once it has drawn itself
        for text in typed:
            s.x.run("xdotool", "type", "--delay", "30", text, check_status=True)
            time.sleep(0.5)
        s.x.run("xdotool", "key", final[method], check_status=True)
        wait_for(method + " dialog to close", lambda: dialog_window not in s.x.search("--pid", str(program.pid)))
    out = s.collector.report("dialogs")
    check(out["MessageDialog"] == {"ok": "No"}, "MessageDialog: " + json.dumps(out["MessageDialog"]))
    check(
        out["OpenFileDialog"] == {"ok": os.path.join(s.tmp, "chosen.txt")},
        "OpenFileDialog: " + json.dumps(out["OpenFileDialog"]),
    )
    check(
        out["OpenMultipleFilesDialog"] == {"ok": None},
        "OpenMultipleFilesDialog: " + json.dumps(out["OpenMultipleFilesDialog"]),
    )
    check(
        out["SaveFileDialog"] == {"ok": os.path.join(s.tmp, "new.txt")},
        "SaveFileDialog: " + json.dumps(out["SaveFileDialog"]),
    )
    check(not os.path.exists(os.path.join(s.tmp, "new.txt")), "the save dialog wrote a file")
    check(out["OpenDirectoryDialog"] == {"ok": ""}, "OpenDirectoryDialog: " + json.dumps(out["OpenDirectoryDialog"]))
    # Last, the page runtime's Quit closes the window like the close button.
    status = s.wait_exit(program)
    check(status == 0, f"exit status {status} after runtime.Quit")


CASES = {"dialogs": case_dialogs}


def case_file_input(s):
    """A page's file input opens the application's chooser in the working directory: Escape
    cancels (the page hears nothing and can ask again), a bare name picks the file there, a typed
    path picks that file; the log stays free of GTK's criticals throughout."""
    page = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
window.addEventListener('load', function () {
  var input = document.getElementById('f'), picked = [];
  input.addEventListener('change', function () {
    picked.push(input.files.length ? input.files[0].name : null);
    report('picked', { names: picked });
  });
  report('ready', {});
});
</script></head><body style="margin:0"><input id="f" type="file" accept=".xlsx,.xls"
 style="width:100vw;height:100vh;display:block"></body></html>"""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": with_report(page, s.collector.port)})
    for name in ("chosen.xlsx", "other.xls"):
        with open(os.path.join(s.tmp, name), "w") as f:
            f.write("x")
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    wait_for("the page", lambda: s.collector.reports.get("ready") is not None)
    x, y, width, height = s.x.geometry(window)[:4]

    def dialog():
        others = [w for w in s.x.search("--pid", str(program.pid)) if w != window]
        big = [w for w in others if s.x.geometry(w)[2] > 150]
        return big[0] if big else None

    rounds = [
        ("Escape", [], []),
        ("a bare name", ["chosen.xlsx"], ["chosen.xlsx"]),
        ("a typed path", [os.path.join(s.tmp, "other.xls")], ["chosen.xlsx", "other.xls"]),
    ]
    for what, typed, names in rounds:
        s.x.run("xdotool", "mousemove", str(x + 60), str(y + height // 2), "click", "1", check_status=True)
        chooser = wait_for("the chooser for " + what, dialog)
        s.x.run("xdotool", "windowfocus", "--sync", str(chooser))
        time.sleep(0.6)  # the dialog takes keys once it has drawn itself
        for text in typed:
            s.x.run("xdotool", "type", "--delay", "30", text, check_status=True)
            time.sleep(0.5)
        s.x.run("xdotool", "key", "Return" if typed else "Escape", check_status=True)
        wait_for("the chooser to close after " + what, lambda: chooser not in s.x.search("--pid", str(program.pid)))
        if names:
            wait_for(
                what + " to reach the page", lambda: (s.collector.reports.get("picked") or {}).get("names") == names
            )
    time.sleep(0.5)  # a change the page should not hear would have come by now
    picked = (s.collector.reports.get("picked") or {}).get("names")
    check(picked == ["chosen.xlsx", "other.xls"], f"the page heard {picked}")


CASES["file-input"] = case_file_input
