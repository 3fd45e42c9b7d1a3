#!/usr/bin/env bash
# Files between a phone and the computer over loopback, through phone-testd --routes: the upload
# and the download of a 500 MiB file (MB/s, and phone-testd's peak resident memory above its idle
# figure), then the /api/me round trip while the server zips a 2 GiB folder for another download
# (the longest of the round trips made meanwhile).
# Targets: at least 300 MB/s both ways, a peak a few MiB above idle, /api/me under 100 ms.
#
# Run:   Benchmarks/phone-transfer.sh          BUILD=build (default), RUNS=3
# Needs: curl; about 2.5 GiB free below $TMPDIR (the folder's ZIP is written whole).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$here/.." && pwd)"
B="$(cd "${BUILD:-$ROOT/build}" && pwd)"
testd="$B/phone-testd"
[[ -x "$testd" ]] || { echo "build phone-testd first" >&2; exit 1; }
command -v curl >/dev/null || { echo "phone-transfer: needs curl" >&2; exit 1; }

work="$(mktemp -d)"
daemon=""
trap 'exec 3>&- 2>/dev/null || true; [[ -n "$daemon" ]] && kill "$daemon" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/share"
mkfifo "$work/in"
"$testd" --routes --folder "$work/share" --zip-folder "$work/zips" <"$work/in" >"$work/out" 2>"$work/err" &
daemon=$!
exec 3>"$work/in"
until grep -q '"pin"' "$work/out" 2>/dev/null; do sleep 0.05; done
read -r port pin < <(python3 -c "import json,sys
for l in open('$work/out'):
    d=json.loads(l)
    if 'pin' in d: print(d['port'], d['pin'])")
O="http://127.0.0.1:$port"
curl -s -c "$work/jar" -H "Origin: $O" --data "pin=$pin" "$O/api/pair" >/dev/null

hwm() { awk '/VmHWM/ {print $2}' "/proc/$daemon/status"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$daemon/status"; }
truncate -s 500M "$work/big.bin"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "phone-testd idle: rss $(( $(rss) / 1024 )) MiB"
for run in $(seq "${RUNS:-3}"); do
  rm -f "$work/share/"big*.bin
  up=$(curl -s -b "$work/jar" -H "Origin: $O" -X POST -T "$work/big.bin" -o /dev/null \
        -w '%{speed_upload} %{time_total}' "$O/api/upload?path=&name=big.bin")
  down=$(curl -s -b "$work/jar" -H "Origin: $O" -o /dev/null -w '%{speed_download} %{time_total}' \
        "$O/api/download?path=big.bin")
  read -r ups upt <<<"$up"; read -r downs downt <<<"$down"
  printf 'run %d: upload %.0f MB/s (%.2f s), download %.0f MB/s (%.2f s), peak rss so far %d MiB\n' \
    "$run" "$(echo "$ups / 1000000" | bc -l)" "$upt" "$(echo "$downs / 1000000" | bc -l)" "$downt" $(( $(hwm) / 1024 ))
done

rm -f "$work/share/"big*.bin
mkdir -p "$work/share/Trip"
for i in 1 2 3 4; do truncate -s 512M "$work/share/Trip/part$i.bin"; done
curl -s -b "$work/jar" -H "Origin: $O" -o /dev/null -w 'zip of 2 GiB: %{time_total} s\n' \
  "$O/api/download?path=Trip" >"$work/zip.txt" &
zipping=$!
# Wait for the archive to be begun, then ask who-am-I until the download ends.
until compgen -G "$work/zips/.kestrand-*.zip" >/dev/null; do sleep 0.01; done
worst=0; count=0
while kill -0 "$zipping" 2>/dev/null; do
  t=$(curl -s -b "$work/jar" -H "Origin: $O" -o /dev/null -w '%{time_total}' "$O/api/me")
  count=$((count + 1))
  worst=$(echo "if ($t > $worst) $t else $worst" | bc -l)
done
wait "$zipping"
cat "$work/zip.txt"
printf '/api/me during the zip: %d round trips, longest %.1f ms\n' "$count" "$(echo "$worst * 1000" | bc -l)"
echo "phone-testd peak rss: $(( $(hwm) / 1024 )) MiB"
