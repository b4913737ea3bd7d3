#!/usr/bin/env python3
"""The operator's road through the Windows host under Wine with the WebView2 stand-in: landing page
→ "进入RFID打印程序" → chooser → print page → the template workbook imported → "测试一张" → the
printer simulator (build/bin/label-printer-sim, the Linux build) on port 888 writes the label."""

import json
import os
import subprocess
import urllib.error
import urllib.parse
import urllib.request

from standin_run import ROOT, check, main, wait_for  # (puts the harness on the path)

from harness.processes import Programs  # noqa: E402

SIMULATOR = os.path.join(ROOT, "build", "bin", "label-printer-sim")
PRINT_URL = "http://127.0.0.1:888/postek/print"


def simulator_answers():
    try:
        urllib.request.urlopen(PRINT_URL, timeout=2)
    except urllib.error.HTTPError as e:
        return e.code == 405
    except (urllib.error.URLError, OSError):
        return False
    return True


def click(page, selector, text=None):
    """Clicks the first element of `selector` (whose trimmed text is `text`, when given) once it is there."""
    find = f"[...document.querySelectorAll({json.dumps(selector)})]" + (
        f".find((e) => e.textContent.trim() === {json.dumps(text)} && !e.disabled)" if text else "[0]"
    )
    page.wait(f"{selector} {text or ''}", f"!!({find})")
    page.evaluate(f"({find}).click()")


def case_test_print(start):
    check(os.path.exists(SIMULATOR), f"no printer simulator at {SIMULATOR} (make build)")
    run = start()
    labels = os.path.join(run.tmp, "labels")
    os.makedirs(labels)
    simulator = subprocess.Popen([SIMULATOR, "--out", labels], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait_for("the printer simulator on port 888", simulator_answers, 15)
        page = run.page()
        click(page, "button, a", "进入RFID打印程序")
        page.wait("the chooser", "location.href.startsWith('http://127.0.0.1:1314/print.html')")
        click(page, '.entry[data-tag="tag1"]')
        page.wait("the print page's canvas", "!!document.querySelector('#tag #name')")
        # The template workbook as the program serves it, chosen in the import control.
        workbook = os.path.join(run.tmp, "打印模板.xlsx")
        url = "http://127.0.0.1:1314/excel/" + urllib.parse.quote("打印模板.xlsx")
        with urllib.request.urlopen(url, timeout=10) as r, open(workbook, "wb") as f:
            f.write(r.read())
        document = page.call("DOM.getDocument")
        node = page.call("DOM.querySelector", {"nodeId": document["root"]["nodeId"], "selector": "input.input-file"})
        page.call("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [workbook]})
        page.wait("the first row", "document.getElementById('text').textContent === 'B00000945400001369FFFFFF'")
        click(page, ".detailed-tag__header button", "测试一张")

        def job():
            path = os.path.join(labels, "jobs.jsonl")
            if not os.path.exists(path):
                return None
            lines = [json.loads(line) for line in open(path, encoding="utf-8") if line.strip()]
            return lines if any(line.get("type") == "job" for line in lines) else None

        lines = wait_for("the simulator's job", job, 30)
        printed = [line for line in lines if line.get("type") == "label"]
        check(len(printed) == 1, f"the simulator printed {len(printed)} labels: {lines}")
        check(printed[0].get("epc") == "B00000945400001369FFFFFF", f"the tag holds {printed[0].get('epc')}")
        check(os.path.exists(os.path.join(labels, printed[0]["file"])), "no label picture")
    finally:
        Programs.stop(simulator)


if __name__ == "__main__":
    main({"test-print": case_test_print})
