#!/usr/bin/env python3
"""The failure roads of the Windows host under Wine with the WebView2 stand-in. A renderer's death
leaves the runtime's error page in the view: the program loads the start page again, whose bridge
answers, and tells the operator in a box of its own, without the crash box. The browser process's
death, or a third renderer death within a minute, shows the crash box, whose OK ends the program with
status −1 (255 as Wine reports it) whatever else is open."""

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


def crash_renderer(run, after):
    """Kills the renderer and waits until the start page answers again; the record's length after."""
    run.page().send("Page.crash")
    wait_for("the renderer's death in the record", lambda: run.index("event ProcessFailed", after) + 1)
    wait_for("the start page's bridge answering again", lambda: greets(run.page()), 30)
    return len(run.record())


def case_renderer_burst(start):
    """Three renderer deaths in a row, no box answered: one notice only (the second death updates it),
    then the crash box over it, whose OK ends the program at once with 255 although the notice is
    still open."""
    run = start()
    after = crash_renderer(run, 0)
    run.window(NOTICE_TITLE)
    crash_renderer(run, after)
    check(len(run.x.named(NOTICE_TITLE)) == 1, "a second notice was stacked on the first")
    run.page().send("Page.crash")
    box = run.window("Error")
    check(wait_for("the crash box's text", lambda: CRASH_TEXT in run.box_texts()), "no crash text")
    check(len(run.x.named(NOTICE_TITLE)) == 1, "the notice is no longer open under the crash box")
    run.xdotool("key", "--window", box, "Return")
    code = run.wait_exit()
    check(code == 255, f"the crash box's OK ended the program with {code}, not 255, the notice still open")


if __name__ == "__main__":
    main({"renderer-then-browser": case_renderer_then_browser, "renderer-burst": case_renderer_burst})
