#!/usr/bin/env python3
"""App's four file dialogs on the Windows host under Wine with the WebView2 stand-in: each called
from the landing page through the bridge, Wine's dialog found by its caption, owned by the program's
window, answered with keys in its file-name box, and the page's answer checked: Windows paths of
the working folder (where every dialog opens) for the chosen files, the folder and the save name;
null from the multiple-files dialog and "" from the folder dialog when cancelled with Escape (the
single-answer dialogs share one way to ""). The App methods give no caption, filter or default
name, so Wine's own captions name the dialogs: "Open" for a file or files, "Select Folder",
"Save"."""

import json
import os
import re
import shutil
import tempfile

from standin_run import TITLE, Failure, check, main, wait_for

APP = "window.go.main.App"

CAPTIONS = {
    "OpenFileDialog": "Open",
    "OpenMultipleFilesDialog": "Open",
    "OpenDirectoryDialog": "Select Folder",
    "SaveFileDialog": "Save",
}


def windows_path(path):
    """The Windows path Wine gives for a Unix path (its Z: drive is the Unix root)."""
    return "Z:" + path.replace("/", "\\")


def ask(page, method):
    """Calls the method from page script; its answer (or rejection) lands in window.answer."""
    page.evaluate(
        f"""window.answer = undefined; {APP}.{method}().then(
        (a) => {{ window.answer = {{ ok: a }} }}, (e) => {{ window.answer = {{ error: String(e) }} }})""",
        False,
    )


def owner(run, dialog):
    """The X window Wine made the dialog transient for (its Win32 owner's), or None."""
    prop = run.x.run("xprop", "-id", dialog, "WM_TRANSIENT_FOR", timeout=30)
    match = re.search(r"window id # (0x[0-9a-f]+)", prop)
    return int(match.group(1), 16) if match else None


def answer(run, page, method, typed, key):
    ask(page, method)
    try:
        dialog = run.window(CAPTIONS[method], timeout=30)
    except Failure as e:
        shown = [run.x.title(w) for w in run.x.search("--name", "")]
        raise Failure(f"{e}; the windows shown are {shown!r}; the page has {page.evaluate('window.answer')!r}")
    check(owner(run, dialog) == int(run.window(TITLE)), f"{method}'s dialog is not owned by the program's window")
    run.xdotool("windowfocus", "--sync", dialog)
    if typed:
        run.xdotool("type", "--delay", "30", typed)
    run.xdotool("key", key)
    reply = page.wait(f"{method}'s answer", "window.answer", timeout=30)
    wait_for(f"{method}'s dialog to close", lambda: int(dialog) not in run.x.named(CAPTIONS[method]))
    return reply


def case_dialogs(start):
    # A working folder whose path is not ASCII: every answer carries it, so the paths cross from
    # UTF-16 to the page's UTF-8 whole.
    outer = tempfile.mkdtemp(prefix="korvane-standin-dialogs-")
    try:
        work = os.path.join(outer, "标签 工作")
        os.makedirs(os.path.join(work, "templates"))
        for name in ("a 1.txt", "b.txt"):
            with open(os.path.join(work, name), "w") as f:
                f.write("x")
        answer_all(start(work=work), work)
    finally:
        shutil.rmtree(outer, ignore_errors=True)


def answer_all(run, work):
    page = run.page()
    # (method, what is typed into the file-name box, the key that answers, the page's answer)
    cases = [
        ("OpenFileDialog", "a 1.txt", "Return", windows_path(os.path.join(work, "a 1.txt"))),
        (
            "OpenMultipleFilesDialog",
            '"b.txt" "a 1.txt"',
            "Return",
            [windows_path(os.path.join(work, "b.txt")), windows_path(os.path.join(work, "a 1.txt"))],
        ),
        ("SaveFileDialog", "new.txt", "Return", windows_path(os.path.join(work, "new.txt"))),
        ("OpenDirectoryDialog", "templates", "Return", windows_path(os.path.join(work, "templates"))),
        ("OpenMultipleFilesDialog", "", "Escape", None),
        ("OpenDirectoryDialog", "", "Escape", ""),
    ]
    for method, typed, key, expected in cases:
        reply = answer(run, page, method, typed, key)
        check(
            reply == {"ok": expected},
            f"{method} answered {json.dumps(reply, ensure_ascii=False)} to {key}, "
            f"not {json.dumps(expected, ensure_ascii=False)}",
        )
    check(not os.path.exists(os.path.join(work, "new.txt")), "the save dialog wrote the file")


if __name__ == "__main__":
    main({"dialogs": case_dialogs})
