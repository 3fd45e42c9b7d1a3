#!/usr/bin/env bash
# The tray application at rest: launch-to-window time, then CPU and memory
# while it sits idle with its window shown and its icon in a tray host
# (trayer). Targets: launch to window at most 120 ms (median), at most 0.1 % of one core over
# the idle stretch, resident memory at most 80 MiB.
#
# Run:   Benchmarks/app-idle.sh            (in a virtual display of its own: Xvfb, openbox, trayer, a session bus)
#        IDLE_SECONDS=60 (default) the idle stretch; LAUNCHES=5 (default) timed starts; BUILD=build
#        TRAY=0 measures without a tray host.
#        SURFACES=1 enables all four fixed surfaces at the screen edges (their panels shown throughout).
# Needs: xvfb-run, dbus-run-session, openbox, xdotool, xprop, trayer (unless TRAY=0).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$here/.." && pwd)"
B="$(cd "${BUILD:-$ROOT/build}" && pwd)"
K="$B/Kestrand"
[[ -x "$K" && -f "$B/kestrand-app.so" ]] || { echo "build Kestrand first" >&2; exit 1; }

if [[ -z "${KEST_IDLE_INSIDE:-}" ]]; then
  needs="xvfb-run dbus-run-session openbox xdotool xprop"
  [[ "${TRAY:-1}" == 0 ]] || needs="$needs trayer"
  for p in $needs; do
    command -v "$p" >/dev/null || { echo "app-idle: needs $p" >&2; exit 1; }
  done
  export KEST_IDLE_INSIDE=1
  exec dbus-run-session -- xvfb-run -a -n $(( 100 + $$ % 3000 )) -s "-screen 0 1440x900x24" "$0" "$@"
fi

idle="${IDLE_SECONDS:-60}"
launches="${LAUNCHES:-5}"
title="Kestrand · 파일 작업실"
work="$(mktemp -d)"
tray=""
trap 'kill $wm $tray 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work" XDG_DATA_HOME="$work/.local/share" XDG_CACHE_HOME="$work/.cache" XDG_CONFIG_HOME="$work/.config"
export LANGUAGE=ko TMPDIR="$work"
if [[ "${SURFACES:-0}" == 1 ]]; then
  mkdir -p "$XDG_DATA_HOME/Kestrand"
  cat >"$XDG_DATA_HOME/Kestrand/defaults.json" <<'JSON'
{"interface.v1": {"layout": "Radial", "notchPrimary": true, "accent": "청록", "scale": 1, "opacity": 0.95,
 "animate": true, "edgeSide": "오른쪽", "byType": {}, "favorites": ["webp"],
 "enabled": ["Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"]}}
JSON
fi
openbox >/dev/null 2>&1 &
wm=$!
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.05; done
if [[ "${TRAY:-1}" != 0 ]]; then
  trayer --edge top --align right --widthtype request --height 28 >/dev/null 2>&1 &
  tray=$!
  until xdotool search --class trayer >/dev/null 2>&1; do sleep 0.05; done
fi

now_ms() { date +%s%3N; }
start_app() {
  "$K" >/dev/null 2>"$work/app.err" &
  app=$!
  local t0; t0=$(now_ms)
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
    kill -0 "$app" 2>/dev/null || { echo "the application ended:" >&2; cat "$work/app.err" >&2; exit 1; }
    sleep 0.01
  done
  launch_ms=$(( $(now_ms) - t0 ))
  # The main thread's run time by then (the scheduler's count): less swayed by a busy machine.
  launch_run_ms=$(awk '{printf "%d", $1 / 1e6}' "/proc/$app/schedstat")
}
stop_app() { kill -TERM "$app"; wait "$app" || true; }

times=()
runs=()
for ((i = 0; i < launches; i++)); do
  start_app
  times+=("$launch_ms")
  runs+=("$launch_run_ms")
  stop_app
done
median_of() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
median=$(median_of "${times[@]}")
echo "launch to window: median ${median} ms over ${launches} starts (${times[*]} ms); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "main thread's run time to window: median $(median_of "${runs[@]}") ms (${runs[*]} ms)"

start_app
sleep 5 # the first engine refresh and the font load settle
# User and system time of all threads as getrusage counts them (clock ticks), and the scheduler's
# run time of the main thread in ns.
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
runtime() { awk '{print $1}' "/proc/$app/schedstat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
r0=$(runtime)
sleep "$idle"
t1=$(ticks)
r1=$(runtime)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$app/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$app/status")
threads=$(awk '/^Threads/ {print $2}' "/proc/$app/status")
cpu=$(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$idle" 'BEGIN {printf "%.3f", 100 * d / hz / s}')
stop_app
run_ms=$(awk -v a="$r0" -v b="$r1" 'BEGIN {printf "%.1f", (b - a) / 1e6}')
echo "idle ${idle} s: CPU ${cpu} % of a core ($((t1 - t0)) ticks at ${hz}/s, ${run_ms} ms run time), RSS $((rss / 1024)) MiB (peak $((hwm / 1024)) MiB), ${threads} threads; tray ${TRAY:-1}; surfaces ${SURFACES:-0}; load $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v m="$median" -v c="$cpu" -v r="$rss" 'BEGIN {
  printf "targets: launch <= 120 ms %s, CPU <= 0.1 %% %s, RSS <= 80 MiB %s\n", (m <= 120 ? "met" : "MISSED"),
    (c <= 0.1 ? "met" : "MISSED"), (r <= 80 * 1024 ? "met" : "MISSED") }'
