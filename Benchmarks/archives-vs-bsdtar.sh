#!/usr/bin/env bash
# Packing a folder (by default 2 GB: half text-like, half random, in 1 MB to
# 8 MB files and a few thousand small ones) into ZIP, tar.xz and an ISO image
# with DocArchiveKit (bench-ArchivePackTool) against `bsdtar -c` (the same
# library) and `genisoimage -J -r -V`. `7z a` and `xz -T0` run once each, for
# information. Runs alternate (ours, peer, ours, peer …); prints the median
# wall time, the median peak memory (GNU time -v) and the ratios.
# Run: Benchmarks/archives-vs-bsdtar.sh [build-folder]
#      ARCHIVE_BENCH_MB=100 for a quick run (the folder's size in MB),
#      RUNS=3 (the default) runs per side, ARCHIVE_BENCH_TMP for the scratch folder.
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
megabytes="${ARCHIVE_BENCH_MB:-2048}"
runs="${RUNS:-3}"
for need in bsdtar genisoimage /usr/bin/time "$build/bench-ArchivePackTool"; do
  command -v "$need" >/dev/null || { echo "archives-vs-bsdtar: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d "${ARCHIVE_BENCH_TMP:-${TMPDIR:-/tmp}}/archives-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
tool="$build/bench-ArchivePackTool"

# The folder: per MB of its size one file of text-like lines or of random
# bytes, every tenth MB split into 256 small files.
src="$work/src"
mkdir -p "$src"
words="$work/words"
for i in $(seq 1 20000); do echo "line $i of a plain document, $(( i * 7919 % 104729 )) kestrand archive test"; done >"$words"
made=0 n=0
while (( made < megabytes )); do
  n=$((n + 1))
  dir="$src/d$(( n % 16 ))/sub$(( n % 5 ))"
  mkdir -p "$dir"
  if (( n % 10 == 0 )); then
    for j in $(seq 1 256); do head -c 4096 /dev/urandom >"$dir/small-$n-$j.bin"; done
    made=$((made + 1))
  elif (( n % 2 == 0 )); then
    size=$(( 1 + n % 8 ))
    for _ in $(seq 1 $(( size * 1048576 / $(stat -c %s "$words") + 1 ))); do cat "$words"; done >"$dir/text-$n.txt"
    truncate -s $(( size * 1048576 )) "$dir/text-$n.txt"
    made=$((made + size))
  else
    size=$(( 1 + n % 8 ))
    head -c $(( size * 1048576 )) /dev/urandom >"$dir/random-$n.bin"
    made=$((made + size))
  fi
done
echo "folder: $(du -sb "$src" | cut -f1) B in $(find "$src" -type f | wc -l) files"

median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# one command's wall time in ms and peak memory in KiB: "ms kib"
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; cat "$work/time" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")"
}

compare() {  # name ours-output peer-output -- ours command… -- peer command…
  local name="$1" oursOut="$2" peerOut="$3"
  shift 4
  local oursCmd=() peerCmd=()
  while [[ "$1" != "--" ]]; do oursCmd+=("$1"); shift; done
  shift
  peerCmd=("$@")
  local ours=() peer=() ourMem=() peerMem=() t m
  for _ in $(seq 1 "$runs"); do
    rm -f "$oursOut" "$peerOut"
    read -r t m < <(measure "${oursCmd[@]}"); ours+=("$t"); ourMem+=("$m")
    rm -f "$oursOut"
    read -r t m < <(measure "${peerCmd[@]}"); peer+=("$t"); peerMem+=("$m")
  done
  rm -f "$oursOut"
  measure "${oursCmd[@]}" >/dev/null # keep one result of each for the sizes
  local ot pt om pm
  ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  printf '%-8s Kestrand %7d ms %7d KiB %11d B | %-12s %7d ms %7d KiB %11d B | time %s× memory %s×\n' \
    "$name" "$ot" "$om" "$(stat -c %s "$oursOut")" "${peerCmd[0]}" "$pt" "$pm" "$(stat -c %s "$peerOut")" \
    "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
  rm -f "$oursOut" "$peerOut"
}

compare zip "$work/ours.zip" "$work/peer.zip" -- "$tool" zip "$src" "$work/ours.zip" -- \
  bsdtar -c --format zip -f "$work/peer.zip" -C "$src" .
compare tar.xz "$work/ours.txz" "$work/peer.txz" -- "$tool" txz "$src" "$work/ours.txz" -- \
  bsdtar -cJf "$work/peer.txz" -C "$src" .
compare iso "$work/ours.iso" "$work/peer.iso" -- "$tool" iso "$src" "$work/ours.iso" -- \
  genisoimage -quiet -J -r -V BENCH -o "$work/peer.iso" "$src"

# For information only: other tools' own defaults.
info() {  # name output command…
  local name="$1" output="$2" t m
  shift 2
  read -r t m < <(measure "$@")
  printf '%-8s %-34s %7d ms %7d KiB %11d B\n' "$name" "$1 (information)" "$t" "$m" "$(stat -c %s "$output")"
  rm -f "$output"
}
if command -v 7z >/dev/null; then
  info zip "$work/7z.zip" sh -c 'cd "$1" && 7z a -tzip "$2" . >/dev/null' sh "$src" "$work/7z.zip"
  info 7z "$work/7z.7z" sh -c 'cd "$1" && 7z a "$2" . >/dev/null' sh "$src" "$work/7z.7z"
fi
if command -v xz >/dev/null; then
  info tar.xz "$work/xz.txz" sh -c 'tar -cf - -C "$1" . | xz -T0 >"$2"' sh "$src" "$work/xz.txz"
fi
