#!/usr/bin/env bash
# Starts the program. When nothing listens on 127.0.0.1:888, the label printer simulator
# stands in for the print service and writes its labels to artifacts/labels/.
set -euo pipefail
cd "$(dirname "$0")/.."

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if ! (exec 3<>/dev/tcp/127.0.0.1/888) 2>/dev/null; then
  mkdir -p artifacts/labels
  build/bin/label-printer-sim --out artifacts/labels &
  sim_pid=$!
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/888) 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if (exec 3<>/dev/tcp/127.0.0.1/888) 2>/dev/null; then
    echo "Printer simulator on 127.0.0.1:888; labels go to $(pwd)/artifacts/labels/"
  else
    echo "The printer simulator could not start (see its message above); print jobs will fail." >&2
    sim_pid=""
  fi
else
  echo "A print service already listens on 127.0.0.1:888; using it."
fi

args=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: serving without a window."
  args+=(--no-window)
fi
build/bin/korvane-print "${args[@]}"
