#!/usr/bin/env python3
"""The window and its menu under Wine with the WebView2 stand-in: the close button, "Quit" in the
menu and Ctrl+Q (with the focus in the window and in the page) end the program with status 0 after
the shell's own close; "Open" and Ctrl+O do nothing; the window is never smaller than its minimum
size. The close button is the X client message a window manager sends (korvane-send-close, from
the Linux build)."""

import os
import time

from standin_run import ROOT, TITLE, check, main, wait_for

SEND_CLOSE = os.path.join(ROOT, "build", "host", "shell", "gtk", "korvane-send-close")
CTRL = {"o": 79, "q": 81}  # the virtual keys of the letters


def ended_with_zero(run, how):
    code = run.wait_exit()
    check(code == 0, f"{how} ended the program with {code}, not 0")
    # The loop ended and closed the web view: the shell's own close, not a killed process.
    check(run.index("call ICoreWebView2Controller::Close") >= 0, f"{how}: the web view was not closed")


def with_menu(run):
    """The landing page with AddMenu's "File" menu in the window: (page, window)."""
    page = run.page()
    window = run.window(TITLE)
    before = run.record().count("bounds 1024x768")
    check(page.evaluate("window.go.main.App.AddMenu()") is None, "AddMenu answers nothing")
    # The menu bar takes its height from the client area, which the view follows.
    wait_for("the view resized under the menu bar",
             lambda: any(line.startswith("bounds 1024x") and line != "bounds 1024x768" for line in run.record()))
    check(before >= 1, "the view was never 1024 × 768")
    return page, window


def frame_key(run, window, keys):
    """Keys sent to the program's own window (the frame, not the page)."""
    run.xdotool("windowfocus", "--sync", window)
    run.xdotool("key", "--clearmodifiers", keys)


def page_key(page, letter):
    """Ctrl+letter pressed in the page, as a key event of the browser."""
    key = {"key": letter, "code": "Key" + letter.upper(), "windowsVirtualKeyCode": CTRL[letter], "modifiers": 2}
    page.call("Input.dispatchKeyEvent", dict(key, type="rawKeyDown"))
    page.call("Input.dispatchKeyEvent", dict(key, type="keyUp"))


def case_close_button(start):
    check(os.path.exists(SEND_CLOSE), f"no {SEND_CLOSE} (make build)")
    run = start()
    window = run.window(TITLE)
    run.x.close(SEND_CLOSE, window)
    ended_with_zero(run, "the close button")


def case_quit_from_menu(start):
    run = start()
    _, window = with_menu(run)
    # F10 opens the menu bar, Down the "File" menu; "Quit" is the item after "Open" and the separator.
    frame_key(run, window, "F10")
    run.xdotool("key", "--clearmodifiers", "Down")
    time.sleep(0.3)
    run.xdotool("key", "--clearmodifiers", "Up", "Return")
    ended_with_zero(run, "the menu's Quit")


def case_ctrl_q_in_window(start):
    run = start()
    _, window = with_menu(run)
    frame_key(run, window, "ctrl+q")
    ended_with_zero(run, "Ctrl+Q in the window")


def case_ctrl_q_in_page(start):
    run = start()
    page, _ = with_menu(run)
    page_key(page, "q")
    run.wait_record(f"accelerator handled {CTRL['q']}")
    ended_with_zero(run, "Ctrl+Q in the page")


def case_open_does_nothing(start):
    run = start()
    page, window = with_menu(run)
    page.evaluate("window.loads = (window.loads || 0) + 1")
    before = set(run.xdotool("search", "--onlyvisible", "--name", ".").split())
    page_key(page, "o")
    run.wait_record(f"accelerator handled {CTRL['o']}")
    frame_key(run, window, "ctrl+o")
    # The menu's own "Open": F10, Down opens "File" on its first item.
    run.xdotool("key", "--clearmodifiers", "F10")
    run.xdotool("key", "--clearmodifiers", "Down")
    time.sleep(0.3)
    run.xdotool("key", "--clearmodifiers", "Return")
    time.sleep(2)  # anything Open did would show within this bound
    check(run.script.poll() is None, "Open ended the program")
    after = set(run.xdotool("search", "--onlyvisible", "--name", ".").split())
    check(after <= before, "Open showed a window")
    check(page.evaluate("window.loads") == 1, "Open reloaded or left the page")
    # Still the same window, still answering.
    check(page.evaluate("window.go.main.App.Greet('x')") == "Hello x, It's show time!", "the page stopped answering")


def case_never_smaller(start):
    # A resize from outside (what a window manager does) reaches the program through Wine, which
    # keeps the Win32 window within WM_GETMINMAXINFO's limits; Wine leaves its X window as the
    # outside made it, so the size the program gives its view is what shows the limit.
    run = start()
    window = run.window(TITLE)

    def view_sizes():
        return [tuple(int(n) for n in line.split()[1].split("x")) for line in run.record() if line.startswith("bounds ")]

    run.xdotool("windowsize", "--sync", window, "600", "400")
    run.xdotool("windowsize", "--sync", window, "1100", "800")
    # The larger size is taken, so the smaller one has been dealt with before it.
    wait_for("the view at the larger size", lambda: (1100, 800) in view_sizes(), 20)
    small = [size for size in view_sizes() if size[0] < 1024 or size[1] < 768]
    check(not small, f"the view was made smaller than 1024 × 768: {small}")


if __name__ == "__main__":
    main({"close-button": case_close_button, "quit-from-menu": case_quit_from_menu,
          "ctrl-q-in-window": case_ctrl_q_in_window, "ctrl-q-in-page": case_ctrl_q_in_page,
          "open-does-nothing": case_open_does_nothing, "never-smaller": case_never_smaller})
