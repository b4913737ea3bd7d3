"""The report collector: pages under test report what they saw to a small HTTP server on a free
loopback port."""

import http.server
import json
import threading
import time

from harness.checks import wait_for


class Collector:
    """POST /report/<name> stores a JSON body; GET /slow answers a picture after a delay."""

    def __init__(self, slow_seconds=1.5):
        self.reports = {}
        self.counts = {}
        self.slow_answered_at = None
        self.lock = threading.Lock()
        collector = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def end_headers(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                super().end_headers()

            def do_OPTIONS(self):
                self.send_response(204)
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                name = self.path.rsplit("/", 1)[-1]
                with collector.lock:
                    collector.reports[name] = json.loads(body or b"null")
                    collector.counts[name] = collector.counts.get(name, 0) + 1
                self.send_response(204)
                self.end_headers()

            def do_GET(self):
                if self.path.startswith("/slow"):
                    time.sleep(slow_seconds)
                    with collector.lock:
                        collector.slow_answered_at = time.monotonic()
                # A 1x1 GIF.
                gif = bytes.fromhex(
                    "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b"
                )
                self.send_response(200)
                self.send_header("Content-Type", "image/gif")
                self.send_header("Content-Length", str(len(gif)))
                self.end_headers()
                self.wfile.write(gif)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def report(self, name, timeout=20.0):
        def get():
            with self.lock:
                return self.reports.get(name)

        return wait_for("report " + name, get, timeout)

    def close(self):
        self.server.shutdown()
