#!/usr/bin/env bash
# The package reader (whole package into memory) against `unzip -p` (every
# member to /dev/null) on a ZIP of about 300 MB made by `zip -5`: half
# incompressible media, half text that deflates well. Runs alternate (ours,
# peer, ours, peer …); prints median wall time, median peak memory (GNU time)
# and the ratios. Our reader keeps everything it unpacks, so its memory is
# also shown against the unpacked size.
# Run: Benchmarks/zip-reader-vs-unzip.sh [build-folder]   (RUNS=7 by default)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-7}"
for need in zip unzip python3 /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "zip-reader-vs-unzip: skipped, needs $need" >&2; exit 0; }
done
[[ -x "$build/bench-ZipReaderBench" ]] || { echo "zip-reader-vs-unzip: build bench-ZipReaderBench first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/media" "$work/tree/text"
python3 - "$work/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
for i in range(150):
    with open(os.path.join(root, 'media', f'image{i}.jpg'), 'wb') as f:
        f.write(os.urandom(1 << 20))
for i in range(300):
    with open(os.path.join(root, 'text', f'section{i}.xml'), 'w') as f:
        f.write('<?xml version="1.0"?><body>')
        size = 0
        while size < 1 << 20:
            para = '<p>' + ' '.join(rng.choice(words) for _ in range(60)) + '</p>\n'
            f.write(para)
            size += len(para)
        f.write('</body>')
PY
(cd "$work/tree" && zip -q -r -X -5 "$work/package.zip" media text)
packed=$(stat -c %s "$work/package.zip")
unpacked=$(du -sb "$work/tree" | cut -f1)
rm -rf "$work/tree"


ours=() peer=() ourMem=() peerMem=()
cat "$work/package.zip" >/dev/null  # both sides start from the page cache
for _ in $(seq 1 "$runs"); do
  read -r t m < <(measure env KEST_BENCH_PACKAGE="$work/package.zip" "$build/bench-ZipReaderBench")
  ours+=("$t"); ourMem+=("$m")
  read -r t m < <(measure unzip -p "$work/package.zip"); peer+=("$t"); peerMem+=("$m")
done
ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
printf 'package %d MB packed, %d MB unpacked, %d runs each\n' $((packed / 1000000)) $((unpacked / 1000000)) "$runs"
printf 'DocZipReader %6d ms %8d KiB | unzip -p %6d ms %8d KiB | time %s× memory %s×, memory/unpacked %s\n' \
  "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")" "$(ratio "$((om * 1024))" "$unpacked")"
