#!/usr/bin/env bash
# Comic books and e-books through the built Kestrand against the usual tools
# on the same files, whole runs with peak memory:
#   cbz → pdf    300 JPEG pages, against `img2pdf` on the unpacked pages
#   pdf → cbz    100 pages at 150 dpi, against `pdftoppm -r 150 -jpeg
#                -jpegopt quality=88` followed by `zip -0`
#   epub → txt   an EPUB of about 5 MB, against `pandoc -f epub -t plain`
# Runs alternate (ours, peer, …); medians are printed with the ratios
# (goals: at most 1.2× the time and 1.5× the peak memory).
# Run: Benchmarks/ebooks-vs-peers.sh [build-folder]   (PAGES=300 RUNS=3 by default)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
pages="${PAGES:-300}"
program="$build/Kestrand"
for need in img2pdf pdftoppm zip unzip pandoc rsvg-convert qpdf convert /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "ebooks-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME" "$work/jpg" "$work/svg"

# Comic pages: ten different 1600 × 2400 pictures, repeated.
for i in $(seq 0 9); do convert -size 1600x2400 plasma:fractal -seed "$i" -quality 85 "$work/svg/s$i.jpg"; done
for n in $(seq 1 "$pages"); do cp "$work/svg/s$((n % 10)).jpg" "$work/jpg/$(printf '%04d' "$n").jpg"; done
(cd "$work/jpg" && zip -q -0 "$work/comic.cbz" ./*.jpg)

# A 100-page text PDF drawn by cairo.
for i in $(seq 0 9); do
  {
    echo "<svg xmlns='http://www.w3.org/2000/svg' width='595pt' height='842pt' viewBox='0 0 595 842'>"
    for line in $(seq 0 40); do
      echo "<text x='50' y='$((80 + line * 17))' font-size='11' font-family='DejaVu Sans'>Line $line of page $i: the quick brown fox jumps over the lazy dog</text>"
    done
    echo "</svg>"
  } >"$work/svg/p$i.svg"
  rsvg-convert -f pdf -o "$work/svg/p$i.pdf" "$work/svg/p$i.svg"
done
list=(); for _ in $(seq 1 10); do list+=("$work"/svg/p?.pdf); done
qpdf --empty --pages "${list[@]}" -- "$work/doc.pdf"

# An EPUB of about 5 MB: words drawn at random, so that they do not deflate away.
python3 - "$work/book.md" <<'PY'
import random, sys
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9))) for _ in range(20000)]
with open(sys.argv[1], "w") as out:
    for c in range(1, 181):
        out.write(f"# Chapter {c}\n\n")
        for p in range(60):
            out.write(" ".join(random.choice(words) for _ in range(120)) + ".\n\n")
PY
pandoc -f markdown -t epub3 -o "$work/book.epub" "$work/book.md"

cat >"$work/pdftoppm-zip" <<SH
#!/bin/sh
set -e
pdftoppm -r 150 -jpeg -jpegopt quality=88 "\$1" "$work/out/p"
cd "$work/out" && zip -q -0 doc.cbz p-*.jpg
SH
chmod +x "$work/pdftoppm-zip"


echo "$runs runs each, medians; epub $(du -k "$work/book.epub" | cut -f1) KiB"
comparePeers "cbz ($pages pages) → pdf" "$program" convert "$work/comic.cbz" --to pdf -o "$work/out" -- \
  img2pdf "$work"/jpg/*.jpg -o "$work/out/comic.pdf"
comparePeers "pdf (100 pages) → cbz" "$program" convert "$work/doc.pdf" --to cbz -o "$work/out" -- \
  "$work/pdftoppm-zip" "$work/doc.pdf"
comparePeers "epub → txt" "$program" convert "$work/book.epub" --to txt -o "$work/out" -- \
  pandoc -f epub -t plain -o "$work/out/book.txt" "$work/book.epub"
