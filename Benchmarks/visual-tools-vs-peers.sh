#!/usr/bin/env bash
# The Lanczos upscale of the built Kestrand against the plain vips tools on
# the same picture: a 1000 × 800 photo-like PNG enlarged four times with a
# library preset (mode upscale, scale 4) against `vips resize 4 --kernel
# lanczos3` followed by `vips sharpen`, both writing PNG. Runs alternate;
# prints median wall time and median peak memory of each, the ratios (goal:
# at most 1.2× the time, 1.5× the memory) and the PSNR between the results.
# Run: Benchmarks/visual-tools-vs-peers.sh [build-folder]
#      (needs vips, ImageMagick's convert, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
program="$build/Kestrand"
for need in vips convert /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "visual-tools-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_DATA_HOME/Kestrand"
cat >"$XDG_DATA_HOME/Kestrand/library.json" <<'JSON'
{"schemaVersion": 1, "presets": [{"id": "bench-upscale-4", "name": "x4", "target": "png", "mode": "upscale",
 "options": {"upscale": {"scale": 4}}}]}
JSON

convert -size 1000x800 plasma:fractal -seed 7 -blur 0x1 -depth 8 "$work/photo.png"
peer="vips resize $work/photo.png $work/out/resized.v 4 --kernel lanczos3 && vips sharpen $work/out/resized.v photo.png"
comparePeers "Lanczos x4, 1000x800 PNG" "$program" convert "$work/photo.png" --preset bench-upscale-4 -o "$work/out" \
  -- sh -c "$peer"

# How close the two results are: PSNR over every band.
"$program" convert "$work/photo.png" --preset bench-upscale-4 -o "$work/ours" >/dev/null
mkdir -p "$work/out" && (cd "$work/out" && sh -c "$peer")
vips subtract "$work/ours/photo.png" "$work/out/photo.png" "$work/diff.v"
vips multiply "$work/diff.v" "$work/diff.v" "$work/square.v"
mse=$(vips avg "$work/square.v")
awk -v m="$mse" 'BEGIN { printf "PSNR of Kestrand against the peer: %.2f dB\n", (m > 0 ? 10 * log(255 * 255 / m) / log(10) : 99) }'
