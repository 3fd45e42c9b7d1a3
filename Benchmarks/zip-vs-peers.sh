#!/usr/bin/env bash
# Our package writer against `zip -r -X -5` on a 2,000-file EPUB-like tree and
# on about 300 MB of JPEGs, and our zlib stream against `pigz -p 1 -5 -z` on
# 200 MB of text (one thread both sides, level 5 both sides). Runs alternate
# (ours, peer, ours, peer …); prints median time, median peak memory, output
# size and the ratios. Our writer syncs the archive before it is moved into
# place; zip does not sync.
# Then the package reader against `unzip -p` (zip-reader-vs-unzip.sh).
# Run: Benchmarks/zip-vs-peers.sh [build-folder]   (RUNS=7, JPEG_MB=300, TEXT_MB=200)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-7}"
jpegMB="${JPEG_MB:-300}"
textMB="${TEXT_MB:-200}"
driver="$build/kest-zip-bench"
for need in zip pigz convert python3 unzip /usr/bin/time "$driver"; do
  command -v "$need" >/dev/null || { echo "zip-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The EPUB-like tree: 1,800 chapters of varied text, 193 small pictures, the
# package files around them.
book="$work/book"
mkdir -p "$book/META-INF" "$book/OEBPS/Text" "$book/OEBPS/Images"
printf 'application/epub+zip' > "$book/mimetype"
python3 - "$book" <<'PY'
import random, sys
root = sys.argv[1]
random.seed(5)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 10))) for _ in range(4000)]
def paragraph():
    return '<p>' + ' '.join(random.choice(words) for _ in range(random.randint(40, 120))) + '.</p>\n'
for i in range(1800):
    with open(f'{root}/OEBPS/Text/ch{i:04d}.xhtml', 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>'
                f'{i}</title><link rel="stylesheet" href="../style.css"/></head><body>\n')
        f.write(''.join(paragraph() for _ in range(random.randint(3, 14))))
        f.write('</body></html>\n')
items = ''.join(f'<item id="c{i}" href="Text/ch{i:04d}.xhtml" media-type="application/xhtml+xml"/>' for i in range(1800))
open(f'{root}/OEBPS/content.opf', 'w').write(f'<?xml version="1.0"?><package><manifest>{items}</manifest></package>\n')
open(f'{root}/OEBPS/toc.ncx', 'w').write('<ncx>' + ''.join(f'<navPoint id="n{i}"/>' for i in range(1800)) + '</ncx>\n')
open(f'{root}/OEBPS/style.css', 'w').write('body { margin: 1em; }\np { text-indent: 1em; }\n' * 40)
open(f'{root}/META-INF/container.xml', 'w').write('<?xml version="1.0"?><container><rootfiles><rootfile '
    'full-path="OEBPS/content.opf"/></rootfiles></container>\n')
PY
for i in 0 1 2 3 4; do
  convert -size 320x240 "plasma:fractal" -seed "$i" -quality 85 "$work/pic$i.jpg"
done
for i in $(seq 0 192); do cp "$work/pic$((i % 5)).jpg" "$book/OEBPS/Images/img$i.jpg"; done

# About JPEG_MB of photographs, a few distinct ones under many names.
photos="$work/photos"
mkdir -p "$photos"
for i in 0 1 2 3; do
  convert -size 3000x2000 "plasma:fractal" -seed "$i" -attenuate 0.4 +noise gaussian -quality 92 "$work/photo$i.jpg"
done
one=$(stat -c %s "$work/photo0.jpg")
count=$(( jpegMB * 1000000 / one ))
for i in $(seq 1 "$count"); do cp "$work/photo$((i % 4)).jpg" "$photos/p$i.jpg"; done

python3 - "$work/text.txt" "$textMB" <<'PY'
import random, sys
random.seed(9)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 10))) for _ in range(20000)]
target = int(sys.argv[2]) * 1000000
with open(sys.argv[1], 'w') as f:
    written = 0
    while written < target:
        line = ' '.join(random.choices(words, k=200)) + '\n'
        f.write(line)
        written += len(line)
PY


# one command's wall time in ms and peak memory in KiB: "ms kib"

compare() {  # name our-output peer-output peer-name -- our command -- peer command
  local name="$1" ourOut="$2" peerOut="$3" peerName="$4"
  shift 5
  local ourCmd=() peerCmd=()
  while [[ "$1" != "--" ]]; do ourCmd+=("$1"); shift; done
  shift
  peerCmd=("$@")
  local ours=() peer=() ourMem=() peerMem=() t m
  for _ in $(seq 1 "$runs"); do
    rm -f "$ourOut" "$peerOut"
    read -r t m < <(measure "${ourCmd[@]}"); ours+=("$t"); ourMem+=("$m")
    read -r t m < <(measure "${peerCmd[@]}"); peer+=("$t"); peerMem+=("$m")
  done
  local ot pt om pm
  ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  printf '%-24s ours %6d ms %7d KiB %10d B | %-16s %6d ms %7d KiB %10d B | time %s× memory %s×\n' \
    "$name" "$ot" "$om" "$(stat -c %s "$ourOut")" "$peerName" "$pt" "$pm" "$(stat -c %s "$peerOut")" \
    "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
}

compare "EPUB-like tree (2,000)" "$work/ours.zip" "$work/peer.zip" "zip -r -X -5" -- \
  "$driver" zip "$book" "$work/ours.zip" -- \
  sh -c 'cd "$1" && zip -q -r -X -5 "$2" .' sh "$book" "$work/peer.zip"
unzip -tq "$work/ours.zip" >/dev/null || echo "zip-vs-peers: unzip -t refused our EPUB-like archive" >&2
compare "$count JPEGs ($(( count * one / 1000000 )) MB)" "$work/ours.zip" "$work/peer.zip" "zip -r -X -5" -- \
  "$driver" zip "$photos" "$work/ours.zip" -- \
  sh -c 'cd "$1" && zip -q -r -X -5 "$2" .' sh "$photos" "$work/peer.zip"
unzip -tq "$work/ours.zip" >/dev/null || echo "zip-vs-peers: unzip -t refused our JPEG archive" >&2
compare "zlib, $textMB MB of text" "$work/ours.zz" "$work/peer.zz" "pigz -p 1 -5 -z" -- \
  "$driver" zlib "$work/text.txt" "$work/ours.zz" -- \
  sh -c 'pigz -p 1 -5 -z -c "$1" > "$2"' sh "$work/text.txt" "$work/peer.zz"
python3 -c 'import sys, zlib; zlib.decompress(open(sys.argv[1], "rb").read())' "$work/ours.zz" ||
  echo "zip-vs-peers: our zlib stream does not decode" >&2

# The reader's case lives in its own script (it needs its own package).
"$(dirname "$0")/zip-reader-vs-unzip.sh" "$build"
