#!/usr/bin/env bash
# A huge Open on the session bus: how long the running application takes to refuse 10,001 and
# 1,000,000 paths, how much more resident memory it holds afterwards, and that a plain Open
# right after is still taken. Target: the 1,000,000-path refusal under 0.5 s.
#
# Run:   Benchmarks/bus-open.sh            (a session bus of its own; the application on Qt's
#        offscreen platform, so no display is needed)
#        BUILD=build (default) the build to measure; RUNS=3 (default) refusals of each size
# Needs: dbus-daemon, and the build's kest-bus-open driver.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$here/.." && pwd)"
B="$(cd "${BUILD:-$ROOT/build}" && pwd)"
K="$B/Kestrand"
driver="$ROOT/build/kest-bus-open"
[[ -x "$K" && -f "$B/kestrand-app.so" ]] || { echo "build Kestrand first" >&2; exit 1; }
[[ -x "$driver" ]] || { echo "build kest-bus-open first" >&2; exit 1; }
command -v dbus-daemon >/dev/null || { echo "bus-open: needs dbus-daemon" >&2; exit 1; }
runs="${RUNS:-3}"

work="$(mktemp -d)"
bus="" app=""
trap 'kill $app $bus 2>/dev/null || true; rm -rf "$work"' EXIT
dbus-daemon --session --nofork --print-address=1 --address="unix:path=$work/bus" >"$work/address" &
bus=$!
until [[ -s "$work/address" ]]; do sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="$(head -1 "$work/address")"
export HOME="$work" XDG_DATA_HOME="$work/.local/share" XDG_CACHE_HOME="$work/.cache" XDG_CONFIG_HOME="$work/.config"
export XDG_RUNTIME_DIR="$work" TMPDIR="$work" LANGUAGE=ko
mkdir -p "$XDG_DATA_HOME/Kestrand"
echo '{"TraceDrag": true}' >"$XDG_DATA_HOME/Kestrand/defaults.json"
# A Wayland session that is never opened: the offscreen platform draws nowhere.
DISPLAY= WAYLAND_DISPLAY=kestrand-none QT_QPA_PLATFORM=offscreen "$K" >"$work/app.out" 2>&1 &
app=$!
owner() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:"${KEST_APP_ID:-org.kestrand.Kestrand}" 2>/dev/null | grep -q true; }
until owner; do sleep 0.05; kill -0 $app; done
rss() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$app/status"; }
# The application settles its first windows before the first figure.
"$driver" 1 >/dev/null
sleep 2
printf 'resident at rest: %d MiB\n' "$(rss)"
for count in 10001 1000000; do
  for _ in $(seq 1 "$runs"); do
    answer=$("$driver" "$count")
    printf '%8d paths: %8s ms, then %d MiB resident  (%s)\n' "$count" "${answer%% *}" "$(rss)" "${answer#* }"
  done
done
printf '       1 path:  %s\n' "$("$driver" 1)"
