#!/usr/bin/env bash
# Kestrand's pandoc and Ghostscript hops against the same tools run once by
# hand. Kestrand runs pandoc twice (a sandboxed reader to a JSON tree, then
# the writer on the checked tree), so md → html and md → docx may cost up to
# 100 ms a file more than one pandoc run; pdf → ps may take at most 1.2 times
# gs's time. Peak memory may be at most 1.5 times the peer's. Runs are
# interleaved so load falls on both alike; the table shows medians.
#
# The whole command line is measured, so the route is the one the planner
# picks: while another engine offers md → html or md → docx more cheaply, those
# rows measure that engine instead.
#
# Run:   Benchmarks/doc-tools-pandoc-gs.sh [build-folder]      RUNS=5 by default
# Needs: pandoc, gs, ps2pdf, GNU time (/usr/bin/time). About a minute.
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
kestrand="$(cd "$build" && pwd)/Kestrand"
runs="${RUNS:-5}"
gnutime=/usr/bin/time
[[ -x "$kestrand" ]] || { echo "no Kestrand in $build" >&2; exit 1; }
[[ -x "$gnutime" ]] || { echo "needs GNU time at $gnutime (Debian package time)" >&2; exit 1; }
for p in pandoc gs ps2pdf; do command -v "$p" >/dev/null || { echo "needs $p" >&2; exit 1; }; done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en LC_ALL=C.UTF-8
mkdir -p "$HOME"
f="$work/files"
mkdir -p "$f"

echo "making test files in $work …" >&2
# About 0.6 MB of Markdown, and a 6 KB note: headings, paragraphs, lists, a table and code.
{
  for s in $(seq 1 400); do
    printf '## Section %d\n\n' "$s"
    printf 'Some *emphasis*, some **strong** text and a [link](https://example.com/%d). ' "$s"
    printf 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. %.0s' $(seq 1 12)
    printf '\n\n- one item\n- another item with `code`\n- a third\n\n| a | b |\n|---|---|\n| %d | %d |\n\n' "$s" "$((s * 2))"
    printf '```\nfor i in range(%d):\n    print(i)\n```\n\n' "$s"
  done
} > "$f/notes.md"
mkdir -p "$f/short"
for i in $(seq 1 20); do head -c 6000 "$f/notes.md" > "$f/short/n$i.md"; done
# A 100-page PDF made by Ghostscript from PostScript.
{
  echo '%!PS'
  echo '/Helvetica findfont 11 scalefont setfont'
  for p in $(seq 1 100); do
    for l in $(seq 1 50); do echo "60 $((780 - l * 14)) moveto (Page $p line $l: the quick brown fox jumps over the lazy dog) show"; done
    echo 'showpage'
  done
} > "$f/book.ps"
ps2pdf "$f/book.ps" "$f/book.pdf"

# One timed run: "seconds KiB".
timed() {
  local start end kib
  start=$(date +%s%N)
  kib=$("$gnutime" -f '%M' "$@" 2>&1 >/dev/null | tail -n 1)
  end=$(date +%s%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') $kib"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-14s %10s %10s %10s %10s %10s %9s\n' case ours_s peer_s diff_s ratio ours_MiB mem_ratio
row() {
  local name="$1" to="$2" input="$3"; shift 3
  local ot="" pt="" om="" pm=""
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out" "$work/peer" && mkdir -p "$work/out" "$work/peer"
    read -r s m < <(timed "$kestrand" convert "$input" --to "$to" -o "$work/out" --on-conflict overwrite --recursive)
    ot+="$s"$'\n'; om+="$m"$'\n'
    read -r s m < <(timed "$@")
    pt+="$s"$'\n'; pm+="$m"$'\n'
  done
  local a b c d
  a=$(printf '%s' "$ot" | median); b=$(printf '%s' "$pt" | median)
  c=$(printf '%s' "$om" | median); d=$(printf '%s' "$pm" | median)
  awk -v n="$name" -v a="$a" -v b="$b" -v c="$c" -v d="$d" \
    'BEGIN { printf "%-14s %10.3f %10.3f %10.3f %10.2f %10.1f %9.2f\n", n, a, b, a - b, a / b, c / 1024, c / d }'
}

row "md → html" html "$f/notes.md" \
  pandoc --sandbox --self-contained --standalone --metadata=title:notes -f markdown -t html "$f/notes.md" -o "$work/peer/notes.html"
# Twenty 6 KB notes in one command; the per-file difference is diff_s / 20.
row "20 md → html" html "$f/short" sh -c 'for i in "$0"/*.md; do pandoc --sandbox --self-contained --standalone \
  --metadata=title:n -f markdown -t html "$i" -o "$1/$(basename "$i" .md).html"; done' "$f/short" "$work/peer"
row "20 md → docx" docx "$f/short" sh -c 'for i in "$0"/*.md; do pandoc -f markdown -t docx "$i" \
  -o "$1/$(basename "$i" .md).docx"; done' "$f/short" "$work/peer"
row "md → docx" docx "$f/notes.md" pandoc -f markdown -t docx "$f/notes.md" -o "$work/peer/notes.docx"
row "pdf → ps" ps "$f/book.pdf" gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -o "$work/peer/book.ps" "$f/book.pdf"
echo "goals: md rows diff_s ≤ 0.100 a file; pdf → ps ratio ≤ 1.20; mem_ratio ≤ 1.50" >&2
