"""A W3C WebDriver client over urllib: the GTK window is driven through WebKit's WebDriver
service (WebKitWebDriver), which starts the program itself with --automation."""

import json
import urllib.error
import urllib.request

from harness.checks import wait_for
from harness.net import free_port, http_status


# The W3C key under which an element is passed to and from page script.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    pass


class WebDriver:
    """The WebDriver service on a free port, started among `programs`, with one session on
    `binary args...`."""

    def __init__(self, programs, env, cwd, binary, args):
        port = free_port()
        # The program inherits the service's working directory.
        programs.start(["WebKitWebDriver", f"--port={port}"], "driver", env=env, cwd=cwd)
        self.base = f"http://127.0.0.1:{port}"
        wait_for("the WebDriver service", lambda: http_status(self.base + "/status") == 200, 20)
        session = self.call(
            "POST",
            "/session",
            {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}},
        )
        self.sid = session["sessionId"]

    def call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(
            self.base + path, data=data, method=method, headers={"Content-Type": "application/json"}
        )
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.load(response)["value"]
        except urllib.error.HTTPError as refused:
            # The service says why in the body ("element click intercepted", ...).
            raise WebDriverError(f"{method} {path}: {refused.code} {refused.read().decode(errors='replace')}") from None

    def session_call(self, method, path, body=None):
        return self.call(method, f"/session/{self.sid}{path}", body)

    def script(self, source, *elements):
        """Runs `source` in the page; `elements` (found ids) are its arguments."""
        args = [{ELEMENT: element} for element in elements]
        return self.session_call("POST", "/execute/sync", {"script": source, "args": args})

    def find(self, using, value):
        found = self.session_call("POST", "/element", {"using": using, "value": value})
        return next(iter(found.values()))

    def element(self, css):
        return self.find("css selector", css)

    def click(self, css):
        self.click_element(self.element(css))

    def click_element(self, element):
        """A real click lands on whatever is on top at the element's centre, so it waits until that
        is the element itself (a progress mask leaves the page a moment after its work ended)."""
        wait_for(
            "the element uncovered",
            lambda: self.script(
                "const e = arguments[0]; e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                " return e.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2))",
                element,
            ),
            20,
        )
        self.session_call("POST", f"/element/{element}/click", {})

    def url(self):
        return self.session_call("GET", "/url")

    def close(self):
        try:
            self.call("DELETE", f"/session/{self.sid}", timeout=20)
        except Exception:
            pass
