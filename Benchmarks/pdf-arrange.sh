#!/usr/bin/env bash
# The PDF page arrangement (the page editor's save and extract) as whole
# processes against qpdf, on a 1,000-page PDF with 2,000 outline items and
# 5,000 links between its pages, made once by the driver:
#   reverse  every page, last first          vs qpdf --pages . z-1
#   half     the odd pages (half deleted)    vs qpdf --pages . 1-z:odd
#   foreign  100 pages of another PDF put
#            after the 500th                 vs qpdf --pages . 1-500 foreign.pdf 1-100 . 501-z
#   turn     the same order, one page turned
#            (the shortcut)                  vs a plain qpdf in.pdf out.pdf
# Ours also carries the outline and the links to the pages that remain,
# which qpdf's page selection does not. Goals: within 2x the peer's time,
# the shortcut within 1.2x. Runs alternate (ours, qpdf, ...); prints medians
# of wall time and peak memory and the ratios.
# Run: Benchmarks/pdf-arrange.sh [build-folder]   (RUNS=3 by default; needs qpdf and GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${RUNS:-3}"
for need in qpdf /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "pdf-arrange: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
driver="$build/kest-pdf-arrange"
"$driver" make "$work/main.pdf" "$work/foreign.pdf"
m="$work/main.pdf" f="$work/foreign.pdf" o="$work/out/out.pdf"

comparePeers reverse "$driver" reverse "$m" "$f" "$o" -- qpdf "$m" --pages "$m" z-1 -- out.pdf
comparePeers half "$driver" half "$m" "$f" "$o" -- qpdf "$m" --pages "$m" 1-z:odd -- out.pdf
comparePeers foreign "$driver" foreign "$m" "$f" "$o" -- qpdf "$m" --pages "$m" 1-500 "$f" 1-100 "$m" 501-z -- out.pdf
comparePeers "turn (shortcut)" "$driver" turn "$m" "$f" "$o" -- qpdf "$m" out.pdf
