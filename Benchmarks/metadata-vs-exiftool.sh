#!/usr/bin/env bash
# A metadata rewrite through the built Kestrand (a library preset that sets
# the artist: the exiv2 road, no pixel decoded) against
# `exiftool -overwrite_original -Artist=x` on a copy of the same file: a
# 12-megapixel JPEG and a 100 MB uncompressed TIFF. Whole processes; runs
# alternate; medians of wall time and peak memory, and the ratios ours ÷ peer
# (goals: at most 1.2× the time, 1.5× the memory).
# Run: Benchmarks/metadata-vs-exiftool.sh [build-folder]   (RUNS=5 by default)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
program="$build/Kestrand"
for need in exiftool convert vips /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "metadata-vs-exiftool: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en
mkdir -p "$XDG_DATA_HOME/Kestrand" "$work/files"
cat > "$XDG_DATA_HOME/Kestrand/library.json" <<'JSON'
{"schemaVersion": 1, "presets": [{"id": "bench-artist", "name": "artist", "mode": "metadata",
 "options": {"metadata": {"removeAll": false, "removeLocation": false,
  "edits": [{"tag": "Artist", "value": "x"}]}}}]}
JSON

echo "making test files in $work …" >&2
convert -size 4000x3000 plasma:fractal -blur 0x1 -quality 92 "$work/files/photo.jpg"
vips gaussnoise "$work/noise.v" 5800 5800 --mean 128 --sigma 40
vips cast "$work/noise.v" "$work/grey.v" uchar
vips bandjoin "$work/grey.v $work/grey.v $work/grey.v" "$work/rgb.v"
vips copy "$work/rgb.v" "$work/files/scan.tif"
rm -f "$work"/*.v
exiftool -q -overwrite_original -Artist=old -XMP-dc:Title=old "$work/files/photo.jpg" "$work/files/scan.tif"

for file in photo.jpg scan.tif; do
  : >"$work/o"; : >"$work/p"
  for _ in $(seq 1 "$runs"); do
    fresh; timed "$program" convert "$work/files/$file" --preset bench-artist -o "$work/out" >>"$work/o"
    [ -n "$(ls "$work/out")" ] || { echo "metadata-vs-exiftool: Kestrand wrote nothing for $file" >&2; exit 1; }
    fresh; cp "$work/files/$file" "$work/out/$file"
    timed exiftool -overwrite_original -Artist=x "$work/out/$file" >>"$work/p"
  done
  ot=$(cut -d' ' -f1 "$work/o" | median); om=$(cut -d' ' -f2 "$work/o" | median)
  pt=$(cut -d' ' -f1 "$work/p" | median); pm=$(cut -d' ' -f2 "$work/p" | median)
  size=$(( $(stat -c %s "$work/files/$file") / 1000000 ))
  printf '%-24s ours %6d ms %8d KiB | exiftool %6d ms %8d KiB | time %sx, memory %sx\n' \
    "$file ($size MB)" "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
done
