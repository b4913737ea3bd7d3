#!/usr/bin/env python3
"""The crash box of the Windows host under Wine with the WebView2 stand-in: a renderer's death is
reported with its own kind and leaves the program running; the browser process's death shows the
crash box and ends the program with status −1 (255 as Wine reports it)."""

from standin_run import CRASH_TEXT, check, main, wait_for


def case_renderer_then_browser(start):
    run = start()
    page = run.page()
    page.send("Page.crash")
    run.wait_record("event ProcessFailed render-process-exited")
    check(run.script.poll() is None, "a renderer's death ended the program")
    check(CRASH_TEXT not in run.box_texts(), "a renderer's death showed the crash box")
    run.browser().send("Browser.crash")
    run.wait_record("event ProcessFailed browser-process-exited")
    box = run.window("Error")
    check(wait_for("the crash box's text", lambda: CRASH_TEXT in run.box_texts()), "no crash text")
    run.xdotool("key", "--window", box, "Return")
    code = run.wait_exit()
    check(code == 255, f"the crash ended the program with {code}, not 255")


if __name__ == "__main__":
    main({"renderer-then-browser": case_renderer_then_browser})
