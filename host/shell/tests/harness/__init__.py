"""What the window tests of both shells share: a private X display, X tools bound to it, programs
with their logs, bounded waits and checks, the browser drivers, and the case runner. The GTK tests
(host/shell/gtk/tests) and the Wine tests (host/shell/win/tests) put host/shell/tests on their path
and import the modules they need, e.g. `from harness.checks import check`."""
