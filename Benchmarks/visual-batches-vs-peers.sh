#!/usr/bin/env bash
# The visual batches of the built Kestrand against the plain tools on the
# same files: 20 text PDFs of 25 pages each (500 pages) merged with the
# pdf-merge preset against `qpdf --empty --pages … -- out.pdf`, and 100 scan
# pages (single-page TIFFs of 1700 × 2200 pixels) bound with the
# img-multipage-tiff preset against `tiffcp -c lzw`. Pages are drawn by cairo
# (rsvg-convert), scans made by ImageMagick. Runs alternate; prints median
# wall time and median peak memory of each and the ratios (goal: at most
# 1.2× the time, 1.5× the memory).
# Run: Benchmarks/visual-batches-vs-peers.sh [build-folder]
#      (needs rsvg-convert, qpdf, tiffcp, ImageMagick's convert, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
program="$build/Kestrand"
for need in rsvg-convert qpdf tiffcp convert /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "visual-batches-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME" "$work/pages" "$work/docs" "$work/scans"

for i in $(seq 0 24); do
  {
    echo "<svg xmlns='http://www.w3.org/2000/svg' width='595pt' height='842pt' viewBox='0 0 595 842'>"
    echo "<text x='50' y='80' font-size='28' font-family='DejaVu Sans'>Chapter $i</text>"
    for line in $(seq 0 40); do
      echo "<text x='50' y='$((120 + line * 17))' font-size='11' font-family='DejaVu Sans'>Line $line of page $i: the quick brown fox jumps over the lazy dog 0123456789</text>"
    done
    echo "</svg>"
  } >"$work/pages/p$i.svg"
  rsvg-convert -f pdf -o "$work/pages/p$i.pdf" "$work/pages/p$i.svg"
done
qpdf --empty --pages "$work"/pages/p*.pdf -- "$work/pages/doc.pdf"
docs=()
for d in $(seq -w 1 20); do cp "$work/pages/doc.pdf" "$work/docs/d$d.pdf"; docs+=("$work/docs/d$d.pdf"); done
for s in $(seq 0 9); do convert -size 1700x2200 plasma:fractal -seed "$s" -depth 8 "$work/pages/s$s.tif"; done
scans=()
for n in $(seq -w 1 100); do cp "$work/pages/s$((10#$n % 10)).tif" "$work/scans/s$n.tif"; scans+=("$work/scans/s$n.tif"); done


echo "$runs runs each, medians"
comparePeers "20 PDFs, 500 pages, merged" "$program" convert "${docs[@]}" --preset pdf-merge -o "$work/out" -- \
  qpdf --empty --pages "${docs[@]}" -- "$work/out/merged.pdf"
comparePeers "100 pages into one TIFF" "$program" convert "${scans[@]}" --preset img-multipage-tiff -o "$work/out" -- \
  tiffcp -c lzw "${scans[@]}" "$work/out/bound.tif"
