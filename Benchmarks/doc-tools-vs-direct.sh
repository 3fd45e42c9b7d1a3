#!/usr/bin/env bash
# Office documents through Kestrand against the office suite run by hand:
# 20 DOCX files to PDF with `Kestrand convert` (one process, its two profile
# slots) against `soffice --headless --convert-to pdf` once per file in one
# profile. Both profiles are warmed by a first run that is not counted. Runs
# alternate (ours, direct, ours, direct …); prints median wall time, median
# peak memory of the largest process, and the ratios.
# Run: Benchmarks/doc-tools-vs-direct.sh [build-folder] [files]
#      (needs soffice; GNU time for peak memory)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
files="${2:-20}"
runs="${RUNS:-3}"
for need in soffice /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "doc-tools-vs-direct: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en
mkdir -p "$HOME" "$XDG_DATA_HOME"
fixture="$(cd "$(dirname "$0")/.." && pwd)/Tests/Fixtures/Docs/report.fodt"
direct=(soffice "-env:UserInstallation=file://$work/direct-profile" --headless --norestore)

"${direct[@]}" --convert-to docx --outdir "$work" "$fixture" >/dev/null 2>&1
mkdir -p "$work/batch"
for i in $(seq 1 "$files"); do cp "$work/report.docx" "$work/batch/report-$i.docx"; done


# one command's wall time in ms and peak memory in KiB: "ms kib"

directBatch() {  # out-folder inputs…
  local out="$1"; shift
  for f in "$@"; do soffice "-env:UserInstallation=file://$work/direct-profile" --headless --norestore \
    --convert-to pdf --outdir "$out" "$f"; done
}
export -f directBatch
export work

# Warm both sides' profiles.
"$build/Kestrand" convert "$work/report.docx" --to pdf -o "$work/warm" >/dev/null 2>&1
"${direct[@]}" --convert-to pdf --outdir "$work/warm" "$work/report.docx" >/dev/null 2>&1

ours=() peer=() ourMem=() peerMem=()
for _ in $(seq 1 "$runs"); do
  rm -rf "$work/out"; mkdir -p "$work/out"
  read -r t m < <(measure "$build/Kestrand" convert "$work/batch" -r --to pdf -o "$work/out"); ours+=("$t"); ourMem+=("$m")
  made=$(ls "$work/out" | wc -l)
  rm -rf "$work/out"; mkdir -p "$work/out"
  read -r t m < <(measure bash -c 'directBatch "$@"' bash "$work/out" "$work"/batch/*.docx); peer+=("$t"); peerMem+=("$m")
done
ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
printf '%-18s Kestrand %7d ms %7d KiB (%d PDFs) | soffice per file %7d ms %7d KiB | time %s× memory %s×\n' \
  "$files DOCX→PDF" "$ot" "$om" "$made" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"

# The pandoc and Ghostscript cases live in their own script.
"$(dirname "$0")/doc-tools-pandoc-gs.sh" "$build"
