#!/usr/bin/env bash
# The "resize" quick action on a 40-megapixel JPEG at 1600 pixels, through
# the built program, against `vipsthumbnail -s 1600` on the same file. Runs
# alternate (ours, vipsthumbnail, …); prints median wall time, median peak
# memory and the ratios.
# Run: Benchmarks/recipes-renders.sh [build-folder]
#      (needs vips's tools and GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-7}"
program="$build/Kestrand"
for need in vips vipsthumbnail /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "recipes-renders: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/out"

# 7,296 × 5,472: a 40-megapixel photo with grain, as a camera writes it.
vips gaussnoise "$work/noise.v" 7296 5472 --sigma 40 --mean 128
vips cast "$work/noise.v" "$work/noise8.v" uchar
vips bandjoin "$work/noise8.v $work/noise8.v $work/noise8.v" "$work/rgb.v"
vips copy "$work/rgb.v" "$work/photo.jpg[Q=90]" --interpretation srgb
rm -f "$work"/*.v

measure() { rm -rf "$work/out" && mkdir -p "$work/out"; timed "$@"; }

: >"$work/ours"; : >"$work/peer"
for _ in $(seq 1 "$runs"); do
  measure "$program" --convert resize --pixels 1600 --output "$work/out" -- "$work/photo.jpg" >>"$work/ours"
  measure vipsthumbnail "$work/photo.jpg" -s 1600 -o "$work/out/thumb.png" >>"$work/peer"
done
ot=$(cut -d' ' -f1 "$work/ours" | median); om=$(cut -d' ' -f2 "$work/ours" | median)
pt=$(cut -d' ' -f1 "$work/peer" | median); pm=$(cut -d' ' -f2 "$work/peer" | median)
echo "resize of one 7296×5472 JPEG to 1600 (PNG), $runs runs each, medians"
printf 'resize %6d ms %8d KiB | vipsthumbnail %6d ms %8d KiB | time %sx, memory %sx\n' \
  "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
