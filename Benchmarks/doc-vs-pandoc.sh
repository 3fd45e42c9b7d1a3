#!/usr/bin/env bash
# Whole runs of `Kestrand convert` against pandoc on the same files: a
# 300-page ODT to HTML (pandoc -f odt -t html) and the same document as RTF to
# plain text (pandoc -f rtf -t plain). The inputs are made at run time by the
# office suite from a generated flat document: every page opens with a bold
# 24 pt heading and holds paragraphs with bold and italic runs, a link and a
# bulleted list. Runs alternate (ours, peer, ours, peer …); the table shows the
# medians of wall time and of peak resident memory (GNU time) and the ratios
# Kestrand ÷ pandoc; the goals are at most 1.2× the time and 1.5× the memory.
# Run:   Benchmarks/doc-vs-pandoc.sh [build-folder]      RUNS=5 by default
# Needs: pandoc, soffice, GNU time (/usr/bin/time). A missing one skips all.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
pages="${PAGES:-300}"
[[ -x "$build/Kestrand" ]] || { echo "no Kestrand in $build" >&2; exit 1; }
for need in pandoc soffice /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "doc-vs-pandoc: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

echo "making a $pages-page document in $work …" >&2
{
  cat <<'HEAD'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="Page" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/><style:text-properties fo:font-size="24pt" fo:font-weight="bold"/></style:style>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <text:list-style style:name="Bullets"><text:list-level-style-bullet text:level="1" text:bullet-char="•"/></text:list-style>
 </office:automatic-styles>
 <office:body>
  <office:text>
HEAD
  words="the quarterly figures show steady growth across every region while costs stayed close to plan and the"
  for page in $(seq 1 "$pages"); do
    echo "   <text:p text:style-name=\"Page\">Chapter $page</text:p>"
    for para in 1 2 3 4 5 6; do
      echo "   <text:p>Paragraph $para of page $page: $words <text:span text:style-name=\"B\">bold words</text:span>" \
           "$words <text:span text:style-name=\"I\">italic words</text:span> $words" \
           "<text:a xlink:type=\"simple\" xlink:href=\"https://example.org/$page/$para\">a link</text:a> $words.</text:p>"
    done
    echo "   <text:list text:style-name=\"Bullets\"><text:list-item><text:p>first point $page</text:p></text:list-item><text:list-item><text:p>second point $page</text:p></text:list-item></text:list>"
  done
  echo "  </office:text>"
  echo " </office:body>"
  echo "</office:document>"
} > "$work/long.fodt"
for format in odt rtf; do
  soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$format" --outdir "$work" \
    "$work/long.fodt" >/dev/null 2>&1
  [[ -s "$work/long.$format" ]] || { echo "the office suite made no long.$format" >&2; exit 1; }
done

verdict() { awk -v r="$1" -v goal="$2" 'BEGIN { print (r <= goal ? "ok" : "over") }'; }

# one command's wall time in ms and peak memory in KiB: "ms kib"

compare() {  # name input our-target pandoc-from pandoc-to
  local name="$1" input="$2" target="$3" from="$4" to="$5" ours=() peer=() ourMem=() peerMem=() t m
  rm -rf "$work/out"; mkdir -p "$work/out"
  if ! "$build/Kestrand" convert "$input" --to "$target" -o "$work/out" >/dev/null 2>"$work/err"; then
    printf '%-26s Kestrand failed: %s\n' "$name" "$(tail -1 "$work/err")"
    return
  fi
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out"; mkdir -p "$work/out"
    read -r t m < <(measure "$build/Kestrand" convert "$input" --to "$target" -o "$work/out"); ours+=("$t"); ourMem+=("$m")
    read -r t m < <(measure pandoc -f "$from" -t "$to" -o "$work/peer.out" "$input"); peer+=("$t"); peerMem+=("$m")
  done
  local ot pt om pm tr mr
  ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  tr=$(ratio "$ot" "$pt"); mr=$(ratio "$om" "$pm")
  printf '%-26s Kestrand %6d ms %7d KiB | pandoc %6d ms %7d KiB | time %s× (%s) memory %s× (%s)\n' \
    "$name" "$ot" "$om" "$pt" "$pm" "$tr" "$(verdict "$tr" 1.2)" "$mr" "$(verdict "$mr" 1.5)"
}

printf '%s pages: ODT %d B, RTF %d B; %d runs each\n' "$pages" "$(stat -c %s "$work/long.odt")" \
  "$(stat -c %s "$work/long.rtf")" "$runs"
compare "$pages-page ODT→HTML" "$work/long.odt" html odt html
compare "$pages-page RTF→text" "$work/long.rtf" txt rtf plain
