#!/usr/bin/env bash
# Whole runs of our own readers and writers (kest-doc-convert) for Markdown and web pages against pandoc
# on the same files: a 20 MB Markdown made of the Debian package READMEs
# joined (md→html, with cmark-gfm beside it for reference) and a large web
# page made of the Debian HTML manuals joined (html→md). Runs alternate
# (ours, peer, …); the table shows medians of wall time and of peak resident
# memory (GNU time) and the ratios Kestrand ÷ pandoc; the goals are at most
# 1.2× the time and 1.5× the memory. Then pathological Markdown paragraphs
# (backticks, brackets, "*a ", nested link labels) at 1 MB and 10 MB: the
# 10 MB run may take at most 12 times the 1 MB run.
# Run:   Benchmarks/words-vs-peers.sh [build-folder]      RUNS=3 by default
# Needs: pandoc, GNU time (/usr/bin/time); cmark-gfm only for its reference row.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
# The planner hands some of these routes to pandoc when it is installed, so
# the driver calls our reader and writer directly.
driver="$build/kest-doc-convert"
[[ -x "$driver" ]] || { echo "no kest-doc-convert in $build" >&2; exit 1; }
for need in pandoc /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "words-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

readmes=(/usr/share/doc/*/README.md)
manuals=(/usr/share/doc/*/*.html)
[[ -e "${readmes[0]}" && -e "${manuals[0]}" ]] || { echo "words-vs-peers: skipped, no READMEs or manuals" >&2; exit 0; }
echo "making the inputs in $work …" >&2
while [[ $(stat -c %s "$work/readmes.md" 2>/dev/null || echo 0) -lt $((20 << 20)) ]]; do
  for f in "${readmes[@]}"; do cat "$f"; echo; done >> "$work/readmes.md"
done
{
  echo "<html><head><meta charset='utf-8'><title>Manuals</title></head><body>"
  while [[ $(stat -c %s "$work/body" 2>/dev/null || echo 0) -lt $((10 << 20)) ]]; do
    for f in "${manuals[@]}"; do
      [[ -f "$f" ]] && sed -e '1,/<body[^>]*>/d' -e '/<\/body>/,$d' "$f" >> "$work/body"
    done
  done
  cat "$work/body"
  echo "</body></html>"
} > "$work/manuals.html"

verdict() { awk -v r="$1" -v goal="$2" 'BEGIN { print (r <= goal ? "ok" : "over") }'; }

# one command's wall time in ms and peak memory in KiB: "ms kib"

ours() {  # input target
  rm -rf "$work/out"; mkdir -p "$work/out"
  measure "$driver" "$1" "$work/out/result.$2"
}

compare() {  # name input our-target pandoc-from pandoc-to
  local name="$1" input="$2" target="$3" from="$4" to="$5" mine=() peer=() myMem=() peerMem=() t m
  mkdir -p "$work/check"
  if ! "$driver" "$input" "$work/check/result.$target" >/dev/null 2>"$work/err"; then
    printf '%-24s Kestrand failed: %s\n' "$name" "$(tail -1 "$work/err")"
    return
  fi
  for _ in $(seq 1 "$runs"); do
    read -r t m < <(ours "$input" "$target"); mine+=("$t"); myMem+=("$m")
    read -r t m < <(measure pandoc -f "$from" -t "$to" -o "$work/peer.out" "$input"); peer+=("$t"); peerMem+=("$m")
  done
  local ot pt om pm tr mr
  ot=$(printf '%s\n' "${mine[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${myMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  tr=$(ratio "$ot" "$pt"); mr=$(ratio "$om" "$pm")
  printf '%-24s Kestrand %6d ms %7d KiB | pandoc %6d ms %7d KiB | time %s× (%s) memory %s× (%s)\n' \
    "$name" "$ot" "$om" "$pt" "$pm" "$tr" "$(verdict "$tr" 1.2)" "$mr" "$(verdict "$mr" 1.5)"
}

printf 'Markdown %d B, web page %d B; %d runs each\n' "$(stat -c %s "$work/readmes.md")" \
  "$(stat -c %s "$work/manuals.html")" "$runs"
compare "md→html" "$work/readmes.md" html markdown html
compare "html→md" "$work/manuals.html" md html markdown
if command -v cmark-gfm >/dev/null; then
  times=(); mems=()
  for _ in $(seq 1 "$runs"); do
    read -r t m < <(measure cmark-gfm -e table -t html "$work/readmes.md"); times+=("$t"); mems+=("$m")
  done
  printf '%-24s cmark-gfm %5d ms %7d KiB (reference only)\n' "md→html" \
    "$(printf '%s\n' "${times[@]}" | median)" "$(printf '%s\n' "${mems[@]}" | median)"
fi

# One paragraph of `count` copies of `piece`.
pathological() {  # file piece bytes
  awk -v piece="$2" -v bytes="$3" 'BEGIN { n = int(bytes / length(piece)); for (i = 0; i < n; i++) printf "%s", piece; print "" }' > "$1"
}
nested() {  # file bytes: labels nested as deep as the size allows, with text between
  awk -v bytes="$2" 'BEGIN { n = int(bytes / 12); for (i = 0; i < n; i++) printf "[a "; printf "x"; for (i = 0; i < n; i++) printf "](u)"; print "" }' > "$1"
}
for kind in backticks brackets stars labels; do
  for size in 1 10; do
    file="$work/$kind-$size.md"
    case "$kind" in
      backticks) pathological "$file" '`' $((size << 20)) ;;
      brackets) pathological "$file" '[' $((size << 20)) ;;
      stars) pathological "$file" '*a ' $((size << 20)) ;;
      labels) nested "$file" $((size << 20)) ;;
    esac
  done
  small=(); large=()
  for _ in $(seq 1 "$runs"); do
    read -r t m < <(ours "$work/$kind-1.md" txt); small+=("$t")
    read -r t m < <(ours "$work/$kind-10.md" txt); large+=("$t")
  done
  s=$(printf '%s\n' "${small[@]}" | median); l=$(printf '%s\n' "${large[@]}" | median)
  r=$(ratio "$l" "$s")
  printf '%-24s 1 MB %6d ms | 10 MB %6d ms | growth %s× (%s)\n' "pathological $kind" "$s" "$l" "$r" "$(verdict "$r" 12)"
done

# The Word cases live in their own script (they need their own inputs).
"$(dirname "$0")/words-docx-vs-pandoc.sh" "$build"
