#!/usr/bin/env bash
# The Debian package: builds it, checks it (lintian, desktop-file-validate, appstreamcli, its file
# list and Depends), installs it with apt, runs the installed programs (the served landing page,
# the menu entry's command under Xvfb, the simulator's unit and its command) and purges it, checking that
# nothing of it is left. Needs root (apt, port 888); expects `make build` to have run.
set -euo pipefail
cd "$(dirname "$0")/.."

TITLE="岚朔物联RFID标签打印程序"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

if [ "$(id -u)" != 0 ]; then
  echo "The package test installs with apt-get: run it as root." >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' korvane-print 2>/dev/null | grep -q 'ok installed'; then
  echo "korvane-print is installed already; this test installs and purges it." >&2
  echo "Remove it first: apt-get purge korvane-print" >&2
  exit 1
fi

tmp=$(mktemp -d /tmp/korvane-package-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if dpkg-query -W -f='${Status}' korvane-print 2>/dev/null | grep -q 'ok installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 korvane-print >/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# Polls "$@" every 0.2 s until it succeeds or timeout seconds pass.
wait_until() {
  local timeout=$1
  shift
  local deadline=$((SECONDS + timeout))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# Stops a background process with SIGTERM and waits for it; sets stop_status to its exit status.
stop() {
  stop_status=0
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" || stop_status=$?
}

echo "-- building the package"
rm -f build/korvane-print_*.deb
cmake --build build --target package >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
debs=(build/korvane-print_*_"$(dpkg --print-architecture)".deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} = 1 ] || { echo "no package in build/" >&2; exit 1; }
deb=$PWD/${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
pass "built ${debs[0]} ($(du -k "$deb" | cut -f1) KiB), version $version"
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
[[ "$version" == "$project_version"-* ]] || fail "package version $version does not start with the project version $project_version"

echo "-- lintian"
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1 || true
cat "$tmp/lintian.txt"
errors=$(grep -c '^E: ' "$tmp/lintian.txt" || true)
[ "$errors" = 0 ] && pass "lintian: no errors" || fail "lintian: $errors errors"

echo "-- contents"
dpkg-deb -x "$deb" "$tmp/root"
# Every file lies in a path that belongs to this package or to a shared place made for it.
outside=$(cd "$tmp/root" && find . ! -type d | sed 's|^\.||' | grep -Ev \
  '^/usr/bin/(korvane-print|label-printer-sim|label-print-service)$|^/usr/share/applications/cn\.korvane\.KorvanePrint\.desktop$|^/usr/share/metainfo/cn\.korvane\.KorvanePrint\.metainfo\.xml$|^/usr/share/icons/hicolor/[0-9]+x[0-9]+/apps/korvane-print\.png$|^/usr/lib/systemd/user/label-print(er-sim|-service)\.service$|^/usr/share/man/man1/(korvane-print|label-printer-sim|label-print-service)\.1\.gz$|^/usr/share/doc/korvane-print/(copyright|changelog\.Debian\.gz|label-print-service\.conf\.example)$' || true)
[ -z "$outside" ] && pass "every file in the package's own paths" || fail "files outside the package's paths: $outside"
for size in 16 32 48 64 128 256; do
  icon=$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/korvane-print.png
  [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] || fail "icon ${size}x${size} missing or of the wrong size"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libwebkit2gtk-4.1-0 libgtk-3-0 libqrencode4 libpangocairo-1.0-0 libcups2; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib: $depends"
done
pass "Depends: $depends"

echo "-- desktop entry and AppStream metadata"
desktop=$tmp/root/usr/share/applications/cn.korvane.KorvanePrint.desktop
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] && pass "desktop-file-validate clean" || fail "desktop-file-validate: $out"
grep -qx "Name\[zh_CN\]=$TITLE" "$desktop" || fail "the desktop entry's Chinese name"
grep -qx 'Categories=Office;' "$desktop" || fail "the desktop entry's category"
metainfo=$tmp/root/usr/share/metainfo/cn.korvane.KorvanePrint.metainfo.xml
out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) && ! grep -Eq '^ *[EWI]: ' <<<"$out" \
  && pass "appstreamcli validate clean" || fail "appstreamcli validate: $out"
grep -q "<release version=\"$project_version\"" "$metainfo" || fail "the metadata's release is not $project_version"

echo "-- installing with apt"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 "$deb" >"$tmp/apt.log" 2>&1 \
  || { cat "$tmp/apt.log"; fail "apt-get install"; exit 1; }
dpkg -L korvane-print >"$tmp/installed.txt"
pass "installed ($(wc -l <"$tmp/installed.txt") paths)"

# The programs bind the fixed ports 1314 and 888.
exec 9>/tmp/korvane-ports.lock
flock 9

echo "-- /usr/bin/korvane-print --no-window"
mkdir -p "$tmp/cwd"
(cd "$tmp/cwd" && exec /usr/bin/korvane-print --no-window) >"$tmp/no-window.log" 2>&1 &
pid=$!
pids+=("$pid")
if wait_until 30 curl -sf -o "$tmp/landing.html" http://127.0.0.1:1314/; then
  cmp -s "$tmp/landing.html" web/dist/index.html && pass "landing page served on port 1314" \
    || fail "the landing page differs from web/dist/index.html"
