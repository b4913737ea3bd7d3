import json
import os
import time

from harness.checks import check

from window.pages import bridge_pages, write_pages
from window.session import painted_screenshot


def case_bridge(s):
    """A fixture start page calls App and the runtime; pages and frames of port 1314 cannot."""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, bridge_pages(s.collector.port))
    started = time.monotonic()
    program = s.start("--asset-dir", assets)
    # Not mapped until the page (with its slow picture) has loaded.
    window = s.main_window()
    shown_at = time.monotonic()
    check(
        s.collector.slow_answered_at is not None and shown_at >= s.collector.slow_answered_at,
        "the window was mapped before the start page had loaded",
    )
    print(f"window mapped {shown_at - started:.2f} s after start")

    bridge = s.collector.report("bridge")
    check(
        bridge["early"] == {"go": "object", "runtime": "object", "handler": False},
        "bridge before the page's scripts: " + json.dumps(bridge["early"]),
    )
    check(
        bridge["methods"]
        == [
            "AddMenu",
            "ExecJs",
            "Greet",
            "MessageDialog",
            "OpenDirectoryDialog",
            "OpenFileDialog",
            "OpenMultipleFilesDialog",
            "SaveFileDialog",
        ],
        "bound methods " + str(bridge["methods"]),
    )
    check(bridge["runtime"] == ["BrowserOpenURL", "Quit"], "runtime " + str(bridge["runtime"]))
    r = bridge["results"]
    check(r[0] == {"ok": "Hello Ann, It's show time!"}, "Greet: " + json.dumps(r[0]))
    check(r[1] == {"ok": "Hello , It's show time!"}, "Greet(''): " + json.dumps(r[1]))
    for i, what in (
        (2, "expects 1 argument(s), got 0"),
        (3, "expects 1 argument(s), got 2"),
        (4, "expected text, got number"),
        (5, "expected text, got null"),
    ):
        check(what in r[i].get("err", ""), f"argument error {i}: {json.dumps(r[i])}")
    check(r[6] == {"ok": None}, "ExecJs result " + json.dumps(r[6]))
    check(bridge["execRan"] == "korvane:", "ExecJs did not run in the page")
    check(
        "http and https" in r[7].get("err", "") and "http and https" in r[8].get("err", ""),
        "browser-open accepted a non-web address: " + json.dumps(r[7:9]),
    )
    check("method not bound" in bridge["nope"].get("err", ""), "unbound method: " + json.dumps(bridge["nope"]))
    check(bridge["sameOriginFrameGo"] == "undefined", "a frame received the bridge")

    # Pages of port 1314 refuse to be framed by other origins, the start page's included.
    time.sleep(2.0)  # a framed probe would have reported 1.5 s after loading
    check(
        "frame" not in s.collector.reports,
        "a page of port 1314 was framed: " + json.dumps(s.collector.reports.get("frame")),
    )

    # ExecJs runs in whatever page is shown: send the window to the local server's probe page.
    # The probe asks the host for a call through the same event and must get no answer.
    x, y, w, h, _ = s.x.geometry(window)
    check((w, h) == (1024, 768), "size")
    # By now ExecJs has moved the window to the probe page: a line of text on white.
    check(painted_screenshot(s, window, "window-probe.png", 0.005) > 0.005, "blank probe page")
    # The start page's last act is ExecJs sending the window to the probe page on port 1314.
    probe = s.collector.report("probe")
    check(probe["href"] == "http://127.0.0.1:1314/probe.html", "probe page at " + probe["href"])
    check(
        probe["go"] == "undefined" and probe["runtime"] == "undefined" and not probe["handler"],
        "the 1314 page sees the bridge: " + json.dumps(probe),
    )
    check(not probe["reply"], "a call from the 1314 page was answered")
    check(program.poll() is None, "the program ended")


CASES = {"bridge": case_bridge}
