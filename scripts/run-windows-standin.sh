#!/usr/bin/env bash
# Runs the Windows edition (build-windows/standin/korvane-print.exe) under Wine against the
# test-only WebView2 stand-in and a headless Chromium, in the working folder WORK (default: a fresh
# temporary folder with an empty "file" folder). Once the landing page is shown it prints
# "devtools-port: N": Chromium's DevTools port, for any DevTools client to drive the page.
# Everything it started stops on SIGINT/SIGTERM or when the program ends; the exit status is the
# program's. It does not take /tmp/korvane-ports.lock: the caller does.
# Usage: run-windows-standin.sh [WORK]
# Environment: DISPLAY (else an Xvfb of its own), WINEPREFIX (default build-windows/wineprefix),
# KORVANE_STANDIN_* (read by the stand-in, see host/shell/win/tests/standin/config.h).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
standin=${KORVANE_STANDIN_DIR:-$root/build-windows/standin}
if [ ! -f "$standin/korvane-print.exe" ] || [ ! -f "$standin/WebView2Loader.dll" ]; then
  echo "run-windows-standin.sh: no stand-in build in $standin (make windows)" >&2
  exit 2
fi
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
bash "$root/scripts/wine-prefix.sh" "$WINEPREFIX"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvane-standin.XXXXXX")
work=${1:-$tmp/work}
mkdir -p "$work"
[ -n "${1:-}" ] || mkdir -p "$work/file"

xvfb="" chromium="" program=""
stop() {  # stop PID: TERM, then KILL after 10 s
  local pid=$1 i
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  stop "$program"
  stop "$chromium"
  stop "$xvfb"
  rm -rf "$tmp"
}
trap cleanup EXIT
interrupted=0
trap 'interrupted=1' INT TERM

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$tmp/display")"
fi

# Chromium as root needs --no-sandbox; its port is written to DevToolsActivePort.
sandbox=()
[ "$(id -u)" != 0 ] || sandbox=(--no-sandbox)
chromium --headless=new "${sandbox[@]}" --remote-debugging-port=0 --user-data-dir="$tmp/chromium" \
  --no-first-run --no-default-browser-check --disable-gpu --disable-dev-shm-usage about:blank \
  >"$tmp/chromium.log" 2>&1 &
chromium=$!
for _ in $(seq 1 300); do [ -s "$tmp/chromium/DevToolsActivePort" ] && break; sleep 0.1; done
if [ ! -s "$tmp/chromium/DevToolsActivePort" ]; then
  echo "run-windows-standin.sh: Chromium did not start:" >&2
  cat "$tmp/chromium.log" >&2
  exit 2
fi
{ read -r port; read -r path; } <"$tmp/chromium/DevToolsActivePort"

mkdir -p "$tmp/downloads"
export KORVANE_STANDIN_DEVTOOLS="ws://127.0.0.1:$port$path"
export KORVANE_STANDIN_DOWNLOADS=${KORVANE_STANDIN_DOWNLOADS:-$tmp/downloads}
exe=$standin/korvane-print.exe
(cd "$work" && exec wine "$exe") >&2 &
program=$!

# Shown: the program's window is mapped (after the first navigation has completed).
title='岚朔物联RFID标签打印程序'
while kill -0 "$program" 2>/dev/null && [ "$interrupted" = 0 ]; do
  if xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; then
    echo "devtools-port: $port"
    break
  fi
  sleep 0.2
done

# `wait` returns early when a trapped signal arrives; then the program is stopped.
status=0
while :; do
  wait "$program" 2>/dev/null
  status=$?
  kill -0 "$program" 2>/dev/null || break
  if [ "$interrupted" = 1 ]; then
    kill -TERM "$program" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$program" 2>/dev/null
  fi
done
program=""
exit "$status"
