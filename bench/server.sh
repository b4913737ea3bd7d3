#!/usr/bin/env bash
# Loads the local server (build/bin/korvane-print --no-window on port 1314) and nginx serving
# the same files on a free loopback port, with wrk: a small, a medium and a large asset file and
# the large one again from the "file" folder on disk, at 1 and 64 connections. Prints requests per second, latency percentiles, errors and the ratio
# to nginx, then the time to answer "/img/rfid.png" while 100 idle connections are held open.
#   bench/server.sh [seconds per run, default 3] [runs per figure, default 3]
# The two servers are run alternately and each figure is the run with the median req/s, which
# keeps the ratio steady on a machine that is busy with other work.
# Goal: at least 0.7x nginx's requests per second, no errors, the idle case within 50 ms.
set -euo pipefail
cd "$(dirname "$0")/.."

# Port 1314 is shared with the other programs of this workspace: hold the ports lock.
if [ -z "${KORVANE_BENCH_LOCKED:-}" ]; then
  export KORVANE_BENCH_LOCKED=1
  exec flock /tmp/korvane-ports.lock "$0" "$@"
fi

DURATION="${1:-3}"
REPEAT="${2:-3}"
BIN=build/bin/korvane-print
for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "missing $tool (scripts/deps.sh installs it)"; exit 1; }
done
[ -x "$BIN" ] || { echo "missing $BIN (run make build)"; exit 1; }

# The folder that was embedded: web/dist when the front end is built, else the placeholder.
ASSET_DIR=$(sed -n 's/^KORVANE_ASSET_DIR:PATH=//p' build/CMakeCache.txt 2>/dev/null || true)
[ -n "$ASSET_DIR" ] && [ -f "$ASSET_DIR/index.html" ] || ASSET_DIR=host/assets/placeholder
ASSET_DIR=$(cd "$ASSET_DIR" && pwd)

pick() { (cd "$ASSET_DIR" && find . -type f "$@" -printf '%s %P\n' | sort -n | tail -1 | cut -d' ' -f2-); }
SMALL=img/rfid.png
[ -f "$ASSET_DIR/$SMALL" ] || SMALL=index.html
MEDIUM=$(pick -name '*.js'); [ -n "$MEDIUM" ] || MEDIUM=index.html
LARGE=$(pick)

tmp=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_up() { for _ in $(seq 100); do curl -fs -o /dev/null "$1" && return 0; sleep 0.1; done; echo "no answer from $1"; exit 1; }

# The same large file in the program's "file" folder (its working directory is $tmp).
mkdir -p "$tmp/file"
cp "$ASSET_DIR/$LARGE" "$tmp/file/large.bin"
DISK=file/large.bin

port_free 1314 || { echo "port 1314 is in use"; exit 1; }
(cd "$tmp" && exec "$OLDPWD/$BIN" --no-window >/dev/null 2>"$tmp/korvane.log") &
server_pid=$!

NGINX_PORT=18314
while ! port_free "$NGINX_PORT"; do NGINX_PORT=$((NGINX_PORT + 1)); done
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat >"$tmp/nginx.conf" <<CONF
$user_line
worker_processes $(nproc);
daemon off;
pid $tmp/nginx.pid;
error_log $tmp/nginx-error.log;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $tmp/body;
  proxy_temp_path $tmp/proxy;
  fastcgi_temp_path $tmp/fastcgi;
  uwsgi_temp_path $tmp/uwsgi;
  scgi_temp_path $tmp/scgi;
  server { listen 127.0.0.1:$NGINX_PORT; root $ASSET_DIR; location /file/ { root $tmp; } }
}
CONF
/usr/sbin/nginx -c "$tmp/nginx.conf" -p "$tmp" 2>>"$tmp/nginx-error.log" &
nginx_pid=$!

wait_up "http://127.0.0.1:1314/$SMALL"
wait_up "http://127.0.0.1:$NGINX_PORT/$SMALL"

# Median of REPEAT lines "rps ..." by the first field.
median() { sort -n -k1,1 | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }'; }

# One wrk run: "rps p50 p90 p99 errors"
run_wrk() {
  local url=$1 conns=$2 threads=1 out
  [ "$conns" -gt 1 ] && threads=2
  out=$(wrk -t"$threads" -c"$conns" -d"${DURATION}s" --latency "$url")
  local rps p50 p90 p99 non2xx sockerr
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p90=$(awk '$1=="90%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$out")
  sockerr=$(awk -F'[ ,]+' '/Socket errors:/ {print $4+$6+$8+$10}' <<<"$out")
  echo "$rps $p50 $p90 $p99 $(( ${non2xx:-0} + ${sockerr:-0} ))"
}

size_of() { if [ "$1" = "$DISK" ]; then stat -c %s "$tmp/$1"; else stat -c %s "$ASSET_DIR/$1"; fi; }
echo "Asset folder: $ASSET_DIR"
echo "Median of $REPEAT alternating runs of ${DURATION}s each; latency percentiles from wrk --latency;"
echo "ratio = korvane req/s / nginx req/s; err = non-2xx answers + socket errors"
printf '%-44s %5s | %10s %9s %9s %9s %4s | %10s %9s %4s | %6s\n' \
  file conns "korvane/s" p50 p90 p99 err "nginx/s" p99 err ratio
for file in "$SMALL" "$MEDIUM" "$LARGE" "$DISK"; do
  for conns in 1 64; do
    k_runs="" n_runs=""
    for _ in $(seq "$REPEAT"); do
      k_runs+="$(run_wrk "http://127.0.0.1:1314/$file" "$conns")"$'\n'
      n_runs+="$(run_wrk "http://127.0.0.1:$NGINX_PORT/$file" "$conns")"$'\n'
    done
    read -r k_rps k50 k90 k99 kerr < <(printf '%s' "$k_runs" | median)
    read -r n_rps _ _ n99 nerr < <(printf '%s' "$n_runs" | median)
    ratio=$(awk -v a="$k_rps" -v b="$n_rps" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    label="$file ($(size_of "$file") B)"
    (( ${#label} > 44 )) && label="…${label: -43}"
    printf '%-44s %5s | %10s %9s %9s %9s %4s | %10s %9s %4s | %6s\n' \
      "$label" "$conns" "$k_rps" "$k50" "$k90" "$k99" "$kerr" "$n_rps" "$n99" "$nerr" "$ratio"
  done
done

# 100 idle connections held open (half of them stalled inside a request), then one request.
fds=()
for i in $(seq 100); do
  exec {fd}<>/dev/tcp/127.0.0.1/1314
  fds+=("$fd")
  if (( i % 2 )); then printf 'GET /img/rfid.png HTTP/1.1\r\nHost: x\r\n' >&"$fd"; fi
done
idle_ms=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:1314/$SMALL" | awk '{printf "%.1f", $1 * 1000}')
for fd in "${fds[@]}"; do exec {fd}>&-; done
echo "With 100 idle connections open: /$SMALL answered in ${idle_ms} ms (goal: within 50 ms)"
