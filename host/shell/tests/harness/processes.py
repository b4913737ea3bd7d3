"""Programs a case starts, each with its output in a log file of its own, stopped together when
the case ends; their logs are what a failed case prints."""

import os
import signal
import subprocess

from harness.checks import Failure


class Programs:
    def __init__(self, folder):
        self.folder = folder
        self.started = []

    def start(self, command, name, **popen):
        """Starts `command` with stdout and stderr into folder/name.log; `popen` as for Popen."""
        path = os.path.join(self.folder, name + ".log")
        with open(path, "wb") as log:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, **popen)
        process.log_path = path
        process.name = name
        self.started.append(process)
        return process

    def running(self):
        return [p for p in self.started if p.poll() is None]

    @staticmethod
    def log(process):
        with open(process.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def logs(self):
        """(name, text) of every program's log, for a failed case's report."""
        return [(p.name, self.log(p)) for p in self.started]

    @staticmethod
    def wait_exit(process, timeout=60.0):
        """The process's exit status; a case fails when it does not end in time."""
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end ({process.name})")

    @staticmethod
    def stop(process, timeout=10.0):
        """SIGTERM, then SIGKILL when it has not ended within `timeout`."""
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def kill_all(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
                process.wait()
