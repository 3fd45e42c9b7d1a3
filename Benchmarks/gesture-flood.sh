#!/usr/bin/env bash
# The gesture tap under a flood of pointer motion: an Alt-drag held while xdotool moves the
# pointer about 1,000 times a second. Reports the raw events handled and the pointer queries
# made per second (one per read of the connection, however many events it brought), the inputs
# given to the recognizer, the CPU the monitor's process used, and how late a 0.12 s timer of the
# same process ran during the flood. Then an idle stretch: CPU and the monitor's timer firings.
# Targets: under 5 % of one core during the flood; no timer firing while idle.
#
# Run:   Benchmarks/gesture-flood.sh      (in a virtual display of its own: Xvfb, openbox)
#        FLOOD_EVENTS=5000 (default) motions; FLOOD_PAUSE=0.001 (default) seconds between them, 0 for
#        xdotool's own pace (bursts that show the coalescing); IDLE_SECONDS=10 (default); BUILD=build
# Needs: xvfb-run, openbox, xdotool, xprop.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$here/.." && pwd)"
B="$(cd "${BUILD:-$ROOT/build}" && pwd)"
D="$B/gesture-demo"
[[ -x "$D" ]] || { echo "build gesture-demo first" >&2; exit 1; }

if [[ -z "${KEST_FLOOD_INSIDE:-}" ]]; then
  for p in xvfb-run openbox xdotool xprop; do
    command -v "$p" >/dev/null || { echo "gesture-flood: needs $p" >&2; exit 1; }
  done
  export KEST_FLOOD_INSIDE=1
  exec xvfb-run -a -n $(( 100 + $$ % 3000 )) -s "-screen 0 1440x900x24" "$0" "$@"
fi

events="${FLOOD_EVENTS:-5000}"
pause="${FLOOD_PAUSE:-0.001}"
idle="${IDLE_SECONDS:-10}"
work="$(mktemp -d)"
trap 'xdotool mouseup 1 keyup alt 2>/dev/null || true; exec 3>&- 2>/dev/null || true;
      kill $demo $wm 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
openbox >/dev/null 2>&1 &
wm=$!
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.05; done

cat >"$work/settings.json" <<'JSON'
{"gestures": [{"id": "6D0C2E3A-0001-4000-8000-000000000001", "enabled": true, "kind": "drag", "modifiers": 4,
  "button": "left", "dragThreshold": 4, "holdTime": 0.45, "scope": "anywhere", "useClipboard": false,
  "face": "front"}], "excludedApps": [], "gesturesPaused": false, "flipWithWheel": true}
JSON
mkfifo "$work/in"
"$D" --settings "$work/settings.json" --timer 0.12 <"$work/in" >"$work/out" 2>"$work/err" &
demo=$!
exec 3>"$work/in"
until grep -q '^ready' "$work/out" 2>/dev/null; do sleep 0.05; done

# The demo's answer to "counts", as "events queries inputs moved fired ticks late".
counts() {
  local before; before=$(grep -c '^counts' "$work/out" || true)
  echo counts >&3
  until [[ $(grep -c '^counts' "$work/out" || true) -gt $before ]]; do sleep 0.02; done
  grep '^counts' "$work/out" | tail -1 |
    sed -E 's/counts events=([0-9]+) queries=([0-9]+) inputs=([0-9]+) moved=([0-9]+) fired=([0-9]+) ticks=([0-9]+) late=(.*)/\1 \2 \3 \4 \5 \6 \7/'
}
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
now() { date +%s.%N; }

xdotool mousemove 700 450 keydown alt mousedown 1
until grep -q '^began' "$work/out" 2>/dev/null; do xdotool mousemove_relative 10 0; sleep 0.05; done
read -r e0 q0 i0 m0 f0 t0 l0 < <(counts)
c0=$(ticks_of $demo); w0=$(now)
# ~1 ms between motions: xdotool's own sleep keeps the pace inside one process.
step=(); [[ "$pause" != 0 ]] && step=(sleep "$pause")
chain=()
for ((n = 0; n < events / 2; ++n)); do chain+=(mousemove_relative 3 0 "${step[@]}" mousemove_relative -- -3 0 "${step[@]}"); done
xdotool "${chain[@]}"
w1=$(now); c1=$(ticks_of $demo)
read -r e1 q1 i1 m1 f1 t1 l1 < <(counts)
xdotool mouseup 1 keyup alt

read -r _ _ _ _ f2 t2 _ < <(counts)
c2=$(ticks_of $demo); w2=$(now)
sleep "$idle"
c3=$(ticks_of $demo); w3=$(now)
read -r _ _ _ _ f3 t3 _ < <(counts)

awk -v e=$((e1 - e0)) -v q=$((q1 - q0)) -v i=$((i1 - i0)) -v m=$((m1 - m0)) -v c=$((c1 - c0)) \
    -v w0="$w0" -v w1="$w1" -v hz="$hz" -v late="$l1" -v sent="$events" \
    -v ic=$((c3 - c2)) -v iw0="$w2" -v iw1="$w3" -v fired=$((f3 - f2)) -v ticks=$((t3 - t2)) 'BEGIN {
  s = w1 - w0; is = iw1 - iw0
  printf "flood: %d motions sent in %.2f s (%.0f/s)\n", sent, s, sent / s
  printf "  raw events handled %.0f/s, pointer queries %.0f/s (%.2f events per query), inputs %.0f/s, drag moves %.0f/s\n", e / s, q / s, (q ? e / q : 0), i / s, m / s
  printf "  CPU %.2f %% of one core (target under 5 %%); 0.12 s timer at most %.4f s late\n", 100 * c / hz / s, late
  printf "idle: %.1f s, CPU %.2f %% of one core, monitor timers fired %d (target 0), 0.12 s timer ticks %d\n", is, 100 * ic / hz / is, fired, ticks
}'
