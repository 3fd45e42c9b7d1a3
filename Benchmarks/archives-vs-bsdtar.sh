#!/usr/bin/env bash
# Archives, Kestrand against the tools built on the same library.
# Unpacking: `Kestrand convert X --preset arc-extract` against `bsdtar -xf`, on a
# ZIP of 20,000 files (1.9 GB) and a tar.xz of 80,000 small files.
# Packing: a folder (by default 2 GB: half text-like, half random, in 1 MB to
# 8 MB files and a few thousand small ones) into ZIP, tar.xz and an ISO image
# with DocArchiveKit (bench-ArchivePackTool) against `bsdtar -c` and
# `genisoimage -J -r -V`; `7z a` and `xz -T0` run once each, for information.
# Runs alternate (ours, peer, ours, peer …) so machine load falls on both; each
# line shows the median wall time and peak memory (GNU time) and the ratios
# (Kestrand ÷ peer).
# Run: Benchmarks/archives-vs-bsdtar.sh [build-folder]
#      SCALE=0.05 makes every size and count that fraction (a quick look);
#      ARCHIVE_BENCH_MB sets the packed folder's size in MB (default 2048 × SCALE);
#      RUNS=3 (the default) runs per side; ARCHIVE_BENCH_TMP for the scratch folder.
# Needs: bsdtar, genisoimage, zip, python3, GNU time (/usr/bin/time).
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
scale="${SCALE:-1}"
megabytes="${ARCHIVE_BENCH_MB:-$(awk -v s="$scale" 'BEGIN { m = int(2048 * s); print (m < 1 ? 1 : m) }')}"
kestrand="$build/Kestrand"
tool="$build/bench-ArchivePackTool"
for need in bsdtar genisoimage zip python3 /usr/bin/time "$kestrand" "$tool"; do
  command -v "$need" >/dev/null || { echo "archives-vs-bsdtar: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d "${ARCHIVE_BENCH_TMP:-${TMPDIR:-/tmp}}/archives-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en LC_ALL=C.UTF-8


# one command's wall time in ms and peak memory in KiB: "ms kib"
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; cat "$work/time" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")"
}

# name ours-output peer-output -- ours command… -- peer command…
# Each side's output (a file, or a folder for unpacking) is removed before
# each of its runs; the last runs' outputs give the sizes.
compare() {
  local name="$1" oursOut="$2" peerOut="$3"
  shift 4
  local oursCmd=() peerCmd=()
  while [[ "$1" != "--" ]]; do oursCmd+=("$1"); shift; done
  shift
  peerCmd=("$@")
  local ours=() peer=() ourMem=() peerMem=() t m
  for _ in $(seq 1 "$runs"); do
    rm -rf "$oursOut"; [[ "$oursOut" == */ ]] && mkdir -p "$oursOut"
    read -r t m < <(measure "${oursCmd[@]}"); ours+=("$t"); ourMem+=("$m")
    rm -rf "$peerOut"; [[ "$peerOut" == */ ]] && mkdir -p "$peerOut"
    read -r t m < <(measure "${peerCmd[@]}"); peer+=("$t"); peerMem+=("$m")
  done
  local ot pt om pm
  ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  printf '%-20s Kestrand %8d ms %8d KiB %11d B | %-12s %8d ms %8d KiB %11d B | time %s× memory %s×\n' \
    "$name" "$ot" "$om" "$(du -sb "$oursOut" | cut -f1)" "${peerCmd[0]##*/}" "$pt" "$pm" \
    "$(du -sb "$peerOut" | cut -f1)" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
  rm -rf "$oursOut" "$peerOut"
}

# ---- Unpacking ----
# Files of mixed content (half random, half text) so the ZIP is neither all
# stored nor all deflated.
python3 - "$work" "$scale" <<'PY'
import os, sys, random
work, scale = sys.argv[1], float(sys.argv[2])
rnd = random.Random(7)
def tree(root, count, size):
    for i in range(count):
        d = os.path.join(root, "d%03d" % (i % 200))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
            half = size // 2
            f.write(rnd.randbytes(half))
            f.write((b"line %d of some text\n" % i) * ((size - half) // 20 + 1))
tree(os.path.join(work, "big"), max(1, int(20000 * scale)), 95000)
tree(os.path.join(work, "small"), max(1, int(80000 * scale)), 600)
PY
(cd "$work/big" && zip -qr -1 "$work/big.zip" .)
(cd "$work/small" && bsdtar -cJf "$work/small.tar.xz" .)
rm -rf "$work/big" "$work/small"
echo "unpacking: big.zip $(stat -c %s "$work/big.zip") B, small.tar.xz $(stat -c %s "$work/small.tar.xz") B"
for archive in big.zip small.tar.xz; do
  compare "unpack $archive" "$work/o/" "$work/p/" -- \
    "$kestrand" convert "$work/$archive" --preset arc-extract -o "$work/o" -- \
    bsdtar -xf "$work/$archive" -C "$work/p"
done
rm -f "$work/big.zip" "$work/small.tar.xz"

# ---- Packing ----
# Per MB of the folder's size one file of text-like lines or of random bytes,
# every tenth MB split into 256 small files.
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
echo "packing: folder of $(du -sb "$src" | cut -f1) B in $(find "$src" -type f | wc -l) files"

compare "pack zip" "$work/ours.zip" "$work/peer.zip" -- "$tool" zip "$src" "$work/ours.zip" -- \
  bsdtar -c --format zip -f "$work/peer.zip" -C "$src" .
compare "pack tar.xz" "$work/ours.txz" "$work/peer.txz" -- "$tool" txz "$src" "$work/ours.txz" -- \
  bsdtar -cJf "$work/peer.txz" -C "$src" .
compare "pack iso" "$work/ours.iso" "$work/peer.iso" -- "$tool" iso "$src" "$work/ours.iso" -- \
  genisoimage -quiet -J -r -V BENCH -o "$work/peer.iso" "$src"

# For information only: other tools' own defaults.
info() {  # name output command…
  local name="$1" output="$2" t m
  shift 2
  read -r t m < <(measure "$@")
  printf '%-20s %-34s %8d ms %8d KiB %11d B\n' "$name" "$1 (information)" "$t" "$m" "$(stat -c %s "$output")"
  rm -f "$output"
}
if command -v 7z >/dev/null; then
  info zip "$work/7z.zip" sh -c 'cd "$1" && 7z a -tzip "$2" . >/dev/null' sh "$src" "$work/7z.zip"
  info 7z "$work/7z.7z" sh -c 'cd "$1" && 7z a "$2" . >/dev/null' sh "$src" "$work/7z.7z"
fi
if command -v xz >/dev/null; then
  info tar.xz "$work/xz.txz" sh -c 'tar -cf - -C "$1" . | xz -T0 >"$2"' sh "$src" "$work/xz.txz"
fi
