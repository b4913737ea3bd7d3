import json
import os

from harness.checks import check, wait_for
from harness.net import port_open

from window.driven import (
    TEMPLATE_NAME,
    choose_file,
    click_download,
    driver,
    open_print_page,
    save_dialogs,
    served_template,
)


def case_print(s):
    """The whole road in the real window: landing page, chooser, import of the served template
    workbook, "测试一张", and the label arriving at the printer simulator on port 888."""
    labels = os.path.join(s.tmp, "labels")
    session = driver(s, [])
    s.programs.start([s.args.printer_sim, "--out", labels], "printer-sim")
    wait_for("the printer simulator", lambda: port_open(888), 20)
    open_print_page(session, "tag1")
    workbook = os.path.join(s.tmp, "template.xlsx")
    served = served_template()
    with open(workbook, "wb") as f:
        f.write(served)
    choose_file(session, workbook)
    rfid = "B00000945400001369FFFFFF"
    wait_for(
        "the imported row on the canvas",
        lambda: rfid in session.script("return document.getElementById('tag').innerText"),
        20,
    )
    session.script("[...document.querySelectorAll('button')].find(b => b.innerText.trim() === '测试一张').click()")
    log_path = os.path.join(labels, "jobs.jsonl")
    wait_for("the printed label", lambda: os.path.exists(log_path) and '"type":"label"' in open(log_path).read(), 20)
    printed = [json.loads(line) for line in open(log_path) if '"type":"label"' in line]
    check(len(printed) == 1, f"one label expected, got {len(printed)}")
    check(printed[0]["epc"] == rfid, "EPC written: " + json.dumps(printed[0]))
    check(printed[0]["texts"][0] == "岚朔科技集团", "texts printed: " + json.dumps(printed[0]["texts"]))
    check(printed[0]["qr"][0].endswith("/sn/" + rfid), "QR data: " + json.dumps(printed[0]["qr"]))
    # The simulator keeps job records: the page follows the job to its result, which stays until
    # the operator closes it.
    wait_for(
        "the print's result on the page",
        lambda: "全部 1 张已打印，标签均已写入" in session.script("return document.body.innerText"),
        20,
    )
    session.script(
        "[...document.querySelectorAll('.print-jobs__result .el-dialog__footer button')]"
        ".find(b => b.innerText.trim() === '关闭').click()"
    )
    wait_for(
        "the result closed",
        lambda: session.script(
            "return [...document.querySelectorAll('.print-jobs__result')].every(d => d.style.display === 'none')"
        ),
        10,
    )

    # "下载模板" opens the workbook in a new window; the window saves it where the operator says
    # (the save dialog opens in the working directory with the workbook's own name).
    main = s.main_window()
    click_download(session)
    dialog = wait_for("the save dialog", lambda: (save_dialogs(s, main) or [None])[0])
    s.answer(dialog, "Return")
    saved = os.path.join(s.tmp, TEMPLATE_NAME)
    wait_for("the saved workbook", lambda: os.path.exists(saved) and open(saved, "rb").read() == served, 20)
    session.close()


CASES = {"print": case_print}
