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
# Then: three connections sending a chunk extension or a trailer that never ends its line (bytes
# taken before the program closes them); a folder of 100,000 names asked for by 200 clients that
# never read; 128 idle connections from 127.0.0.1 and whether a request from there is answered.
# Then the printer simulator (free port, temporary folder) gets small hostile jobs: 20 Base64 PNGs
# that each declare 4000 × 4000 pixels, PTK_PrintLabel 65535,65535, 10 picture addresses that
# never answer, 100 labels of 4000 × 4000 dots, 1,000 QR codes of version 40 on one label and
# 14 MB of nested lists; for each, its peak memory, the files written and the time taken; and a
# preflight after 64 idle connections. Then the rounds against serving itself, on the ZPL print
# service (free port; its printer a listener that never answers, so the first job stays printing)
# and the program on 1314: 200 long-polls from four addresses and a new job from 127.0.0.1
# beside them; 200 connections from 127.0.0.1 trickling a header on each port and a real request
# from 127.0.0.1 beside them; foreign Host names on the service (421, nothing of the records).
# Each round prints its figures and ends the script with status 1 when a request is not answered
# at all (the times are figures, not checks). Last, the page's reader (bench/hostile-import.mjs): a
# shared-strings bomb, a sheet 16,384 columns wide and a CSV of 4 million cells.
set -euo pipefail
cd "$(dirname "$0")/.."
program=build/bin/korvane-print
[ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
sim=build/bin/label-printer-sim
[ -x "$sim" ] || { echo "build first: $sim is missing" >&2; exit 1; }
service=build/bin/label-print-service
[ -x "$service" ] || { echo "build first: $service is missing" >&2; exit 1; }
flock /tmp/korvane-ports.lock python3 - "$(realpath "$program")" "$(realpath "$sim")" "$(realpath "$service")" <<'PY'
import base64, json, os, socket, struct, subprocess, sys, tempfile, time, urllib.error, urllib.request, zlib

program, sim, service = sys.argv[1], sys.argv[2], sys.argv[3]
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

def answer_time(timeout=30):
    started = time.monotonic()
    data = b""
    try:
        with socket.create_connection(("127.0.0.1", 1314), timeout=timeout) as s:
            s.sendall(b"GET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            while chunk := s.recv(65536):
                data += chunk
    except OSError:
        pass  # no answer within the time-out (or the connection refused): reported as such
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

    # Three connections that send a chunk extension (or a trailer) that never ends its line.
    for shape, opening in (("endless chunk line", b"1;"), ("endless trailer", b"0\r\nX: ")):
        held, taken = [], 0
        for i in range(3):
            s = connect(i)
            s.sendall(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + opening)
            s.setblocking(False)
            held.append(s)
        end = time.monotonic() + 3
        while time.monotonic() < end and held:
            for s in list(held):
                try:
                    taken += s.send(b"a" * 65536)
                except BlockingIOError:
                    pass
                except OSError:
                    held.remove(s)  # refused and closed
        ms, ok = answer_time()
        print(f"{shape}: 3 connections for 3 s, {taken // 1024} KB sent (read and dropped), "
              f"{3 - len(held)} closed by the program, "
              f"peak RSS {status('VmHWM')} MB, real request {ms:.1f} ms{'' if ok else ' (no answer)'}")
        for s in held:
            s.close()

    # A folder of 100,000 names, asked for by 200 clients that never read the answer.
    huge = os.path.join(work, "file", "huge")
    os.makedirs(huge)
    for i in range(100000):
        open(os.path.join(huge, f"label-{i:06d}.png"), "w").close()
    held = []
    for i in range(200):
        s = connect(i)
        s.sendall(b"GET /file/huge/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        held.append(s)
    time.sleep(3)
    ms, ok = answer_time()
    with socket.create_connection(("127.0.0.1", 1314), timeout=30) as s:
        s.sendall(b"GET /file/huge/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        page = b""
        while chunk := s.recv(65536):
            page += chunk
    print(f"100,000-entry folder, 200 clients not reading: answer {len(page) // 1024} KB, peak RSS "
          f"{status('VmHWM')} MB, real request {ms:.1f} ms{'' if ok else ' (no answer)'}")
    for s in held:
        s.close()
    time.sleep(1)
    print(f"  after they closed: RSS {status('VmRSS')} MB")

    # Loopback pressure: 128 idle connections from 127.0.0.1, then the program's own kind of request.
    idle = [socket.create_connection(("127.0.0.1", 1314)) for _ in range(128)]
    time.sleep(0.5)
    ms, ok = answer_time()
    print(f"128 idle connections from 127.0.0.1: a request from 127.0.0.1 {'answered' if ok else 'NOT answered'} "
          f"in {ms:.1f} ms")
    for s in idle:
        s.close()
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
    "100 labels of 4000 x 4000": [{"PTK_OpenUSBPort": 255}, {"PTK_SetLabelHeight": "4000,0,0,false"},
                                  {"PTK_SetLabelWidth": 4000}] +
                                 [c for i in range(100) for c in ({"PTK_DrawText_TrueType": f"0,0,40,0,a,1,400,0,0,0,{i}"},
                                                                  {"PTK_PrintLabel": "1,1"})],
    "1,000 QR codes of version 40": head + [{"PTK_DrawBar2D_QR": f"0,0,0,40,0,1,0,1,8,{i}"} for i in range(1000)] +
                                    [{"PTK_PrintLabel": "1,1"}],
}
# Bodies the simulator refuses before parsing: 14 MB of nesting.
refused = {"14 MB of nested lists": "[" * (14 << 20)}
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
    for name, body in refused.items():
        started = time.monotonic()
        request = urllib.request.Request(f"http://127.0.0.1:{port}/postek/print", body.encode(),
                                         {"Content-Type": "application/json;charset=utf-8"})
        try:
            urllib.request.urlopen(request, timeout=120)
            outcome = "taken"
        except urllib.error.HTTPError as e:
            outcome = f"{e.code} {json.loads(e.read())['error'][:60]}"
        with open(f"/proc/{simproc.pid}/status") as f:
            peak = next(int(l.split()[1]) // 1024 for l in f if l.startswith("VmHWM:"))
        print(f"{name:<28} {len(body) // 1024:>8} {time.monotonic() - started:>8.2f} {peak:>12}  {outcome}")
    # 64 idle connections (the simulator's cap), then a page's preflight.
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(64)]
    time.sleep(0.5)
    started = time.monotonic()
    request = urllib.request.Request(f"http://127.0.0.1:{port}/postek/print", method="OPTIONS", headers={
        "Origin": "http://127.0.0.1:1314", "Access-Control-Request-Method": "POST"})
    try:
        code = urllib.request.urlopen(request, timeout=10).status
    except Exception as e:
        code = str(e)
    print(f"64 idle connections, then a preflight: {code} in {(time.monotonic() - started) * 1000:.1f} ms")
    for s in idle:
        s.close()
finally:
    simproc.terminate()
    simproc.wait()
    silent.close()
    subprocess.run(["rm", "-rf", out])

# Serving under hostile load: long-polls, slow senders, foreign Host names.
def exchange(port, request, timeout=10.0, source="127.0.0.1"):
    """One request on a new connection (closed after it): (ms, status, body); status 0 for none."""
    started = time.monotonic()
    data = b""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0)) as s:
            s.sendall(request)
            while chunk := s.recv(65536):
                data += chunk
    except OSError:
        pass
    ms = (time.monotonic() - started) * 1000
    head, _, body = data.partition(b"\r\n\r\n")
    parts = head.split(b" ", 2)
    return ms, int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0, body

failures = []
def check(what, answered):
    if not answered:
        failures.append(what)

state = tempfile.mkdtemp(prefix="hostile-service-")
conf = os.path.join(state, "empty.conf")
open(conf, "w").close()
printer = socket.socket()  # takes the connection, never reads or answers
printer.bind(("127.0.0.1", 0))
printer.listen(8)
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    sport = s.getsockname()[1]
svc = subprocess.Popen([service, "--printer", f"tcp://127.0.0.1:{printer.getsockname()[1]}", "--timeout", "60",
                        "--port", str(sport), "--config", conf], env={**os.environ, "XDG_STATE_HOME": state},
                       stderr=subprocess.DEVNULL)
work2 = tempfile.mkdtemp(prefix="hostile-serving-")
proc2 = subprocess.Popen([program, "--no-window"], cwd=work2, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
held = []
try:
    for port in (sport, 1314):
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
    host = f"127.0.0.1:{sport}".encode()
    commands = [{"PTK_OpenUSBPort": 255}, {"PTK_SetLabelHeight": "420,60,0,false"}, {"PTK_SetLabelWidth": 780},
                {"PTK_RWRFIDLabel": "1,0,0,4,1,E2801160600002084A5C1234"}, {"PTK_PrintLabel": "1,1"}]
    job = json.dumps({"reqParam": "1", "printparams": json.dumps(commands, separators=(",", ":"))}).encode()
    post = (b"POST /postek/print HTTP/1.1\r\nHost: " + host + b"\r\nConnection: close\r\n"
            b"Content-Type: application/json;charset=utf-8\r\nContent-Length: " + str(len(job)).encode() +
            b"\r\n\r\n" + job)
    record = b"GET /postek/jobs/1 HTTP/1.1\r\nHost: " + host + b"\r\nConnection: close\r\n\r\n"
    ms, status, body = exchange(sport, post)
    version = json.loads(exchange(sport, record)[2])["version"]
    print(f"\nprint service, job 1 held by a silent printer: taken {status} in {ms:.1f} ms")

    # 200 long-polls on the held job from four addresses (the service holds 64 connections).
    poll = (f"GET /postek/jobs/1?since={version}&wait=25000 HTTP/1.1\r\nHost: 127.0.0.1:{sport}\r\n\r\n").encode()
    for i in range(200):
        s = socket.socket()
        s.bind((f"127.0.0.{2 + i % 4}", 0))
        try:
            s.connect(("127.0.0.1", sport))
            s.sendall(poll)
        except OSError:
            pass
        held.append(s)
    time.sleep(1)
    ms, status, _ = exchange(sport, post)
    print(f"200 long-polls: a new POST from 127.0.0.1 {status or 'NOT answered'} in {ms:.1f} ms (goal 100 ms)")
    check("POST beside 200 long-polls", status == 200)
    ms, status, _ = exchange(sport, record)
    print(f"200 long-polls: GET /postek/jobs/1 {status or 'NOT answered'} in {ms:.1f} ms (goal 50 ms)")
    check("GET beside 200 long-polls", status == 200)
    early = 0
    for s in held:
        s.setblocking(False)
        try:
            early += s.recv(4096).startswith(b"HTTP/1.1 200")
        except OSError:
            pass
        s.close()
    held.clear()
    time.sleep(0.5)
    ms, status, _ = exchange(sport, record)
    print(f"  {early} of them answered early to make room; after all closed, a GET {status} in {ms:.1f} ms")

    # 200 connections from 127.0.0.1 sending a header byte every 5 s, on each port.
    for port, real in ((1314, b"GET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1:1314\r\nConnection: close\r\n\r\n"),
                       (sport, record)):
        for i in range(200):
            s = socket.socket()
            try:
                s.connect(("127.0.0.1", port))
                s.sendall(b"G")
            except OSError:
                pass
            held.append(s)
        line = b"ET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 64
        started = time.monotonic()
        times = []
        for step in range(1, 3):
            # Each gets its next byte every 5 s; a real request 3 s into each period.
            while time.monotonic() < started + 5 * (step - 1) + 3:
                time.sleep(0.05)
            ms, status, _ = exchange(port, real, timeout=10)
            times.append((ms, status))
            check(f"request beside 200 slow senders on port {port}", status == 200)
            while time.monotonic() < started + 5 * step:
                time.sleep(0.05)
            for s in held:
                try:
                    s.send(line[step - 1:step])
                except OSError:
                    pass
        open_now = 0
        for s in held:
            s.setblocking(False)
            try:
                closed = s.recv(1) == b""
            except BlockingIOError:
                closed = False
            except OSError:
                closed = True
            open_now += not closed
            s.close()
        held.clear()
        figures = ", ".join(f"{status or 'NOT answered'} in {ms:.1f} ms" for ms, status in times)
        print(f"200 slow senders from 127.0.0.1 on port {port}: a real request from 127.0.0.1 {figures} "
              f"(goal 1 s); {open_now} of them still open when the round ended")

    # Foreign Host names: the records and the history.
    for target in (b"/postek/jobs/1", b"/postek/jobs?epc=E2801160600002084A5C1234"):
        for name in (b"evil.example:" + str(sport).encode(), host):
            _, status, body = exchange(sport, b"GET " + target + b" HTTP/1.1\r\nHost: " + name +
                                       b"\r\nConnection: close\r\n\r\n")
            leaked = b"E2801160600002084A5C1234" in body or b'"job"' in body
            print(f"Host {name.decode()}: GET {target.decode()} {status}, {'records in the answer' if leaked else 'no record'}")
            if name != host:
                check(f"foreign Host on {target.decode()}", status == 421 and not leaked)
    _, status, _ = exchange(1314, b"GET / HTTP/1.1\r\nHost: evil.example:1314\r\nConnection: close\r\n\r\n")
    print(f"Host evil.example:1314 on port 1314: {status}")
finally:
    for s in held:
        s.close()
    for p in (svc, proc2):
        p.terminate()
        p.wait()
    printer.close()
    subprocess.run(["rm", "-rf", state, work2])
if failures:
    print("NOT answered: " + "; ".join(failures))
    sys.exit(1)
PY
echo; node bench/hostile-import.mjs
