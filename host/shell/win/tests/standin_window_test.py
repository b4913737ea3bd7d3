#!/usr/bin/env python3
"""The window and its menu under Wine with the WebView2 stand-in: the close button, "Quit" in the
menu opened by keyboard (F10, Alt) and Ctrl+Q, all with the focus in the page, and the system
menu's Close (Alt+Space) end the program with status 0 after the shell's own close; a shortcut
held down acts once; "Open" and Ctrl+O do nothing; the window is never smaller than its minimum
size. Keys go to the view's own window, which offers them to the program before the page. The
close button is the X client message a window manager sends (korvane-send-close, from the Linux
build)."""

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
    wait_for(
        "the view resized under the menu bar",
        lambda: any(line.startswith("bounds 1024x") and line != "bounds 1024x768" for line in run.record()),
    )
    check(before >= 1, "the view was never 1024 × 768")
    return page, window


def focus_page(run, window):
    """The frame activated, which hands the focus on to the view's own window (as the runtime's
    child window takes it): waits until the view's window holds the focus."""

    def view_focused():
        changes = [line for line in run.record() if line in ("view window focused", "view window lost the focus")]
        return changes and changes[-1] == "view window focused"

    run.xdotool("windowfocus", "--sync", window)
    wait_for("the view's window focused", view_focused)


def page_keys(run, window, *keys):
    """Keys typed with the focus in the page; xdotool key's arguments."""
    focus_page(run, window)
    run.xdotool("key", "--clearmodifiers", *keys)


def commands(run):
    return [line for line in run.record() if line.startswith("posted WM_COMMAND ")]


def case_close_button(start):
    check(os.path.exists(SEND_CLOSE), f"no {SEND_CLOSE} (make build)")
    run = start()
    window = run.window(TITLE)
    run.x.close(SEND_CLOSE, window)
    ended_with_zero(run, "the close button")


def choose_quit(run):
    """With the menu bar entered (File selected): opens "File" and chooses "Quit", the item after
    "Open" and the separator."""
    run.xdotool("key", "--clearmodifiers", "Down")
    time.sleep(0.3)
    run.xdotool("key", "--clearmodifiers", "Up", "Return")


def case_menu_by_f10_in_page(start):
    # The page has the focus, so F10 goes to the view, which offers it to the program.
    run = start()
    _, window = with_menu(run)
    page_keys(run, window, "F10")
    run.wait_record("accelerator handled 121 down")
    choose_quit(run)
    ended_with_zero(run, "F10 and the menu's Quit")


def case_menu_by_alt_in_page(start):
    run = start()
    _, window = with_menu(run)
    page_keys(run, window, "alt")
    run.wait_record("accelerator handled 18 up")
    choose_quit(run)
    ended_with_zero(run, "Alt and the menu's Quit")


def case_system_menu_in_page(start):
    # Alt+Space opens the system menu, whose "Close" (C) closes the window as its close button does.
    run = start()
    window = run.window(TITLE)
    run.page()
    page_keys(run, window, "alt+space")
    run.wait_record("accelerator handled 32 down")
    time.sleep(0.3)
    run.xdotool("key", "--clearmodifiers", "c")
    ended_with_zero(run, "the system menu's Close")


def case_ctrl_q_in_page(start):
    run = start()
    _, window = with_menu(run)
    page_keys(run, window, "ctrl+q")
    run.wait_record(f"accelerator handled {CTRL['q']} down")
    ended_with_zero(run, "Ctrl+Q in the page")
    check(len(commands(run)) == 1, f"Ctrl+Q gave {commands(run)}")


def hold(run, window, letter, seconds):
    """Ctrl+letter held down long enough for the display's auto-repeat to press it again."""
    focus_page(run, window)
    run.xdotool("keydown", "ctrl", "keydown", letter, "sleep", str(seconds), "keyup", letter, "keyup", "ctrl")


def case_shortcut_held_acts_once(start):
    # Ctrl+O, which does nothing and so keeps the program running: one command for one press, its
    # repeats kept from the page.
    run = start()
    _, window = with_menu(run)
    hold(run, window, "o", 1.5)
    run.wait_record(f"event AcceleratorKeyPressed {CTRL['o']} up")
    repeats = [line for line in run.record() if line.startswith(f"event AcceleratorKeyPressed {CTRL['o']} down repeat")]
    check(repeats, "no repeat of the held key reached the view")
    handled = [line for line in run.record() if line.startswith(f"accelerator handled {CTRL['o']} down repeat")]
    check(len(handled) == len(repeats), "a repeat of the shortcut reached the page")
    time.sleep(1)  # a command posted for a repeat is taken within this bound
    check(len(commands(run)) == 1, f"the held shortcut gave {commands(run)}")


def case_ctrl_q_held_quits_once(start):
    run = start()
    _, window = with_menu(run)
    hold(run, window, "q", 1.5)
    ended_with_zero(run, "Ctrl+Q held down")
    check(len(commands(run)) == 1, f"Ctrl+Q held down gave {commands(run)}")


def case_open_does_nothing(start):
    run = start()
    page, window = with_menu(run)
    page.evaluate("window.loads = (window.loads || 0) + 1")
    before = set(run.xdotool("search", "--onlyvisible", "--name", ".").split())
    page_keys(run, window, "ctrl+o")
    run.wait_record(f"accelerator handled {CTRL['o']} down")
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
        return [
            tuple(int(n) for n in line.split()[1].split("x")) for line in run.record() if line.startswith("bounds ")
        ]

    run.xdotool("windowsize", "--sync", window, "600", "400")
    run.xdotool("windowsize", "--sync", window, "1100", "800")
    # The larger size is taken, so the smaller one has been dealt with before it.
    wait_for("the view at the larger size", lambda: (1100, 800) in view_sizes(), 20)
    small = [size for size in view_sizes() if size[0] < 1024 or size[1] < 768]
    check(not small, f"the view was made smaller than 1024 × 768: {small}")


if __name__ == "__main__":
    main(
        {
            "close-button": case_close_button,
            "menu-by-f10-in-page": case_menu_by_f10_in_page,
            "menu-by-alt-in-page": case_menu_by_alt_in_page,
            "system-menu-in-page": case_system_menu_in_page,
            "ctrl-q-in-page": case_ctrl_q_in_page,
            "shortcut-held-acts-once": case_shortcut_held_acts_once,
            "ctrl-q-held-quits-once": case_ctrl_q_held_quits_once,
            "open-does-nothing": case_open_does_nothing,
            "never-smaller": case_never_smaller,
        }
    )
