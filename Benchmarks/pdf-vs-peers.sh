#!/usr/bin/env bash
# The PDF engine of the built Kestrand against poppler's and qpdf's own
# programs on the same files: 150 dpi PNGs of every page of a 50-page text
# PDF and of a 10-page scan (`--to png` against `pdftoppm -r 150 -png`), and
# a rotation plus split of 500 pages (the pdf-rotate-right preset, then
# pdf-split on its result, against `qpdf --rotate=+90 --split-pages`). Pages are drawn by cairo (rsvg-convert), scans made by
# ImageMagick, documents put together by qpdf. Runs alternate; prints median
# wall time and median peak memory of each and the ratios (goal: at most
# 1.2× the time, 1.5× the memory).
# Run: Benchmarks/pdf-vs-peers.sh [build-folder]
#      (needs rsvg-convert, qpdf, pdftoppm, ImageMagick's convert, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
program="$build/Kestrand"
for need in rsvg-convert qpdf pdftoppm convert /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "pdf-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME" "$work/pages"

for i in $(seq 0 9); do
  {
    echo "<svg xmlns='http://www.w3.org/2000/svg' width='595pt' height='842pt' viewBox='0 0 595 842'>"
    echo "<text x='50' y='80' font-size='28' font-family='DejaVu Sans'>Chapter $i</text>"
    for line in $(seq 0 40); do
      echo "<text x='50' y='$((120 + line * 17))' font-size='11' font-family='DejaVu Sans'>Line $line of page $i: the quick brown fox jumps over the lazy dog 0123456789</text>"
    done
    echo "</svg>"
  } >"$work/pages/p$i.svg"
  rsvg-convert -f pdf -o "$work/pages/p$i.pdf" "$work/pages/p$i.svg"
  convert -size 1700x2200 plasma:fractal -seed "$i" -quality 85 "$work/pages/s$i.jpg"
  echo "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='612pt' height='792pt' viewBox='0 0 612 792'><image width='612' height='792' xlink:href='s$i.jpg'/></svg>" >"$work/pages/s$i.svg"
  (cd "$work/pages" && rsvg-convert -f pdf -o "s$i.pdf" "s$i.svg")
done
text=(); long=()
for _ in $(seq 1 5); do text+=("$work"/pages/p?.pdf); done
for _ in $(seq 1 50); do long+=("$work"/pages/p?.pdf); done
qpdf --empty --pages "${text[@]}" -- "$work/text.pdf"
qpdf --empty --pages "$work"/pages/s?.pdf -- "$work/scan.pdf"
qpdf --empty --pages "${long[@]}" -- "$work/long.pdf"

# Both presets one after the other; the peak is the larger of the two runs.
cat >"$work/rotate-split" <<SH
#!/bin/sh
set -e
rm -rf "$work/mid"
"$program" convert "\$1" --preset pdf-rotate-right -o "$work/mid"
"$program" convert "$work/mid/\$(basename "\$1")" --preset pdf-split -o "\$2"
SH
chmod +x "$work/rotate-split"

echo "$runs runs each, medians"
comparePeers "50 text pages to PNG" "$program" convert "$work/text.pdf" --to png -o "$work/out" -- \
  pdftoppm -r 150 -png "$work/text.pdf" "$work/out/p"
comparePeers "10 scanned pages to PNG" "$program" convert "$work/scan.pdf" --to png -o "$work/out" -- \
  pdftoppm -r 150 -png "$work/scan.pdf" "$work/out/p"
comparePeers "500 pages rotated + split" "$work/rotate-split" "$work/long.pdf" "$work/out" -- \
  qpdf --rotate=+90 --split-pages "$work/long.pdf" "$work/out/p.pdf"
