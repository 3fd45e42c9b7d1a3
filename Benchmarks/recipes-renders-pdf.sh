#!/usr/bin/env bash
# Every page of a 200-page PDF to a PNG with a long side of 1600 pixels: the
# "pdf-render" quick action of the built Kestrand against poppler's own
# `pdftocairo -png -scale-to 1600`, on the same file. Pages are drawn by
# cairo (rsvg-convert: text, shapes and a gradient) and put together by qpdf,
# ten different pages twenty times over. Runs alternate; prints median wall
# time and median peak memory of each and the ratios (goal: at most 1.2× the
# time, 1.5× the memory), then the peak memory at 50 pages, which must be
# the same as at 200 (memory flat per page).
# Run: Benchmarks/recipes-renders-pdf.sh [build-folder]
#      (needs rsvg-convert, qpdf, pdftocairo, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
program="$build/Kestrand"
for need in rsvg-convert qpdf pdftocairo /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "recipes-renders-pdf: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/pages"

for i in $(seq 0 9); do
  {
    echo "<svg xmlns='http://www.w3.org/2000/svg' width='612pt' height='792pt' viewBox='0 0 612 792'>"
    echo "<defs><linearGradient id='g'><stop offset='0' stop-color='#2050c0'/><stop offset='1' stop-color='#f0c040'/></linearGradient></defs>"
    echo "<rect x='40' y='40' width='532' height='120' fill='url(#g)'/>"
    echo "<circle cx='$((100 + i * 40))' cy='260' r='60' fill='#c03030' opacity='0.7'/>"
    for line in $(seq 0 24); do
      echo "<text x='50' y='$((360 + line * 16))' font-size='12' font-family='DejaVu Sans'>Page $i line $line: the quick brown fox jumps over the lazy dog 0123456789</text>"
    done
    echo "</svg>"
  } >"$work/pages/p$i.svg"
  rsvg-convert -f pdf -o "$work/pages/p$i.pdf" "$work/pages/p$i.svg"
done
pages=()
for _ in $(seq 1 20); do pages+=("$work"/pages/p?.pdf); done
qpdf --empty --pages "${pages[@]}" -- "$work/doc.pdf"
qpdf --empty --pages "${pages[@]:0:50}" -- "$work/short.pdf"

measure() { rm -rf "$work/out" && mkdir -p "$work/out"; timed "$@"; }

: >"$work/ours"; : >"$work/peer"
for _ in $(seq 1 "$runs"); do
  measure "$program" --convert pdf-render --pixels 1600 --output "$work/out" -- "$work/doc.pdf" >>"$work/ours"
  measure pdftocairo -png -scale-to 1600 "$work/doc.pdf" "$work/out/p" >>"$work/peer"
done
ot=$(cut -d' ' -f1 "$work/ours" | median); om=$(cut -d' ' -f2 "$work/ours" | median)
pt=$(cut -d' ' -f1 "$work/peer" | median); pm=$(cut -d' ' -f2 "$work/peer" | median)
echo "200 letter pages at 1600 pixels, $runs runs each, medians"
printf 'pdf-render %6d ms %8d KiB | pdftocairo %6d ms %8d KiB | time %sx, memory %sx\n' \
  "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
short=$(measure "$program" --convert pdf-render --pixels 1600 --output "$work/out" -- "$work/short.pdf" | cut -d' ' -f2)
echo "pdf-render peak memory: 50 pages $short KiB, 200 pages $om KiB"
