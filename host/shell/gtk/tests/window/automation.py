import json
import os

from harness.checks import check

from window.driven import driver
from window.pages import write_pages


def case_automation(s):
    """--automation lets WebKit's WebDriver drive the window (off by default)."""
    assets = os.path.join(s.tmp, "assets")
    write_pages(assets, {"index.html": "<!doctype html><title>t</title><h1 id='h'>automation</h1>"})
    session = driver(s, ["--asset-dir", assets])
    check(session.url() == "korvane://app/", "automation session is not on the start page")
    seen = session.script("return [document.getElementById('h').textContent, typeof window.go]")
    check(seen == ["automation", "object"], "script through WebDriver: " + json.dumps(seen))
    session.close()


CASES = {"automation": case_automation}
