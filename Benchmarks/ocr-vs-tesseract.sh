#!/usr/bin/env bash
# Text recognition through the built Kestrand against the tesseract program
# on the same ten scanned pages at 300 dpi (Korean and English text drawn by
# ImageMagick): `--preset img-ocr` on a ten-page TIFF, in process, against
# `tesseract pages.txt out -l LANGS pdf` on the same pages as PNG files, LANGS
# being what both engines ask for: every installed one of kor, eng, jpn,
# chi_sim and chi_tra.
# Then the backdrop cut-out of a 24-megapixel product shot, in megapixels a
# second (the whole conversion minus the plain conversion of the same file).
# Runs alternate; medians of wall time and peak memory, and the ratios
# (goals: at most 1.2× the time, 1.5× the memory).
# Run: Benchmarks/ocr-vs-tesseract.sh [build-folder]   (RUNS=3 by default)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
program="$build/Kestrand"
for need in tesseract convert /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "ocr-vs-tesseract: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME" "$work/pages"

for i in $(seq 1 10); do
  args=()
  for l in $(seq 0 24); do
    args+=(-annotate "+150+$((250 + l * 120))" "줄 $l 쪽 $i: 보고서 내용과 the quick brown fox jumps over the lazy dog $l")
  done
  convert -size 2480x3508 xc:white -fill black -font 'Noto-Serif-CJK-KR' -pointsize 42 "${args[@]}" \
    -units PixelsPerInch -density 300 "$work/pages/p$(printf '%02d' "$i").png"
  echo "$work/pages/p$(printf '%02d' "$i").png" >>"$work/pages.txt"
done
convert "$work"/pages/p*.png -compress lzw -units PixelsPerInch -density 300 "$work/scan.tiff"

langs=$(tesseract --list-langs 2>/dev/null | grep -xE 'kor|eng|jpn|chi_sim|chi_tra' |
  awk '{ o[$0] = 1 } END { n = split("kor eng jpn chi_sim chi_tra", c, " "); s = "";
         for (i = 1; i <= n; i++) if (c[i] in o) s = s (s ? "+" : "") c[i]; print (s ? s : "eng") }')
fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; }
: >"$work/o"; : >"$work/p"
for _ in $(seq 1 "$runs"); do
  fresh; timed "$program" convert "$work/scan.tiff" --preset img-ocr -o "$work/out" >>"$work/o"
  fresh; timed tesseract "$work/pages.txt" "$work/out/t" -l "$langs" pdf >>"$work/p"
done
ot=$(cut -d' ' -f1 "$work/o" | median); om=$(cut -d' ' -f2 "$work/o" | median)
pt=$(cut -d' ' -f1 "$work/p" | median); pm=$(cut -d' ' -f2 "$work/p" | median)
printf '%-28s ours %7d ms %8d KiB | tesseract %7d ms %8d KiB | time %sx, memory %sx\n' \
  "10 pages at 300 dpi → pdf ($langs)" "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"

convert -size 6000x4000 xc:white -fill '#c03020' -draw 'roundrectangle 1500,1000 4500,3000 200,200' \
  -quality 92 "$work/shot.jpg"
: >"$work/c"; : >"$work/n"
for _ in $(seq 1 "$runs"); do
  fresh; timed "$program" convert "$work/shot.jpg" --preset img-remove-bg -o "$work/out" >>"$work/c"
  fresh; timed "$program" convert "$work/shot.jpg" --to png -o "$work/out" >>"$work/n"
done
ct=$(cut -d' ' -f1 "$work/c" | median); nt=$(cut -d' ' -f1 "$work/n" | median)
cm=$(cut -d' ' -f2 "$work/c" | median)
awk -v c="$ct" -v n="$nt" -v m="$cm" 'BEGIN {
  d = c - n; printf "backdrop cut-out, 24 Mpx      %d ms (plain %d ms), %.1f Mpx/s for the step, peak %d KiB\n",
  c, n, (d > 0 ? 24000 / d : 0), m }'
