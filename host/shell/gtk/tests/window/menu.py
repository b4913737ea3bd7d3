import json
import os
import time

from harness.checks import check

from window.pages import bridge_pages, with_report, write_pages


def case_menu(s):
    """AddMenu twice leaves one bar; no context menu or browser keys; Ctrl+O does nothing;
    Ctrl+Q with the focus inside the page quits with 0."""
    page = """<!doctype html><html><head><meta charset="utf-8"><script>REPORT_JS
function whenShown(fn) {
  window.innerHeight > 0 ? setTimeout(fn, 300) : setTimeout(function () { whenShown(fn); }, 50);
}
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
    pages = bridge_pages(s.collector.port)
    pages["index.html"] = with_report(page, s.collector.port)
    write_pages(assets, pages)
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    menu = s.collector.report("menu")
    check(menu["first"] == {"ok": None} and menu["second"] == {"ok": None}, "AddMenu results " + json.dumps(menu))
    h0, h1, h2 = menu["heights"]
    check(h1 < h0, f"no menu bar appeared ({h0} → {h1})")
    check(h2 == h1, f"a second AddMenu changed the bar ({h1} → {h2}): more than one File")
    s.screenshot(window, "window-menu.png")

    s.focus_page(window)
    # No browser menu on a right click, and no reload, find or zoom keys.
    x, y, w, h, _ = s.x.geometry(window)
    s.x.run("xdotool", "mousemove", str(x + 500), str(y + 400), "click", "3", check_status=True)
    s.x.run("xdotool", "key", "F5", "ctrl+r", "ctrl+f", "ctrl+plus", check_status=True)
    time.sleep(1.0)
    popups = [w for w in s.x.search("--pid", str(program.pid)) if w != window]
    check(not popups, "a right click or a browser key opened a window")
    check(s.collector.counts.get("load") == 1, "a browser key reloaded the page")
    s.focus_page(window)
    s.x.run("xdotool", "key", "ctrl+o", check_status=True)
    time.sleep(0.5)
    check(program.poll() is None, "Ctrl+O ended the program")
    s.x.run("xdotool", "key", "ctrl+q", check_status=True)
    status = s.wait_exit(program)
    check(status == 0, f"exit status {status} after Quit")


CASES = {"menu": case_menu}
