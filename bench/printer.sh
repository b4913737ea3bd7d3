#!/usr/bin/env bash
# Label printer simulator benchmark: one 1,000-label job of the detailed layout (tag2), posted
# as the print page posts it. Prints labels rendered per second and the simulator's resident
# memory as the job goes on. Uses free ports and a temporary folder; needs a built
# build/bin/label-printer-sim.
#   bench/printer.sh [LABELS]
set -euo pipefail
cd "$(dirname "$0")/.."
labels="${1:-1000}"
sim=build/bin/label-printer-sim
[ -x "$sim" ] || { echo "build first: $sim is missing" >&2; exit 1; }

python3 - "$sim" "$labels" <<'PY'
import json, os, socket, subprocess, sys, tempfile, threading, time, urllib.request
sys.path.insert(0, "bench")
from label_job import detailed_job, follow_job, serve_logo

sim, count = sys.argv[1], int(sys.argv[2])

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

out = tempfile.mkdtemp(prefix="printer-bench-")
img_dir = "web/public/img" if os.path.exists("web/public/img/rfid.png") else "web/dist/img"

logo_url = serve_logo(img_dir)

body = detailed_job(count, logo_url)

port = free_port()
proc = subprocess.Popen([sim, "--port", str(port), "--out", out], stderr=subprocess.DEVNULL)
try:
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    rss_idle = rss_kib(proc.pid)
    samples, done = [], threading.Event()
    log = os.path.join(out, "jobs.jsonl")

    def sample():
        while not done.is_set():
            try:
                with open(log, "rb") as f:
                    printed = sum(1 for _ in f)
            except OSError:
                printed = 0
            samples.append((printed, rss_kib(proc.pid)))
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/postek/print", data=body,
                                     headers={"Content-Type": "application/json;charset=utf-8"})
    start = time.monotonic()
    with urllib.request.urlopen(request, timeout=600) as response:
        answer = json.load(response)
    record = follow_job(port, answer)
    elapsed = time.monotonic() - start
    done.set()
    sampler.join()

    printed = record["counts"]["printed"]
    print(f"job: {printed} labels of tag2 ({len(body) / 1e6:.1f} MB body), {record['counts']['tagsVoid']} VOID, "
          f"state {record['state']}")
    print(f"time: {elapsed:.2f} s  ->  {printed / elapsed:.0f} labels/s")
    print(f"resident memory: idle {rss_idle / 1024:.1f} MiB, peak {max(r for _, r in samples) / 1024:.1f} MiB")
    marks = [count // 10, count // 4, count // 2, 3 * count // 4, count]
    line = []
    for mark in marks:
        at = next((r for p, r in samples if p >= mark), samples[-1][1])
        line.append(f"{mark}: {at / 1024:.1f}")
    print("resident memory (MiB) after N labels:  " + ",  ".join(line))
    size = sum(os.path.getsize(os.path.join(out, n)) for n in os.listdir(out) if n.endswith(".png"))
    print(f"pictures: {size / printed / 1024:.1f} KiB per label in {out}")
finally:
    proc.terminate()
    proc.wait(timeout=10)
    if os.environ.get("KEEP_LABELS") != "1":
        import shutil
        shutil.rmtree(out, ignore_errors=True)
PY
