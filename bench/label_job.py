"""The benchmarks' common job: the detailed layout (tag2) as the print page posts it, one label
per row, with the RFID logo fetched from a small local picture server."""
import json
import threading
from functools import partial
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer


class _Quiet(SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve_logo(img_dir):
    """Serves img_dir on a free loopback port; the logo's address."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), partial(_Quiet, directory=img_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/rfid.png"


def detailed_job(count, logo_url):
    """The request body of a `count`-label job."""
    cmds = [
        {"PTK_OpenUSBPort": 255},
        {"PTK_ClearBuffer": ""},
        {"PTK_SetDarkness": 10},
        {"PTK_SetPrintSpeed": 4},
        {"PTK_SetDirection": "B"},
    ]
    titles = ["资产编号：", "资产名称：", "规格型号：", "归属科室：", "启用日期："]
    for i in range(count):
        rfid = "B0000094540000136%07X" % i
        values = ["SE-M2120340%04d" % i, "医用输液泵", "SK-600II", "重症医学科", "2021-06-%02d" % (i % 28 + 1)]
        cmds += [
            {"PTK_SetLabelHeight": "420,60,0,false"},
            {"PTK_SetLabelWidth": 780},
            {"PTK_DrawText_TrueType": "320,40,52,0,微软雅黑,1,800,0,0,0,岚朔科技集团第一人民医院"},
            {"PTK_DrawBar2D_QR": "40,120,0,0,0,7,0,1,8,https://asset.korvane.cn/sn/" + rfid},
            {"PTK_AnyGraphicsPrint": "200,40,picture," + logo_url + ",0,100,60,0"},
        ]
        for line, (title, value) in enumerate(zip(titles, values)):
            cmds.append(
                {"PTK_DrawText_TrueType": "320,%d,36,0,微软雅黑,1,800,0,0,0,%s%s" % (120 + 52 * line, title, value)}
            )
        cmds += [{"PTK_RWRFIDLabel": "1,0,0,4,1," + rfid}, {"PTK_PrintLabel": "1,1"}]
    cmds.append({"PTK_CloseUSBPort": ""})
    return json.dumps(
        {"reqParam": "1", "printparams": json.dumps(cmds, ensure_ascii=False, separators=(",", ":"))},
        ensure_ascii=False,
        separators=(",", ":"),
    ).encode()


def follow_job(port, answer, timeout=600):
    """The job's record once it is finished, followed with the service's long-poll."""
    import json as _json
    import time as _time
    import urllib.request as _request

    deadline = _time.monotonic() + timeout
    record = None
    while _time.monotonic() < deadline:
        since = f"?since={record['version']}&wait=5000" if record else ""
        with _request.urlopen(f"http://127.0.0.1:{port}{answer['jobUrl']}{since}", timeout=30) as res:
            record = _json.load(res)
        if record["state"] not in ("waiting", "printing"):
            return record
    raise SystemExit(f"job {answer['job']} not finished in {timeout} s")
