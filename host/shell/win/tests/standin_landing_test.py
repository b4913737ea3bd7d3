#!/usr/bin/env python3
"""The landing page under Wine with the WebView2 stand-in: drawn from the start origin, the window
hidden until the first navigation completed and then shown 1024 × 768 and centred, the web view's
settings, and the page runtime registered before the first navigation."""

from standin_run import START, TITLE, check, main

SETTINGS = [
    "setting AreDefaultContextMenusEnabled=0",
    "setting AreDevToolsEnabled=0",
    "setting IsStatusBarEnabled=0",
    "setting IsZoomControlEnabled=0",
    "setting IsWebMessageEnabled=1",
    "setting AreBrowserAcceleratorKeysEnabled=0",
    "setting IsPinchZoomEnabled=1",
    "setting IsSwipeNavigationEnabled=0",
    "background 255,255,255,255",
    "filter https://korvane.localhost/*",
]


def case_landing(start):
    run = start()
    # Shown (the script saw the window mapped) only after the first navigation had completed.
    check(run.index("event NavigationCompleted " + START) >= 0, "shown before the landing page's navigation completed")
    page = run.page()
    check(page.evaluate("location.href") == START, "the landing page is not the start origin's root")
    page.wait("the landing page's button", "document.body.innerText.includes('进入RFID打印程序')")
    check(page.evaluate("typeof window.go.main.App.Greet") == "function", "no bound App in the landing page")
    record = run.record()
    for line in SETTINGS:
        check(line in record, f"the stand-in was not asked for: {line}")
    check("bounds 1024x768" in record, "the web view's bounds are not a 1024 × 768 client area")
    window = run.window(TITLE)
    geometry = run.xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=") for line in geometry.splitlines())
    x, y, width, height = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    # Wine's X window is the client area: 1024 × 768, the whole window centred on the screen
    # (horizontally the frame is even on both sides; vertically the caption lies above).
    check((width, height) == (1024, 768), f"the client area is {width} × {height}")
    check(
        abs(x - (1280 - width) // 2) <= 1 and 0 <= y - (1024 - height) // 2 <= 40,
        f"the window's client area at {x},{y} is not where a centred window puts it",
    )


def case_runtime_before_navigation(start):
    # Document-created scripts complete asynchronously: the first navigation must wait for them.
    run = start(env={"KORVANE_STANDIN_SCRIPT_DELAY_MS": "800"})
    completed = run.index("completed AddScriptToExecuteOnDocumentCreated")
    navigated = run.index("navigate " + START)
    check(0 <= completed < navigated, "the start page was navigated to before its scripts were registered")
    page = run.page()
    check(page.evaluate("typeof window.go") == "object", "the landing page loaded without the page runtime")


if __name__ == "__main__":
    main({"landing": case_landing, "runtime-before-navigation": case_runtime_before_navigation})
