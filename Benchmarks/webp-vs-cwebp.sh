#!/usr/bin/env bash
# Whole runs of kestrand-webp against cwebp at the same quality (75 both
# sides) on a 16×16 PNG and a 12-megapixel JPEG, and a batch of small JPEGs
# through `Kestrand convert --to webp` against cwebp run by xargs -P on every
# core. Runs alternate (ours, peer, ours, peer …); prints median time, median
# peak memory (one file only), output size and the ratios.
# Run: Benchmarks/webp-vs-cwebp.sh [build-folder] [batch-files]
#      (needs cwebp and ImageMagick's convert; GNU time for peak memory)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
files="${2:-1000}"
runs="${RUNS:-11}"
for need in cwebp convert /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "webp-vs-cwebp: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en
mkdir -p "$HOME" "$XDG_DATA_HOME"

convert -size 16x16 plasma:fractal "$work/tiny.png"
convert -size 4000x3000 plasma:fractal -attenuate 0.3 +noise gaussian -quality 90 "$work/photo.jpg"
mkdir -p "$work/batch"
convert "$work/photo.jpg" -resize 640x480 -quality 90 "$work/small.jpg"
for i in $(seq 1 "$files"); do cp "$work/small.jpg" "$work/batch/p$i.jpg"; done


# one command's wall time in ms and peak memory in KiB: "ms kib"

single() {  # name input
  local name="$1" input="$2" ours=() peer=() ourMem=() peerMem=()
  for _ in $(seq 1 "$runs"); do
    rm -f "$work/ours.webp" "$work/peer.webp"
    read -r t m < <(measure "$build/kestrand-webp" "$input" "$work/ours.webp" 75); ours+=("$t"); ourMem+=("$m")
    read -r t m < <(measure cwebp -quiet -q 75 "$input" -o "$work/peer.webp"); peer+=("$t"); peerMem+=("$m")
  done
  local ot pt om pm
  ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  printf '%-22s kestrand-webp %6d ms %7d KiB %9d B | cwebp %6d ms %7d KiB %9d B | time %s× memory %s×\n' \
    "$name" "$ot" "$om" "$(stat -c %s "$work/ours.webp")" "$pt" "$pm" "$(stat -c %s "$work/peer.webp")" \
    "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
}

single "16×16 PNG→WebP" "$work/tiny.png"
single "12 MP JPEG→WebP" "$work/photo.jpg"

batchRuns=$(( runs < 5 ? runs : 5 ))
ours=() peer=()
for _ in $(seq 1 "$batchRuns"); do
  rm -rf "$work/out"; mkdir -p "$work/out"
  read -r t _ < <(measure "$build/Kestrand" convert "$work/batch" -r --to webp -q 75 -o "$work/out"); ours+=("$t")
  oursBytes=$(du -sb "$work/out" | cut -f1)
  rm -rf "$work/out"; mkdir -p "$work/out"
  read -r t _ < <(measure sh -c 'cd "$1" && ls | xargs -P"$(nproc)" -I{} cwebp -quiet -q 75 {} -o "$2/{}.webp"' \
    sh "$work/batch" "$work/out"); peer+=("$t")
  peerBytes=$(du -sb "$work/out" | cut -f1)
done
runs=$batchRuns
ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
printf '%-22s Kestrand %6d ms %11d B | xargs -P%d cwebp %6d ms %11d B | time %s×\n' \
  "$files JPEGs→WebP" "$ot" "$oursBytes" "$(nproc)" "$pt" "$peerBytes" "$(ratio "$ot" "$pt")"
