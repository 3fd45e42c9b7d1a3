#!/usr/bin/env bash
# Whole runs of `Kestrand convert` for Office packages and HWPX documents.
# First a macro-enabled Word package of about 100 MB (a small document, a VBA
# project and media of mixed compressibility) to a macro-free one, against
# `unzip -q` plus `zip -q -r -X` of the same package, the same inflating and
# deflating without our checks: goals at most 1.2 times its wall time and a
# peak resident memory of at most 1.5 times the unpacked size (the whole
# package is held in memory). Then, with no outside program for HWPX, our
# reader and writer on 1,000- and 10,000-paragraph documents (md→hwpx and
# hwpx→md): the larger run may take at most 12 times the smaller.
# Run:   Benchmarks/ooxml-vs-peers.sh [build-folder]      RUNS=3 by default
# Needs: zip, unzip, python3, GNU time (/usr/bin/time).
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
[[ -x "$build/Kestrand" ]] || { echo "no Kestrand in $build" >&2; exit 1; }
for need in zip unzip /usr/bin/python3 /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "ooxml-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

echo "making the inputs in $work …" >&2
/usr/bin/python3 - "$work/big.docm" <<'PY'
import os, random, sys, zipfile
random.seed(7)
w = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
r = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml',
  '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="xml" ContentType="application/xml"/><Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/>'
  '<Default Extension="png" ContentType="image/png"/>'
  '<Override PartName="/word/document.xml" ContentType="application/vnd.ms-word.document.macroEnabled.main+xml"/>'
  '<Override PartName="/word/vbaData.xml" ContentType="application/vnd.ms-word.vbaData+xml"/></Types>')
z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="%s/officeDocument" Target="word/document.xml"/></Relationships>' % r)
body = ''.join('<w:p><w:r><w:t>Paragraph %d of a long report with some words in it.</w:t></w:r></w:p>' % i for i in range(200000))
z.writestr('word/document.xml', '<?xml version="1.0"?><w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (w, body))
z.writestr('word/_rels/document.xml.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/></Relationships>')
z.writestr('word/vbaProject.bin', os.urandom(1 << 20))
z.writestr('word/vbaData.xml', '<wne:vbaSuppData xmlns:wne="http://schemas.microsoft.com/office/word/2006/wordml"/>')
for i in range(45):
    z.writestr('word/media/image%d.png' % i, os.urandom(2 << 20))
for i in range(30):
    z.writestr('word/media/scan%d.png' % i, bytes(random.choice(b'ab') for _ in range(1 << 20)))
z.close()
PY
unpacked=$(unzip -l "$work/big.docm" | tail -1 | awk '{print $1}')
# A thousand blocks: every tenth a heading, every tenth a list item.
for i in $(seq 1 1000); do
  case $((i % 10)) in
    0) printf '## Heading %d\n\n' "$i" ;;
    5) printf -- '- item %d\n\n' "$i" ;;
    *) printf 'Paragraph %d with **bold** and *italic* words.\n\n' "$i" ;;
  esac
done > "$work/small.md"
for _ in $(seq 1 10); do cat "$work/small.md"; done > "$work/large.md"

verdict() { awk -v r="$1" -v goal="$2" 'BEGIN { print (r <= goal ? "ok" : "over") }'; }

ours() {  # input target
  rm -rf "$work/out"; mkdir -p "$work/out"
  measure "$build/Kestrand" convert "$1" --to "$2" -o "$work/out"
}

peer() {
  rm -rf "$work/tree" "$work/peer.docx"; mkdir -p "$work/tree"
  measure sh -c "cd '$work/tree' && unzip -q '$work/big.docm' && zip -q -r -X '$work/peer.docx' ."
}

"$build/Kestrand" convert "$work/big.docm" --to docx -o "$work/check" >/dev/null 2>"$work/err" \
  || { echo "docm→docx: Kestrand failed: $(tail -1 "$work/err")"; exit 1; }
mine=(); theirs=(); myMem=()
for _ in $(seq 1 "$runs"); do
  read -r t m < <(ours "$work/big.docm" docx); mine+=("$t"); myMem+=("$m")
  read -r t _ < <(peer); theirs+=("$t")
done
ot=$(printf '%s\n' "${mine[@]}" | median); pt=$(printf '%s\n' "${theirs[@]}" | median)
om=$(printf '%s\n' "${myMem[@]}" | median)
tr=$(ratio "$ot" "$pt"); mr=$(ratio "$((om * 1024))" "$unpacked")
printf 'package %d B, unpacked %d B; %d runs each\n' "$(stat -c %s "$work/big.docm")" "$unpacked" "$runs"
printf '%-14s Kestrand %6d ms %7d KiB | unzip+zip %6d ms | time %s× (%s) memory %s× unpacked (%s)\n' \
  "docm→docx" "$ot" "$om" "$pt" "$tr" "$(verdict "$tr" 1.2)" "$mr" "$(verdict "$mr" 1.5)"

scaling() {  # name small large target
  local small=() large=() t s l
  for _ in $(seq 1 "$runs"); do
    read -r t _ < <(ours "$2" "$4"); small+=("$t")
    read -r t _ < <(ours "$3" "$4"); large+=("$t")
  done
  s=$(printf '%s\n' "${small[@]}" | median); l=$(printf '%s\n' "${large[@]}" | median)
  printf '%-14s 1,000 paragraphs %6d ms | 10,000 paragraphs %6d ms | %s× (%s)\n' \
    "$1" "$s" "$l" "$(ratio "$l" "$s")" "$(verdict "$(ratio "$l" "$s")" 12)"
}
scaling "md→hwpx" "$work/small.md" "$work/large.md" hwpx
"$build/Kestrand" convert "$work/small.md" "$work/large.md" --to hwpx -o "$work/hwpx" >/dev/null
scaling "hwpx→md" "$work/hwpx/small.hwpx" "$work/hwpx/large.hwpx" md
