"""What the cases driven through WebKit's WebDriver share: the session on the real program, the
way into the print page, an import, and the template's save dialog."""

import os
import shutil
import urllib.request

from harness.checks import Skip, wait_for
from harness.webdriver import WebDriver

TEMPLATE_URL = "http://127.0.0.1:1314/excel/%E6%89%93%E5%8D%B0%E6%A8%A1%E6%9D%BF.xlsx"
TEMPLATE_NAME = "打印模板.xlsx"


def driver(s, program_args):
    """A WebDriver session on the program started with --automation and `program_args`; the
    program runs in the test's folder."""
    if not shutil.which("WebKitWebDriver"):
        raise Skip("WebKitWebDriver is not installed")
    return WebDriver(s.programs, s.env, s.tmp, s.args.program, ["--automation", *program_args])


def open_print_page(driver, tag):
    """Enters the label application through the landing page and chooses a layout."""
    driver.click("#enter")
    wait_for("the chooser", lambda: driver.url() == "http://127.0.0.1:1314/print.html#/", 20)
    driver.click(f'.entry[data-tag="{tag}"]')
    wait_for("the print page", lambda: driver.url().endswith("#/DetailedTag"), 20)


def choose_file(driver, path):
    """The file chosen in the print page's import control."""
    driver.session_call("POST", f"/element/{driver.element('input.input-file')}/value", {"text": path})


def import_csv(s, driver, name, lines):
    path = os.path.join(s.tmp, name)
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    choose_file(driver, path)


def served_template():
    with urllib.request.urlopen(TEMPLATE_URL, timeout=20) as response:
        return response.read()


def click_download(driver):
    """ "下载模板" with a real click: the page may open a window only from the operator's own gesture."""
    driver.click_element(driver.find("xpath", "//button[normalize-space()='下载模板']"))


def save_dialogs(s, main):
    """The program's visible windows other than `main` (tooltips and popups are small)."""
    return [w for w in s.x.search("--class", "korvane-print") if w != main and s.x.geometry(w)[2] > 150]
