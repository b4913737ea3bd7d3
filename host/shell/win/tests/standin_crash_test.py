#!/usr/bin/env python3
"""The failure roads of the Windows host under Wine with the WebView2 stand-in. A renderer's death
leaves the runtime's error page in the view: the program loads the start page again, whose bridge
answers, and tells the operator in a box of its own, without the crash box. The browser process's
death shows the crash box and ends the program with status −1 (255 as Wine reports it)."""

from standin_run import CRASH_TEXT, START, check, main, wait_for

NOTICE_TITLE = "页面已重新载入"


def greets(page):
    try:
        return page.evaluate("window.go.main.App.Greet('again')") == "Hello again, It's show time!"
    except Exception:
        return False  # the page is still loading, or its target is being replaced


def case_renderer_then_browser(start):
    run = start()
    page = run.page()
    page.evaluate("window.before = 1")
    page.send("Page.crash")
    crashed = run.wait_record("error page shown")
    run.wait_record("event ProcessFailed render-process-exited")
    reloaded = wait_for("the start page navigated again", lambda: run.index("navigate " + START, crashed) + 1) - 1
    check(reloaded > crashed, "the start page was not loaded again after the renderer's death")
    notice = run.window(NOTICE_TITLE)
    # The start page is back, with its bridge, while the operator reads the notice.
    wait_for("the start page's bridge answering again", lambda: greets(run.page()), 30)
    check(run.page().evaluate("window.before === undefined"), "the old page is still shown")
    check(run.script.poll() is None, "a renderer's death ended the program")
    check(CRASH_TEXT not in run.box_texts(), "a renderer's death showed the crash box")
    run.xdotool("windowfocus", "--sync", notice)
    run.xdotool("key", "--window", notice, "Return")

    run.browser().send("Browser.crash")
    run.wait_record("event ProcessFailed browser-process-exited")
    box = run.window("Error")
    check(wait_for("the crash box's text", lambda: CRASH_TEXT in run.box_texts()), "no crash text")
    run.xdotool("key", "--window", box, "Return")
    code = run.wait_exit()
    check(code == 255, f"the crash ended the program with {code}, not 255")


if __name__ == "__main__":
    main({"renderer-then-browser": case_renderer_then_browser})
