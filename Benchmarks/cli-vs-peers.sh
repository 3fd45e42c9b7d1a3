#!/usr/bin/env bash
# Times whole processes on the same files: `Kestrand convert` against the
# vips command line and ImageMagick's `convert`, for JPEG→PNG, JPEG→WebP and
# a 1600 px resize of a 12-megapixel photo, plus a 200-file batch that should
# use every core. Prints medians and ratios.
# Run: Benchmarks/cli-vs-peers.sh [build-folder]   (needs imagemagick, libvips-tools)
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
kestrand="$(cd "$build" && pwd)/Kestrand"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en
mkdir -p "$HOME" "$XDG_DATA_HOME/Kestrand"
runs=5

# A resize preset: the command line has no size option, a library preset does.
cat > "$XDG_DATA_HOME/Kestrand/library.json" <<'JSON'
{"schemaVersion": 1, "presets": [{"id": "bench-1600", "name": "1600", "target": "jpg",
 "options": {"image": {"resize": "longEdge", "longEdge": 1600, "unit": "px", "rotate": 0,
  "flipH": false, "flipV": false, "grayscale": false, "trimTransparent": false,
  "removeBackground": false, "stripMetadata": false, "keepColorProfile": true,
  "pngMaxCompression": false, "losslessWebP": false}}}]}
JSON

convert -size 4000x3000 plasma:fractal -quality 90 "$work/photo.jpg"
mkdir -p "$work/batch"
convert "$work/photo.jpg" -resize 800x600 "$work/small.jpg"
for i in $(seq 1 200); do cp "$work/small.jpg" "$work/batch/p$i.jpg"; done

now() { date +%s%N; }
# median of $runs runs of a command, in milliseconds; output folder emptied first
median() {
  local times=()
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out"; mkdir -p "$work/out"
    local start end
    start=$(now); "$@" >/dev/null 2>&1; end=$(now)
    times+=($(( (end - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

report() {  # name kestrand-ms vips-ms magick-ms
  printf '%-18s Kestrand %6d ms  vips %6d ms  convert %6d ms  Kestrand/vips %s  convert/Kestrand %s\n' \
    "$1" "$2" "$3" "$4" "$(ratio "$2" "$3")" "$(ratio "$4" "$2")"
}

k=$(median "$kestrand" convert "$work/photo.jpg" --to png -o "$work/out")
v=$(median vips copy "$work/photo.jpg" "$work/out/photo.png")
m=$(median convert "$work/photo.jpg" "$work/out/photo.png")
report "JPEG→PNG" "$k" "$v" "$m"

k=$(median "$kestrand" convert "$work/photo.jpg" --to webp -o "$work/out")
v=$(median vips copy "$work/photo.jpg" "$work/out/photo.webp")
m=$(median convert "$work/photo.jpg" "$work/out/photo.webp")
report "JPEG→WebP" "$k" "$v" "$m"

k=$(median "$kestrand" convert "$work/photo.jpg" --preset bench-1600 -o "$work/out")
v=$(median vips thumbnail "$work/photo.jpg" "$work/out/photo.jpg" 1600)
m=$(median convert "$work/photo.jpg" -resize 1600x1600 "$work/out/photo.jpg")
report "resize 1600 px" "$k" "$v" "$m"

batch=$(median "$kestrand" convert "$work/batch" -r --to png -o "$work/out")
one=$(median "$kestrand" convert "$work/batch/p1.jpg" --to png -o "$work/out")
cores=$(nproc)
speedup=$(awk -v b="$batch" -v o="$one" 'BEGIN { printf "%.1f", (b > 0 ? 200 * o / b : 0) }')
printf '%-18s %d files in %d ms; one file %d ms; speed-up %s× on %d cores (goal ≥ %s×)\n' \
  "batch JPEG→PNG" 200 "$batch" "$one" "$speedup" "$cores" "$(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.7 * c }')"
