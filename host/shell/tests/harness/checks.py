"""Checks, skips and bounded waits: every wait of a window test ends, and a case fails with a
message saying what it was waiting for."""

import time


class Failure(Exception):
    """A case saw something other than it expected."""


class Skip(Exception):
    """A case cannot run on this machine (a tool or a build is missing)."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, predicate, timeout=30.0, interval=0.05):
    """The first true value of `predicate`, asked until `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for " + what)
