import json
import os
import re
import shutil
import time

from harness.checks import Skip, check
from harness.display import SCREEN_H, SCREEN_W

from window.pages import with_report, write_pages
from window.session import TITLE, painted_screenshot


def case_landing(s):
    """The real landing page: look, geometry, icon, button to /print.html, close → 0."""
    if not os.path.exists(os.path.join(s.args.assets, "index.html")) or not os.path.exists(
        os.path.join(s.args.assets, "assets", "js", "main.js")
    ):
        raise Skip("the front end is not built (no landing page)")
    assets = os.path.join(s.tmp, "assets")
    shutil.copytree(s.args.assets, assets)
    # The label application's page is swapped for one that reports where it was loaded.
    write_pages(
        assets,
        {
            "print.html": with_report(
                "<!doctype html><html><head><meta charset='utf-8'><script>REPORT_JS"
                "report('print', {href: location.href, go: typeof window.go,"
                " runtime: typeof window.runtime});</script></head><body>print</body></html>",
                s.collector.port,
            )
        },
    )
    program = s.start("--asset-dir", assets)
    window = s.main_window()
    check(s.x.title(window) == TITLE, "window title")
    x, y, w, h, state = s.x.geometry(window)
    check((w, h) == (1024, 768), f"size {w}x{h}")
    check((x, y) == ((SCREEN_W - 1024) // 2, (SCREEN_H - 768) // 2), f"not centred: {x},{y}")
    hints = s.x.run("xprop", "-id", str(window), "WM_NORMAL_HINTS")
    check("minimum size: 1024 by 768" in hints, "minimum size hint: " + hints)
    check("maximum size" not in hints, "a maximum size is set")
    icon = s.x.run("xprop", "-len", "2000000", "-id", str(window), "-notype", "_NET_WM_ICON")
    found = [(int(a), int(b)) for a, b in re.findall(r"Icon \((\d+) x (\d+)\)", icon)]
    check(sorted(found) == sorted((n, n) for n in (256, 128, 64, 48, 32, 16)), f"icon sizes {found}")
    time.sleep(1.0)  # let the landing page's fonts and pictures settle before the picture
    check(painted_screenshot(s, window, "window-landing.png", 0.05) > 0.05, "the landing page screenshot is blank")

    s.focus_page(window)
    s.x.run("xdotool", "key", "Tab", "Return", check_status=True)
    print_report = s.collector.report("print")
    check(print_report["href"] == "http://127.0.0.1:1314/print.html", "print page at " + print_report["href"])
    check(
        print_report["go"] == "undefined" and print_report["runtime"] == "undefined",
        "the bridge reached the label pages: " + json.dumps(print_report),
    )

    started = time.monotonic()
    s.close_window(window)
    status = s.wait_exit(program)
    check(status == 0, f"exit status {status} after close")
    check(time.monotonic() - started < 5, "closing took too long")


CASES = {"landing": case_landing}
