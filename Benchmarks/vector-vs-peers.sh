#!/usr/bin/env bash
# The vector and PostScript engines of the built Kestrand against the
# programs users would otherwise run on the same files: SVG to PNG and to PDF
# (`--to png|pdf` against `rsvg-convert`) on a tree drawn by graphviz and on
# a generated map-like drawing of 40,000 paths, and a 300-page PostScript file
# to PDF against the very Ghostscript command the engine runs, started alone.
# Runs alternate; prints median wall time and median peak memory of each and
# the ratios (goal: at most 1.2× the time, 1.5× the memory).
# Run: Benchmarks/vector-vs-peers.sh [build-folder]
#      (needs rsvg-convert, dot, gs, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
program="$build/Kestrand"
for need in rsvg-convert dot gs /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "vector-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

# A tree of 300 nodes, as graphviz draws it.
{
  echo "digraph g { node [shape=box style=filled fillcolor=lightblue];"
  for i in $(seq 2 300); do echo "n$((i / 2)) -> n$i;"; done
  echo "}"
} | dot -Tsvg >"$work/graph.svg"
# A map: 40,000 filled and stroked polygons on a 4000 × 3000 sheet.
awk 'BEGIN {
  srand(7);
  print "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"3000\">";
  for (i = 0; i < 40000; i++) {
    x = rand() * 4000; y = rand() * 3000;
    printf "<path d=\"M%.1f %.1f", x, y;
    for (k = 0; k < 8; k++) { x += rand() * 40 - 20; y += rand() * 40 - 20; printf " L%.1f %.1f", x, y }
    printf " Z\" fill=\"#%02x%02x%02x\" stroke=\"#333\" stroke-width=\"0.7\" fill-opacity=\"0.6\"/>\n", \
      int(rand() * 255), int(rand() * 255), int(rand() * 255);
  }
  print "</svg>" }' >"$work/map.svg"
# 300 pages of text and shapes, as Ghostscript's PostScript writer makes them.
{
  echo "%!PS"
  echo "/Helvetica findfont 11 scalefont setfont"
  for p in $(seq 1 300); do
    for l in $(seq 1 50); do echo "50 $((780 - l * 14)) moveto (Page $p line $l: the quick brown fox jumps over the lazy dog 0123456789) show"; done
    echo "0.2 0.4 0.8 setrgbcolor 400 700 120 60 rectfill 0 setgray showpage"
  done
} >"$work/source.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -o "$work/report.ps" "$work/source.ps"


echo "$runs runs each, medians"
for name in graph map; do
  comparePeers "$name.svg to PNG" "$program" convert "$work/$name.svg" --to png -o "$work/out" -- \
    rsvg-convert -f png -o "$work/out/$name.png" "$work/$name.svg"
  comparePeers "$name.svg to PDF" "$program" convert "$work/$name.svg" --to pdf -o "$work/out" -- \
    rsvg-convert -f pdf -o "$work/out/$name.pdf" "$work/$name.svg"
done
comparePeers "300-page PS to PDF" "$program" convert "$work/report.ps" --to pdf -o "$work/out" -- \
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$work/out/report.pdf" "$work/report.ps"
