"""A Chrome DevTools protocol client (python3-websocket): the Windows edition's page is driven in
the headless Chromium behind the WebView2 stand-in."""

import json
import time

import websocket

from harness.checks import Failure, wait_for


class DevToolsPage:
    """One DevTools target (a page, or the browser itself)."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id = 0

    def call(self, method, params=None, timeout=30):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise Failure(f"{method}: {message['error']}")
                return message.get("result", {})
        raise Failure(f"{method}: no answer")

    def send(self, method, params=None):
        """A command whose answer may never come (it crashes what answers)."""
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))

    def evaluate(self, expression, await_promise=True):
        result = self.call(
            "Runtime.evaluate", {"expression": expression, "awaitPromise": await_promise, "returnByValue": True}
        )
        if "exceptionDetails" in result:
            raise Failure(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait(self, what, expression, timeout=30.0):
        return wait_for(what, lambda: self.evaluate(expression), timeout)

    def close(self):
        self.ws.close()
