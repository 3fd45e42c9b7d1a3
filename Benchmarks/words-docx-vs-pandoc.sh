#!/usr/bin/env bash
# Word documents: whole runs of our own reader and writer (kest-doc-convert) against pandoc on the same
# files. A Markdown file of about 20 MB (the installed packages' READMEs
# joined, repeated until large enough, pictures as links) goes to DOCX (pandoc -f markdown -t
# docx), and pandoc's DOCX of it comes back to Markdown (pandoc -f docx -t
# markdown). Runs alternate (ours, peer, ours, peer …); the table shows the
# medians of wall time and of peak resident memory (GNU time) and the ratios
# Kestrand ÷ pandoc; the goals are at most 1.2× the time and 1.5× the memory.
# Run:   Benchmarks/words-docx-vs-pandoc.sh [build-folder]   RUNS=3, SIZE_MB=20 by default
# Needs: pandoc, GNU time (/usr/bin/time). A missing one skips all.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
size_mb="${SIZE_MB:-20}"
# The planner hands some of these routes to pandoc when it is installed, so
# the driver calls our reader and writer directly.
driver="$build/kest-doc-convert"
[[ -x "$driver" ]] || { echo "no kest-doc-convert in $build" >&2; exit 1; }
for need in pandoc /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "words-docx-vs-pandoc: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

echo "joining READMEs into a ${size_mb} MB Markdown file in $work …" >&2
shopt -s nullglob
readmes=(/usr/share/doc/*/README.md /usr/share/doc/*/*.md)
[[ ${#readmes[@]} -gt 0 ]] || { echo "words-docx-vs-pandoc: skipped, no READMEs in /usr/share/doc" >&2; exit 0; }
: > "$work/readmes.md"
while [[ $(stat -c %s "$work/readmes.md") -lt $(( size_mb * 1000 * 1000 )) ]]; do
  for f in "${readmes[@]}"; do
    # Pictures become links: the peer would fetch remote ones, and no run goes to the network.
    sed 's/!\[/[/g' "$f" >> "$work/readmes.md"
    printf '\n\n' >> "$work/readmes.md"
  done
done
pandoc -f markdown -t docx -o "$work/readmes.docx" "$work/readmes.md" 2>/dev/null

verdict() { awk -v r="$1" -v goal="$2" 'BEGIN { print (r <= goal ? "ok" : "over") }'; }

# one command's wall time in ms and peak memory in KiB: "ms kib"

compare() {  # name input our-target pandoc-from pandoc-to pandoc-output
  local name="$1" input="$2" target="$3" from="$4" to="$5" output="$6" ours=() peer=() ourMem=() peerMem=() t m
  rm -rf "$work/out"; mkdir -p "$work/out"
  mkdir -p "$work/out"
  if ! "$driver" "$input" "$work/out/result.$target" >/dev/null 2>"$work/err"; then
    printf '%-22s Kestrand failed: %s\n' "$name" "$(tail -1 "$work/err")"
    return
  fi
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out"; mkdir -p "$work/out"
    read -r t m < <(measure "$driver" "$input" "$work/out/result.$target"); ours+=("$t"); ourMem+=("$m")
    read -r t m < <(measure pandoc -f "$from" -t "$to" -o "$work/$output" "$input"); peer+=("$t"); peerMem+=("$m")
  done
  local ot pt om pm tr mr
  ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  tr=$(ratio "$ot" "$pt"); mr=$(ratio "$om" "$pm")
  printf '%-22s Kestrand %7d ms %8d KiB | pandoc %7d ms %8d KiB | time %s× (%s) memory %s× (%s)\n' \
    "$name" "$ot" "$om" "$pt" "$pm" "$tr" "$(verdict "$tr" 1.2)" "$mr" "$(verdict "$mr" 1.5)"
}

printf 'Markdown %d B, its DOCX %d B; %d runs each\n' "$(stat -c %s "$work/readmes.md")" \
  "$(stat -c %s "$work/readmes.docx")" "$runs"
compare "md→docx" "$work/readmes.md" docx markdown docx peer.docx
compare "docx→md" "$work/readmes.docx" md docx markdown peer.md
