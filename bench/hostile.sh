#!/usr/bin/env bash
# Memory under hostile clients: the real program (--no-window, port 1314) is sent requests by
# clients that never read the answer or send bodies it does not take, and its peak resident
# memory is printed beside the number of such connections. The goal is a flat line: about the
# same with 100 clients as with none.
#   bench/hostile.sh            (takes /tmp/korvane-ports.lock while port 1314 is in use)
# Kinds of hostile connection:
#   two-range  GET of two 5 MB ranges of the 17 MB font, never read (receive window 4 KB)
#   disk-range the same for a 20 MB file in the folder "file"
#   body       POST announcing a 16 MB body and sending what the socket takes of it
# Clients come from several loopback addresses (127.0.0.2 …) so that the per-client cap on
# connections does not hide the memory each one costs.
# Then the printer simulator (free port, temporary folder) gets three small hostile jobs: 20
# Base64 PNGs that each declare 4000 × 4000 pixels, PTK_PrintLabel 65535,65535, and 10 picture
# addresses that never answer; for each, its peak memory, the files written and the time taken.
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/bin/korvane-print
[ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
sim=build/bin/label-printer-sim
[ -x "$sim" ] || { echo "build first: $sim is missing" >&2; exit 1; }
exec flock /tmp/korvane-ports.lock python3 - "$(realpath "$program")" "$(realpath "$sim")" <<'PY'
import base64, json, os, socket, struct, subprocess, sys, tempfile, time, urllib.request, zlib

program, sim = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="hostile-bench-")
os.makedirs(os.path.join(work, "file"))
with open(os.path.join(work, "file", "big.bin"), "wb") as f:
    f.write(os.urandom(20 * 1024 * 1024))
proc = subprocess.Popen([program, "--no-window"], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def status(field):
    with open(f"/proc/{proc.pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) // 1024
    return 0

def connect(index):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind((f"127.0.0.{2 + index // 50}", 0))
    s.connect(("127.0.0.1", 1314))
    return s

def answer_time():
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", 1314), timeout=10) as s:
        s.sendall(b"GET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return (time.monotonic() - started) * 1000, data.startswith(b"HTTP/1.1 200")

FONT = "/assets/fonts/SourceHanSansSC-Medium-2.otf"
kinds = {
    "two-range": lambda: (f"GET {FONT} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Range: bytes=0-4999999,10000000-14999999\r\n\r\n").encode(),
    "disk-range": lambda: (b"GET /file/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           b"Range: bytes=0-4999999,10000000-14999999\r\n\r\n"),
    "body": lambda: b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n",
}
body = b"x" * (4 * 1024 * 1024)

try:
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", 1314), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    print(f"{'kind':<11} {'connections':>11} {'peak RSS MB':>12} {'RSS MB':>7} {'real request ms':>16}")
    print(f"{'(idle)':<11} {0:>11} {status('VmHWM'):>12} {status('VmRSS'):>7} {answer_time()[0]:>16.1f}")
    for kind, request in kinds.items():
        for count in (25, 50, 100):
            held = []
            for i in range(count):
                s = connect(i)
                s.sendall(request())
                if kind == "body":
                    s.setblocking(False)
                    try:
                        s.send(body)  # as much as the socket takes; the server refuses the rest
                    except OSError:
                        pass
                held.append(s)
            time.sleep(1.5)
            ms, ok = answer_time()
            print(f"{kind:<11} {count:>11} {status('VmHWM'):>12} {status('VmRSS'):>7} {ms:>16.1f}{'' if ok else ' (no answer)'}")
            for s in held:
                s.close()
            time.sleep(0.5)
    # One request naming 6,000 ranges (as many as a 64 KB header holds): the answer is the file.
    with socket.create_connection(("127.0.0.1", 1314), timeout=10) as s:
        spec = ",".join(f"{i}-{i}" for i in range(6000))
        s.sendall(f"GET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nRange: bytes={spec}\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    print(f"6,000 ranges of /img/rfid.png: request {len(spec) // 1024} KB, answer {len(data)} bytes, "
          f"{data.split(b' ')[1].decode()}")
finally:
    proc.terminate()
    proc.wait()
    subprocess.run(["rm", "-rf", work])

def png(width, height):
    # A grey picture, tiny once compressed, that decodes to width x height pixels.
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = zlib.compress(b"".join(b"\0" + b"\x80" * width for _ in range(height)), 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", rows) + chunk(b"IEND", b""))

with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
silent = socket.socket()  # accepts picture fetches and never answers
silent.bind(("127.0.0.1", 0))
silent.listen(64)
out = tempfile.mkdtemp(prefix="hostile-sim-")
simproc = subprocess.Popen([sim, "--port", str(port), "--out", out], stderr=subprocess.DEVNULL)
head = [{"PTK_OpenUSBPort": 255}, {"PTK_SetLabelHeight": "420,60,0,false"}, {"PTK_SetLabelWidth": 780}]
pictures = [base64.b64encode(png(4000, 4000 - i)).decode() for i in range(20)]  # all different
jobs = {
    "20 pictures of 4000 x 4000": head + [{"PTK_AnyGraphicsPrint_Base64": "0,0,p,0,0,0,0," + p} for p in pictures] +
                                  [{"PTK_PrintLabel": "1,1"}],
    "PTK_PrintLabel 65535,65535": head + [{"PTK_PrintLabel": "65535,65535"}],
    "10 silent picture addresses": head + [{"PTK_AnyGraphicsPrint": f"0,0,p,http://127.0.0.1:{silent.getsockname()[1]}/{i}.png,0,0,0,0"}
                                           for i in range(10)] + [{"PTK_PrintLabel": "1,1"}],
}
try:
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.1)
    print(f"\n{'simulator job':<28} {'body KB':>8} {'seconds':>8} {'peak RSS MB':>12} {'files':>6} {'MB written':>11}  report")
    for name, commands in jobs.items():
        body = json.dumps({"reqParam": "1", "printparams": json.dumps(commands, separators=(",", ":"))})
        before = {f for f in os.listdir(out)}
        started = time.monotonic()
        request = urllib.request.Request(f"http://127.0.0.1:{port}/postek/print", body.encode(),
                                         {"Content-Type": "application/json;charset=utf-8"})
        answer = json.loads(urllib.request.urlopen(request, timeout=120).read())
        took = time.monotonic() - started
        new = [f for f in os.listdir(out) if f not in before and f.endswith(".png")]
        written = sum(os.path.getsize(os.path.join(out, f)) for f in new) / 2**20
        with open(f"/proc/{simproc.pid}/status") as f:
            peak = next(int(l.split()[1]) // 1024 for l in f if l.startswith("VmHWM:"))
        first = answer["errors"][0]["message"] if answer["errors"] else "no error"
        print(f"{name:<28} {len(body) // 1024:>8} {took:>8.2f} {peak:>12} {len(new):>6} {written:>11.1f}  "
              f"{answer['labelsPrinted']} printed, {answer['labelsNotPrinted']} not; {first[:90]}")
finally:
    simproc.terminate()
    simproc.wait()
    silent.close()
    subprocess.run(["rm", "-rf", out])
PY
