#!/usr/bin/env python3
"""The template download of the Windows host under Wine with the WebView2 stand-in: "下载模板" on
the print page opens the workbook in a new window, which the host turns into a download of the one
view (NewWindowRequested handled → Navigate → DownloadStarting with its deferral; the stand-in
loads a popup the host leaves unhandled and reports only the view's own downloads); Wine's save dialog,
titled with the file's name, opens in the working folder; the file written there is the served
workbook, and the page says where it went."""

import json
import os
import urllib.parse
import urllib.request

from standin_road_test import click
from standin_run import check, main, wait_for

NAME = "打印模板.xlsx"
TITLE = f"保存“{NAME}”"


def real_click(page, text):
    """A mouse click of the browser on the button with that text: the page may open a window only
    from the operator's own gesture."""
    box = page.wait(
        f"the button {text}",
        f"""(() => {{
        const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === {json.dumps(text)});
        if (!b) return null;
        const r = b.getBoundingClientRect();
        return r.width > 0 ? [r.x + r.width / 2, r.y + r.height / 2] : null }})()""",
    )
    for kind in ("mousePressed", "mouseReleased"):
        page.call(
            "Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1}
        )


def case_template(start):
    run = start()
    page = run.page()
    click(page, "button, a", "进入RFID打印程序")
    page.wait("the chooser", "location.href.startsWith('http://127.0.0.1:1314/print.html')")
    click(page, '.entry[data-tag="tag1"]')
    page.wait("the print page", "location.hash === '#/DetailedTag'")
    url = "http://127.0.0.1:1314/excel/" + urllib.parse.quote(NAME)
    with urllib.request.urlopen(url, timeout=10) as r:
        served = r.read()
    saved = os.path.join(run.work, NAME)

    real_click(page, "下载模板")
    asked = run.wait_record("event NewWindowRequested " + url)
    started = run.wait_record("event DownloadStarting " + url)
    # The road: the new window handled (its popup never loads), the view itself navigated to the
    # workbook, and that navigation is the one download the view reports.
    navigated = run.index("navigate " + url, asked)
    check(
        asked < navigated < started,
        f"not NewWindowRequested → Navigate → DownloadStarting: {asked}, {navigated}, " f"{started}",
    )
    check(run.index("popup closed before it loaded", asked) >= 0, "the page's popup was not closed")
    check(run.index("new window not handled") < 0, "the new window was left to the runtime")
    dialog = run.window(TITLE)
    run.xdotool("windowfocus", "--sync", dialog)
    run.xdotool("key", "--window", dialog, "Return")
    wait_for("the saved workbook", lambda: os.path.exists(saved) and open(saved, "rb").read() == served, 20)
    check(run.index("download saved ") >= 0, "the stand-in did not write the download")
    starts = [line for line in run.record() if line.startswith("event DownloadStarting ")]
    check(len(starts) == 1, f"downloads reported: {starts}")
    # The page stays where it was and names the Windows path of the file.
    messages = page.wait(
        "the page's word of where it went",
        """(() => {
        const t = [...document.querySelectorAll('.el-message')].map((m) => m.textContent).join('|');
        return t.includes('模板已保存到') ? t : null })()""",
    )
    windows_path = "Z:" + saved.replace("/", "\\")
    check(f"模板已保存到“{windows_path}”" in messages, f"the page says {messages!r}, not {windows_path}")
    check(page.evaluate("location.hash") == "#/DetailedTag", "the download navigated the page away")


def case_cancelled(start):
    run = start()
    page = run.page()
    click(page, "button, a", "进入RFID打印程序")
    click(page, '.entry[data-tag="tag1"]')
    page.wait("the print page", "location.hash === '#/DetailedTag'")
    real_click(page, "下载模板")
    dialog = run.window(TITLE)
    run.xdotool("key", "--window", dialog, "Escape")
    run.wait_record("download cancelled")
    check(not os.path.exists(os.path.join(run.work, NAME)), "a cancelled download wrote the file")
    check(page.evaluate("document.body.innerText.includes('模板已保存到')") is False, "the page says it was saved")


if __name__ == "__main__":
    main({"template": case_template, "cancelled": case_cancelled})