else
  fail "no answer on port 1314"; cat "$tmp/no-window.log"
fi
stop "$pid"
[ "$stop_status" = 0 ] && pass "ended with 0 on SIGTERM" || fail "ended with $stop_status on SIGTERM"

echo "-- the menu entry's command under Xvfb"
# Field codes (%f, %U and the like) stand for files to open; the entry takes none.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/cn.korvane.KorvanePrint.desktop | sed 's/ *%[fFuUick]//g')
read -ra command <<<"$exec_line"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
wait_until 20 grep -q . "$tmp/display" || { fail "Xvfb did not start"; exit 1; }
display=:$(head -1 "$tmp/display")
home=$tmp/home
mkdir -p "$home"
# As a launcher would: a session's bare environment, started from "/". (Without a UTF-8 locale GTK
# leaves out the legacy WM_NAME that xdotool searches, since the title cannot be written in it.)
(cd / && exec env -i HOME="$home" LANG=C.UTF-8 PATH=/usr/bin:/bin DISPLAY="$display" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  "${command[@]}") >"$tmp/menu.log" 2>&1 &
pid=$!
pids+=("$pid")
find_window() { DISPLAY=$display xdotool search --onlyvisible --name "$TITLE" >"$tmp/window" 2>/dev/null; }
if wait_until 90 find_window; then
  window=$(head -1 "$tmp/window")
  [ "$(DISPLAY=$display xdotool getwindowpid "$window")" = "$pid" ] && pass "\"${exec_line}\" shows the window" \
    || fail "the window belongs to another process"
  wm_class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/cn.korvane.KorvanePrint.desktop)
  DISPLAY=$display xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\"" \
    || fail "StartupWMClass $wm_class is not the window's class: $(DISPLAY=$display xprop -id "$window" WM_CLASS)"
else
  fail "no window titled $TITLE"; cat "$tmp/menu.log"
fi
[ "$(readlink "/proc/$pid/cwd")" = "$home/KorvaneRFID" ] && [ -d "$home/KorvaneRFID/file" ] \
  && pass "works in \$HOME/KorvaneRFID, with its file folder" || fail "working folder: $(readlink "/proc/$pid/cwd")"
echo "probe $$" >"$home/KorvaneRFID/file/probe.txt"
[ "$(curl -sf http://127.0.0.1:1314/file/probe.txt)" = "probe $$" ] && pass "/file/ serves \$HOME/KorvaneRFID/file" \
  || fail "/file/ does not serve \$HOME/KorvaneRFID/file"
stop "$pid"

echo "-- the simulator's user unit"
unit=/usr/lib/systemd/user/label-printer-sim.service
# Checked as a system unit: a user manager needs a login session, and the keys are the same.
out=$(systemd-analyze verify "$unit" 2>&1) && pass "systemd-analyze verify $unit" || fail "systemd-analyze verify: $out"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
read -ra command <<<"${exec_start//%h/$home}"
"${command[@]}" >"$tmp/sim.log" 2>&1 &
pid=$!
pids+=("$pid")
sim_answers() { [ "$(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:888/postek/print)" != 000 ]; }
wait_until 20 sim_answers && pass "\"$exec_start\" serves on port 888" || { fail "the unit's command does not serve"; cat "$tmp/sim.log"; }
[ -d "$home/KorvaneRFID/labels" ] && pass "labels go to \$HOME/KorvaneRFID/labels" || fail "no label folder"
stop "$pid"

echo "-- the print service's user unit"
unit=/usr/lib/systemd/user/label-print-service.service
out=$(systemd-analyze verify "$unit" 2>&1) && pass "systemd-analyze verify $unit" || fail "systemd-analyze verify: $out"
# Its command takes the printer from the example settings, on the port of a free one.
mkdir -p "$home/.config/korvane"
sed 's|^printer = .*|printer = tcp://127.0.0.1:9|' /usr/share/doc/korvane-print/label-print-service.conf.example \
  >"$home/.config/korvane/label-print-service.conf"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
read -ra command <<<"$exec_start"
HOME=$home "${command[@]}" >"$tmp/service.log" 2>&1 &
pid=$!
pids+=("$pid")
wait_until 20 sim_answers && pass "\"$exec_start\" serves on port 888 with the example settings" \
  || { fail "the print service's unit command does not serve"; cat "$tmp/service.log"; }
stop "$pid"
flock -u 9

echo "-- purging with apt"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 korvane-print >"$tmp/apt.log" 2>&1 \
  || { cat "$tmp/apt.log"; fail "apt-get purge"; }
status=$(dpkg-query -W -f='${db:Status-Status}' korvane-print 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still has korvane-print ($status) after the purge"
left=()
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder may stay when another package owns it or something else is inside.
    if [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1; then left+=("$path"); fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    left+=("$path")
  fi
done <"$tmp/installed.txt"
[ ${#left[@]} = 0 ] && pass "nothing of the package is left" || fail "left after the purge: ${left[*]}"

if [ "$failures" != 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "all package checks passed"
