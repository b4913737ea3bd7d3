import os
import time

from harness.checks import check, wait_for

from window.driven import TEMPLATE_NAME, click_download, driver, open_print_page, save_dialogs, served_template


def case_downloads(s):
    """ "下载模板" again and again: every click opens one save dialog with a title of its own, on
    the window, and the page says where the workbook went; nothing is logged against a window."""
    session = driver(s, [])
    open_print_page(session, "tag1")
    main = s.main_window()
    served = served_template()
    saved = os.path.join(s.tmp, TEMPLATE_NAME)

    for attempt in range(4):
        if os.path.exists(saved):
            os.remove(saved)
        click_download(session)
        dialog = wait_for(f"the save dialog of click {attempt + 1}", lambda: (save_dialogs(s, main) or [None])[0])
        time.sleep(0.3)
        dialogs = save_dialogs(s, main)
        check(len(dialogs) == 1, f"click {attempt + 1} opened {len(dialogs)} dialogs")
        title = s.x.title(dialog)
        check(title == f"保存“{TEMPLATE_NAME}”", f"the save dialog is titled {title!r}")
        s.answer(dialog, "Return")
        wait_for(
            f"the workbook of click {attempt + 1}",
            lambda: os.path.exists(saved) and open(saved, "rb").read() == served,
            20,
        )
        wait_for("the dialog to close", lambda: not save_dialogs(s, main), 10)
        messages = "return [...document.querySelectorAll('.el-message')].map((m) => m.textContent).join('|')"
        wait_for("the word of where it went", lambda: saved in session.script(messages), 10)
    session.close()
    log = "".join(text for _, text in s.logs())
    check("GLib-GObject" not in log and "Gtk-CRITICAL" not in log, "warnings in the log:\n" + log)


CASES = {"downloads": case_downloads}
