#!/usr/bin/env python3
"""The page bridge of the Windows host under Wine with the WebView2 stand-in: App's methods called
from the landing page, and calls refused when they come from a page of port 1314 or from a frame."""

import json
import time

from standin_run import START, check, main

APP = "window.go.main.App"


def case_methods(start):
    run = start()
    page = run.page()
    check(page.evaluate(f"{APP}.Greet('operator')") == "Hello operator, It's show time!", "Greet")
    check(page.evaluate(f"{APP}.Greet('')") == "Hello , It's show time!", "Greet with an empty name")
    check(page.evaluate(f"{APP}.ExecJs('document.title = \"from ExecJs\"')") is None, "ExecJs answers nothing")
    page.wait("ExecJs's script", "document.title === 'from ExecJs'")
    # The question box: Yes and No, No the default (Return answers it).
    page.evaluate(f"window.answer = null; {APP}.MessageDialog().then((a) => {{ window.answer = a }})", False)
    box = run.window("Question")
    run.xdotool("key", "--window", box, "Return")
    check(page.wait("the question's answer", "window.answer") == "No", "Return did not answer No")
    check("Do you want to continue?" in run.box_texts(), f"the question reads {run.box_texts()!r}")
    check(page.evaluate(f"{APP}.AddMenu()") is None, "AddMenu answers nothing")
    page.wait("a wrong call's rejection", f"{APP}.Greet(1, 2).then(() => false, (e) => String(e).length > 0)")


def no_reply(run, page, sent_at):
    """A call's message reached the host (the record holds it) and no reply went back."""
    time.sleep(2)  # a reply, if any, would be posted within this bound
    posts = [line for line in run.record()[sent_at:] if line == "call ICoreWebView2::PostWebMessageAsString"]
    check(not posts, "the host answered a refused call")
    check(page.evaluate("window.replies.length") == 0, "the page got a reply")


def listen(page):
    page.evaluate("window.replies = []; chrome.webview.addEventListener('message', (e) => replies.push(e.data))")


CALL = json.dumps(json.dumps({"id": 99, "method": "main.App.Greet", "args": ["intruder"]}))


def case_refused_from_port_1314(start):
    run = start()
    page = run.page()
    page.call("Page.navigate", {"url": "http://127.0.0.1:1314/print.html"})
    page.wait("the label pages", "location.port === '1314' && document.readyState === 'complete'")
    check(page.evaluate("typeof window.go") == "undefined", "the page runtime is in a page of port 1314")
    listen(page)
    sent_at = len(run.record())
    page.evaluate(f"chrome.webview.postMessage({CALL})")
    # The message reaches the host with its real source, and the host refuses it.
    run.wait_record("event WebMessageReceived http://127.0.0.1:1314/print.html")
    no_reply(run, page, sent_at)


def case_refused_from_frame(start):
    run = start()
    page = run.page()
    page.evaluate(
        """new Promise((done) => { const f = document.createElement('iframe');
        f.onload = done; f.src = '/index.html'; document.body.appendChild(f) })"""
    )
    frame = "document.querySelector('iframe').contentWindow"
    check(page.evaluate(f"typeof {frame}.go") == "undefined", "the page runtime is in a frame")
    listen(page)
    page.evaluate(
        f"{frame}.replies = []; {frame}.chrome.webview.addEventListener('message', (e) => {frame}.replies.push(e))"
    )
    sent_at = len(run.record())
    page.evaluate(f"{frame}.chrome.webview.postMessage({CALL})")
    run.wait_record("message from a frame or an old document")
    check(run.index("event WebMessageReceived", sent_at) < 0, "a frame's message reached the host")
    no_reply(run, page, sent_at)
    check(page.evaluate(f"{frame}.replies.length") == 0, "the frame got a reply")
    check(page.evaluate("location.href") == START, "the landing page navigated away")


if __name__ == "__main__":
    main(
        {
            "methods": case_methods,
            "refused-from-port-1314": case_refused_from_port_1314,
            "refused-from-frame": case_refused_from_frame,
        }
    )
