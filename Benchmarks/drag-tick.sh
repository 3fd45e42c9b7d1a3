#!/usr/bin/env bash
# The drag watch's 0.12 s tick on an X display: its wall time at rest with all four fixed surfaces
# (and the panel calls an idle tick makes, which must be none), the same tick while xdotool floods
# the server with pointer motion, then the running application's idle CPU with all four surfaces
# on (Benchmarks/app-idle.sh SURFACES=1).
# Targets: an idle tick under 1 ms, no panel geometry/opacity/content call per idle tick, under 1 %
# of one core for the idle application.
#
# Run:   Benchmarks/drag-tick.sh      (in a virtual display of its own: Xvfb, openbox)
#        IDLE_SECONDS=60 (default) the application's idle stretch; APP=0 leaves it out; BUILD=build
# Needs: xvfb-run, openbox, xdotool, xprop (and app-idle.sh's needs, less the tray).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$here/.." && pwd)"
B="$(cd "${BUILD:-$ROOT/build}" && pwd)"
bench="$B/bench-SurfacesBench"
[[ -x "$bench" ]] || { echo "build bench-SurfacesBench first" >&2; exit 1; }

if [[ -z "${KEST_DRAGTICK_INSIDE:-}" ]]; then
  for p in xvfb-run openbox xdotool xprop; do
    command -v "$p" >/dev/null || { echo "drag-tick: needs $p" >&2; exit 1; }
  done
  export KEST_DRAGTICK_INSIDE=1
  xvfb-run -a -n $(( 100 + $$ % 3000 )) -s "-screen 0 1440x900x24" "$0" "$@"
  if [[ "${APP:-1}" != 0 ]]; then
    echo "== the application at rest, all four surfaces on"
    BUILD="$B" SURFACES=1 TRAY=0 LAUNCHES=1 IDLE_SECONDS="${IDLE_SECONDS:-60}" "$here/app-idle.sh"
  fi
  exit 0
fi

work="$(mktemp -d)"
flood=""
trap 'kill $flood $wm 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
openbox >/dev/null 2>&1 &
wm=$!
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.05; done
xdotool mousemove 700 450

row() { "$bench" --benchmark_filter='^dragWatchIdleTick$' --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>&1 |
        grep -E 'dragWatchIdleTick|ERROR|error' ; }

echo "== idle tick (pointer query, four surfaces' pass, receipt)"
row
echo "== the same tick while the pointer moves about 1,000 times a second"
( while :; do xdotool mousemove_relative 3 0 sleep 0.001 mousemove_relative -- -3 0 sleep 0.001; done ) &
flood=$!
row
kill $flood 2>/dev/null || true
flood=""
