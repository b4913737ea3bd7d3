"""The case runner of every window test: parses the command line, runs the named cases, each in a
session of its own, prints the session's logs when a case fails, and ends with 0 (passed), 1
(failed) or 77 (skipped: every case named was skipped)."""

import argparse
import shutil
import sys
import traceback

from harness.checks import Failure, Skip

PASSED, FAILED, SKIPPED = 0, 1, 77


def run_case(name, case, open_session):
    """Runs one case; its session's `logs()` are printed when it fails and `close()` ends it."""
    session = None
    try:
        session = open_session()
        case(session)
        print(f"ok {name}")
        return PASSED
    except Skip as skip:
        print(f"skipped {name}: {skip}")
        return SKIPPED
    except Exception as error:  # any error of a case is its failure, reported with the logs
        print(f"FAILED {name}: {error}")
        if not isinstance(error, Failure):
            traceback.print_exc()
        for log_name, text in session.logs() if session else []:
            print(f"--- {log_name} (last lines):\n{text[-6000:]}")
        return FAILED
    finally:
        if session:
            session.close()


def main(cases, open_session, add_arguments=None, tools=(), several=False):
    """`open_session(args)` makes a case's session; `add_arguments(parser)` adds the options it
    reads; a missing one of `tools` skips every case. With `several`, any number of case names
    (none: all) is taken; else exactly one."""
    parser = argparse.ArgumentParser()
    if add_arguments:
        add_arguments(parser)
    if several:
        parser.add_argument("cases", nargs="*", metavar="CASE", help="one of: " + ", ".join(sorted(cases)))
    else:
        parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args()
    names = (args.cases or list(cases)) if several else [args.case]
    unknown = [name for name in names if name not in cases]
    if unknown:
        parser.error("no such case: " + ", ".join(unknown))
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return SKIPPED
    results = [run_case(name, cases[name], lambda: open_session(args)) for name in names]
    if FAILED in results:
        return FAILED
    return SKIPPED if all(r == SKIPPED for r in results) else PASSED


def run(*arguments, **options):
    sys.exit(main(*arguments, **options))
