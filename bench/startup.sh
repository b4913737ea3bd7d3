#!/usr/bin/env bash
# Window start-up benchmark. Starts build/bin/korvane-print under a private Xvfb N times and
# prints the median time from process start to the window being mapped (the shell maps it only
# once the landing page has loaded), the resident memory of the host and its web processes a
# second later (and of the host process alone), and the binary's size. Then the host alone
# serving without a window: time to its first answer of the landing page over HTTP, and its
# resident memory a second later, of which file pages (the executable's and the libraries').
# Beside it, the floor for this stack: a bare GTK + WebKitGTK window, built by this script,
# loading the same landing page and mapped the same way. Ratios are program / floor (goal: at
# most 1.00 in time and memory against the floor that answers from memory, as the program does).
#   bench/startup.sh [N]      (binds port 1314: runs under the shared port lock)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
program="$PWD/build/bin/korvane-print"
[ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
assets=$(sed -n 's/^KORVANE_ASSET_DIR:PATH=//p' build/CMakeCache.txt)
[ -f "$assets/index.html" ] || { echo "no landing page in $assets" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The floors: one window, one web view, shown after the first load has finished, loading the
# page either from disk (file://) or answered from memory through a custom URI scheme, which is
# how the program answers its start origin.
cat > "$work/floor.c" <<'C'
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>
static const char* root;
static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  char* file = g_build_filename(root, strcmp(path, "/") == 0 ? "index.html" : path + 1, NULL);
  gchar* bytes = NULL;
  gsize size = 0;
  if (!g_file_get_contents(file, &bytes, &size, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  } else {
    char* type = g_content_type_guess(file, (const guchar*)bytes, size, NULL);
    char* mime = g_content_type_get_mime_type(type);
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, size, g_free);
    webkit_uri_scheme_request_finish(request, stream, size, mime);
    g_object_unref(stream);
    g_free(type);
    g_free(mime);
  }
  g_free(file);
}
static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  root = argv[2];
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", on_scheme, NULL, NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
C
# shellcheck disable=SC2046
cc -O2 -o "$work/floor" "$work/floor.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

# A display of our own, numbered by the server; no reset when a measured program's last client
# leaves, or the next start may find the display gone for a moment.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(cat "$work/display")"
export DISPLAY="$display" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

now_ms() { date +%s%3N; }

# Resident memory (KiB) of a process and all its descendants.
tree_rss() {
  local pid=$1 total=0 kids child
  total=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  kids=$(pgrep -P "$pid" || true)
  for child in $kids; do total=$((total + $(tree_rss "$child"))); done
  echo "${total:-0}"
}

# One start: prints "<ms to mapped> <KiB resident, process tree> <KiB resident, host process>".
measure() {
  local title=$1; shift
  local start pid id="" elapsed rss
  start=$(now_ms)
  "$@" >/dev/null 2>"$MEASURE_LOG" &
  pid=$!
  for _ in $(seq 1 3000); do
    id=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  elapsed=$(( $(now_ms) - start ))
  if [ -z "$id" ]; then
    kill -9 "$pid" 2>/dev/null || true
    echo "no window from $1:" >&2
    cat "$MEASURE_LOG" >&2
    exit 1
  fi
  sleep 1
  rss="$(tree_rss "$pid") $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")"
  pkill -9 -P "$pid" 2>/dev/null || true
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$elapsed $rss"
}

# The host serving without a window: prints "<ms to the landing page> <KiB resident> <KiB of it file pages>".
measure_serving() {
  local start pid elapsed="" rss
  start=$(now_ms)
  "$@" --no-window >/dev/null 2>"$MEASURE_LOG" &
  pid=$!
  for _ in $(seq 1 3000); do
    curl -sf -o /dev/null http://127.0.0.1:1314/ && { elapsed=$(( $(now_ms) - start )); break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if [ -z "$elapsed" ]; then
    kill -9 "$pid" 2>/dev/null || true
    echo "no landing page from $1 --no-window:" >&2
    cat "$MEASURE_LOG" >&2
    exit 1
  fi
  sleep 1
  rss=$(awk '/^VmRSS:/ {r = $2} /^RssFile:/ {f = $2} END {print r, f}' "/proc/$pid/status")
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$elapsed $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

cd "$work"
export MEASURE_LOG="$work/measure.log"
: > program.txt
: > floor.txt
: > floor-scheme.txt
: > serving.txt
for i in $(seq 1 "$runs"); do
  flock /tmp/korvane-ports.lock bash -c "$(declare -f now_ms tree_rss measure); measure '岚朔物联RFID标签打印程序' '$program'" >> program.txt
  measure floor "$work/floor" "file://$assets/index.html" "$assets" >> floor.txt
  measure floor "$work/floor" "floor://app/" "$assets" >> floor-scheme.txt
  flock /tmp/korvane-ports.lock bash -c "$(declare -f now_ms measure_serving); measure_serving '$program'" >> serving.txt
done

p_ms=$(cut -d' ' -f1 program.txt | median); p_kib=$(cut -d' ' -f2 program.txt | median)
h_kib=$(cut -d' ' -f3 program.txt | median)
n_ms=$(cut -d' ' -f1 serving.txt | median); n_kib=$(cut -d' ' -f2 serving.txt | median)
n_file_kib=$(cut -d' ' -f3 serving.txt | median)
f_ms=$(cut -d' ' -f1 floor.txt | median); f_kib=$(cut -d' ' -f2 floor.txt | median)
s_ms=$(cut -d' ' -f1 floor-scheme.txt | median); s_kib=$(cut -d' ' -f2 floor-scheme.txt | median)
p_size=$(stat -c %s "$program"); f_size=$(stat -c %s "$work/floor")
echo "runs: $runs (medians); page: $assets/index.html"
printf '%-40s %10s %12s %12s\n' "" "start ms" "resident MiB" "binary KiB"
row() { printf '%-40s %10d %12.1f %12d\n' "$1" "$2" "$(echo "$3 / 1024" | bc -l)" "$4"; }
row "korvane-print" "$p_ms" "$p_kib" $((p_size / 1024))
row "  of it the host process" "$p_ms" "$h_kib" $((p_size / 1024))
row "floor: GTK + WebKitGTK, file://" "$f_ms" "$f_kib" $((f_size / 1024))
row "floor: GTK + WebKitGTK, scheme in memory" "$s_ms" "$s_kib" $((f_size / 1024))
row "korvane-print --no-window (host alone)" "$n_ms" "$n_kib" $((p_size / 1024))
printf '  host alone: %.1f MiB of its resident memory are file pages (executable and libraries)\n' \
  "$(echo "$n_file_kib / 1024" | bc -l)"
printf 'ratio to file:// floor:  start %.2f, memory %.2f\n' "$(echo "$p_ms / $f_ms" | bc -l)" "$(echo "$p_kib / $f_kib" | bc -l)"
printf 'ratio to scheme floor:   start %.2f, memory %.2f   (goal: at most 1.00 in both)\n' \
  "$(echo "$p_ms / $s_ms" | bc -l)" "$(echo "$p_kib / $s_kib" | bc -l)"
printf 'binary: %d KiB, of which the embedded asset tree %d KiB\n' $((p_size / 1024)) \
  $(( $(du -sb "$assets" | cut -f1) / 1024 ))
