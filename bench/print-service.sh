#!/usr/bin/env bash
# Print service benchmark: one 1,000-label job of the detailed layout (tag2), as the print page
# posts it, printed by label-print-service on a raw TCP printer stand-in that reads everything and
# answers as a ZPL printer (tag results, host status), beside the simulator's figure for the same
# job. The job is answered at once and followed through its record until done. Prints labels per
# second from the post to the record's end, ZPL bytes per label, peak resident memory, and what
# the job records cost: the database's bytes per label and the time of its two transactions per
# label (sent, printed) measured alone on the same disk. Free ports and a temporary folder; needs
# build/bin/label-print-service and build/bin/label-printer-sim.
#   bench/print-service.sh [LABELS]
set -euo pipefail
cd "$(dirname "$0")/.."
labels="${1:-1000}"
for program in build/bin/label-print-service build/bin/label-printer-sim; do
  [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done

python3 - "$labels" <<'PY'
import json, os, re, socket, sqlite3, subprocess, sys, tempfile, threading, time, urllib.request
sys.path.insert(0, "bench")
from label_job import detailed_job, follow_job, serve_logo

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

state = tempfile.mkdtemp(prefix="print-service-bench-state-")

def run(args):
    env = dict(os.environ, XDG_STATE_HOME=state)
    proc = subprocess.Popen(args + ["--port", "0"], stderr=subprocess.PIPE, text=True, env=env)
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
    accepted = time.monotonic()
    record = follow_job(port, answer)
    finished = time.monotonic()
    peak = peak_kib(proc.pid)
    proc.terminate()
    proc.wait()
    return record, started, accepted, finished, peak

def db_bytes(path):
    return sum(os.path.getsize(path + suffix) for suffix in ("", "-wal") if os.path.exists(path + suffix))

def transaction_ms(folder, labels):
    """Two one-row transactions a label, as the service makes them (WAL, synchronous=NORMAL)."""
    db = sqlite3.connect(os.path.join(folder, "cost.db"), isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=NORMAL")
    db.execute("CREATE TABLE labels (job INTEGER, idx INTEGER, epc TEXT, state TEXT, tag TEXT, void_tries INTEGER, "
               "reason TEXT, at TEXT, PRIMARY KEY (job, idx)) WITHOUT ROWID")
    db.execute("CREATE TABLE jobs (id INTEGER PRIMARY KEY, version INTEGER, updated TEXT)")
    db.execute("INSERT INTO jobs VALUES (1, 1, '')")
    start = time.monotonic()
    for i in range(labels):
        for label_state in ("sent", "printed"):
            db.execute("BEGIN IMMEDIATE")
            db.execute("INSERT OR REPLACE INTO labels VALUES (1, ?, 'E2801160600002084A5C1234', ?, NULL, 0, NULL, "
                       "'2026-12-18T00:00:00.000Z')", (i, label_state))
            db.execute("UPDATE jobs SET version = version + 1, updated = '2026-12-18T00:00:00.000Z' WHERE id = 1")
            db.execute("COMMIT")
    return (time.monotonic() - start) * 1000 / labels

out = tempfile.mkdtemp(prefix="print-service-bench-")
sim_record, sim_start, _, sim_end, sim_peak = run(["build/bin/label-printer-sim", "--out", out])
svc_record, svc_start, svc_accepted, svc_end, svc_peak = run(["build/bin/label-print-service", "--printer",
                                                                f"tcp://127.0.0.1:{printer.getsockname()[1]}"])
assert svc_record["state"] == "done" and svc_record["counts"]["tagsWritten"] == count, svc_record["counts"]
assert sim_record["counts"]["printed"] == count, sim_record["counts"]
db_size = db_bytes(os.path.join(state, "korvane", "label-print-service.db"))
per_label_ms = transaction_ms(state, count)
subprocess.run(["rm", "-rf", out, state])
last_byte = stats["last"] - svc_start
took = svc_end - svc_start
print(f"{count} labels, request body {len(body) / 1e6:.1f} MB")
print(f"label-print-service: accepted in {(svc_accepted - svc_start) * 1000:.0f} ms; {count / took:.0f} labels/s "
      f"to the record's end ({took:.2f} s; last byte written at {last_byte:.2f} s); "
      f"{stats['bytes'] / count:.0f} ZPL bytes per label; peak {svc_peak / 1024:.0f} MiB")
print(f"job records: database {db_size / 1024:.0f} KiB ({db_size / count:.0f} bytes per label, "
      f"{db_size * 10000 / count / 1e6:.1f} MB per 10,000 labels); two transactions a label take "
      f"{per_label_ms:.2f} ms alone ({per_label_ms * count / 1000 / took * 100:.1f}% of the job's time)")
print(f"label-printer-sim:   {count / (sim_end - sim_start):.0f} labels/s ({sim_end - sim_start:.2f} s); "
      f"peak {sim_peak / 1024:.0f} MiB")
PY
