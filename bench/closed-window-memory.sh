#!/usr/bin/env bash
# The memory of the running program (VmRSS and threads from /proc) at rest on a heavy journal, with
# every page opened (the statistics on last week: seven full days, closed, whatever the weekday),
# and 5 s, 75 s and 180 s after the window was closed, when it should have given its pages back (run
# it alone: library pages another copy maps too are shared and stay resident); each figure also
# split into anonymous memory (heaps), mapped files (code, fonts) and shared memory (the window's
# pixels in MIT-SHM). The journal holds ROWS rows (default 1,000,000) spread evenly over the thirty
# days the program keeps (bench/heavy-journal.py --rows: 1M rows are about 33,000 a day, 100,000
# about 3,300). In a throw-away home, never the real one:
#   xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash bench/closed-window-memory.sh build/tallyday [ROWS]
# OUT=prefix also keeps /proc/<pid>/smaps at each step. FLOOR=build/bench/tallyday_bench_window_floor
# then measures the toolkit's floor the same way on the same desktop: a tray program that shows one
# window of Korean widgets for as long as the pages were open and gives back what the program does.
# The last lines give the rise from rest to 180 s after the close, the program's beside the floor's.
set -uo pipefail
bin=$1
rows=${2:-1000000}
home=$(mktemp -d)
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
# Whatever way the script ends, the window manager, the panel and the program it started go with it,
# and so does the throw-away home.
wm='' panel='' pid=''
cleanup() {
  for started in $pid $panel $wm; do kill "$started" 2>/dev/null && wait "$started" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
openbox --sm-disable >/dev/null 2>&1 & wm=$!
sleep 1
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 & panel=$!
"$bin" >/dev/null 2>&1 & pid=$!
sleep 4; kill $pid; wait $pid 2>/dev/null; pid=""
db=$(find "$home" -name tallyday.sqlite | head -1)
python3 "$(dirname "$0")/heavy-journal.py" "$db" --rows "$rows" >&2
conf=$(find "$home/.config" -name '*.conf' | head -1)
[ -n "$conf" ] && grep -q statsPeriod "$conf" || printf 'statsPeriod=lastWeek\n' >> "$conf"
sed -i 's/^statsPeriod=.*/statsPeriod=lastWeek/' "$conf"
printf 'onboarded=true\n' >> "$conf"
"$bin" >/dev/null 2>&1 & pid=$!
out=${OUT:-}
declare -A rss anon
figure() {
  rss[$1]=$(awk '/VmRSS/{print $2}' /proc/$pid/status)
  anon[$1]=$(awk '/RssAnon/{print $2}' /proc/$pid/status)
  echo "$1 rss_kb=$(awk '/VmRSS/{print $2}' /proc/$pid/status) threads=$(awk '/Threads/{print $2}' /proc/$pid/status)" \
    "anon_kb=$(awk '/RssAnon/{print $2}' /proc/$pid/status) file_kb=$(awk '/RssFile/{print $2}' /proc/$pid/status)" \
    "shmem_kb=$(awk '/RssShmem/{print $2}' /proc/$pid/status)"
  [ -n "$out" ] && cp /proc/$pid/smaps "$out.$1.smaps"
}
sleep 25; figure resting
for page in daily weekly stats settings stats; do "$bin" -show $page </dev/null >/dev/null 2>&1; sleep 6; done
figure open
for w in $(xdotool search --onlyvisible --name 'Tallyday'); do xdotool windowactivate --sync $w key --clearmodifiers alt+F4; done
sleep 1; echo "windows left open: $(xdotool search --onlyvisible --name "Tallyday" | wc -l)"
sleep 5; figure closed5s
sleep 70; figure closed75s
# The libraries' pages the recording runs come back as it runs; where it settles:
sleep 105; figure closed180s
kill $pid; wait $pid 2>/dev/null; pid=""
if [ -n "${FLOOR:-}" ]; then
  "$FLOOR" 25 61 >/dev/null 2>&1 & pid=$!
  sleep 24; figure floor_resting
  sleep 30; figure floor_open
  sleep 12; figure floor_closed5s
  sleep 175; figure floor_closed180s
  kill $pid; wait $pid 2>/dev/null; pid=""
fi
mb() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%+.1f", (to - from) / 1024 }'; }
rise() { echo "$1 rise from rest to 180 s after the close: $(mb "${rss[$2]}" "${rss[$3]}") MB" \
  "(anonymous $(mb "${anon[$2]}" "${anon[$3]}") MB)"; }
echo "$rows rows; load $(cut -d' ' -f1-3 /proc/loadavg)"
rise program resting closed180s
[ -n "${FLOOR:-}" ] && rise floor floor_resting floor_closed180s
