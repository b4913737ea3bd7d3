#!/usr/bin/env bash
# Print service benchmark: one 1,000-label job of the detailed layout (tag2), as the print page
# posts it, printed by label-print-service on a raw TCP printer stand-in that reads everything and
# answers as a ZPL printer (tag results, host status), beside the simulator's figure for the same
# job. Prints labels per second from the post to the last byte written (the answer comes once
# the printer has answered its status query after the last label), ZPL bytes per label and peak
# resident memory. Free ports and a temporary folder; needs build/bin/label-print-service and
# build/bin/label-printer-sim.
#   bench/print-service.sh [LABELS]
set -euo pipefail
cd "$(dirname "$0")/.."
labels="${1:-1000}"
for program in build/bin/label-print-service build/bin/label-printer-sim; do
  [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done

python3 - "$labels" <<'PY'
import json, os, re, socket, subprocess, sys, tempfile, threading, time, urllib.request
sys.path.insert(0, "bench")
from label_job import detailed_job, serve_logo

count = int(sys.argv[1])

logo_url = serve_logo("web/public/img")

# A printer on raw TCP: reads all, answers "_+,0_" per label format with a tag write and the
# host status for ~HS; counts the bytes and notes when the last one came.
stats = {"bytes": 0, "last": 0.0}
printer = socket.socket()
printer.bind(("127.0.0.1", 0))
printer.listen()
STATUS = b"\x02030,0,0,0420,000,0,0,0,000,0,0,0\x03\r\n\x02001,0,0,0,1,2,6,0,00000000,1,000\x03\r\n\x021234,0\x03\r\n"

def serve_printer():
    while True:
        conn, _ = printer.accept()
        tail = b""
        while True:
            data = conn.recv(1 << 16)
            if not data:
                break
            stats["bytes"] += len(data)
            stats["last"] = time.monotonic()
            text = tail + data
            answers = b"_+,0_" * text.count(b"^RFW")
            if b"~HS" in text:
                answers += STATUS
            if answers:
                conn.sendall(answers)
            tail = text[-8:]
        conn.close()

threading.Thread(target=serve_printer, daemon=True).start()

body = detailed_job(count, logo_url)

def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0

def run(args):
    proc = subprocess.Popen(args + ["--port", "0"], stderr=subprocess.PIPE, text=True)
    port = None
    while port is None:
        line = proc.stderr.readline()
        if not line:
            raise SystemExit("did not start: " + " ".join(args))
        found = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
        if found:
            port = int(found.group(1))
    threading.Thread(target=lambda: proc.stderr.read(), daemon=True).start()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/postek/print", data=body, method="POST",
                                     headers={"Content-Type": "application/json;charset=utf-8"})
    started = time.monotonic()
    with urllib.request.urlopen(request, timeout=600) as res:
        answer = json.loads(res.read())
    answered = time.monotonic()
    peak = peak_kib(proc.pid)
    proc.terminate()
    proc.wait()
    return answer, started, answered, peak

out = tempfile.mkdtemp(prefix="print-service-bench-")
sim_answer, sim_start, sim_end, sim_peak = run(["build/bin/label-printer-sim", "--out", out])
svc_answer, svc_start, svc_end, svc_peak = run(["build/bin/label-print-service", "--printer",
                                                 f"tcp://127.0.0.1:{printer.getsockname()[1]}"])
subprocess.run(["rm", "-rf", out])
assert svc_answer["labelsPrinted"] == count and svc_answer["tagsWritten"] == count, svc_answer
assert sim_answer["labelsPrinted"] == count, sim_answer
last_byte = stats["last"] - svc_start
print(f"{count} labels, request body {len(body) / 1e6:.1f} MB")
print(f"label-print-service: {count / last_byte:.0f} labels/s to the last byte written ({last_byte:.2f} s), "
      f"answer after {svc_end - svc_start:.2f} s; {stats['bytes'] / count:.0f} ZPL bytes per label; peak {svc_peak / 1024:.0f} MiB")
print(f"label-printer-sim:   {count / (sim_end - sim_start):.0f} labels/s ({sim_end - sim_start:.2f} s); peak {sim_peak / 1024:.0f} MiB")
PY
