#!/usr/bin/env bash
# Unpacking, Kestrand against bsdtar -xf (the same archive library): a ZIP of
# 20,000 files (1.9 GB) and a tar.xz of 80,000 small files. Runs alternate
# (Kestrand, bsdtar, …) so machine load falls on both; the table shows the
# median wall time and peak resident memory and their ratios (Kestrand ÷ bsdtar).
#
# Run:   Benchmarks/archives-extract-vs-bsdtar.sh [build-folder]   RUNS=3 by default
# SCALE=0.05 makes every size and count that fraction (a quick look).
# Needs: bsdtar, zip, xz, python3, GNU time (/usr/bin/time).
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
kestrand="$(cd "$build" && pwd)/Kestrand"
runs="${RUNS:-3}"
scale="${SCALE:-1}"
gnutime=/usr/bin/time
[[ -x "$kestrand" ]] || { echo "no Kestrand in $build" >&2; exit 1; }
for p in bsdtar zip xz python3 "$gnutime"; do
  command -v "$p" >/dev/null 2>&1 || { echo "needs $p" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en LC_ALL=C.UTF-8

# Files of mixed content (half random, half text) so the ZIP is not all stored or all deflated.
python3 - "$work" "$scale" <<'PY'
import os, sys, random
work, scale = sys.argv[1], float(sys.argv[2])
rnd = random.Random(7)
def tree(root, count, size):
    for i in range(count):
        d = os.path.join(root, "d%03d" % (i % 200))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
            half = size // 2
            f.write(rnd.randbytes(half))
            f.write((b"line %d of some text\n" % i) * ((size - half) // 20 + 1))
tree(os.path.join(work, "big"), max(1, int(20000 * scale)), 95000)
tree(os.path.join(work, "small"), max(1, int(80000 * scale)), 600)
PY
(cd "$work/big" && zip -qr -1 "$work/big.zip" .)
(cd "$work/small" && bsdtar -cJf "$work/small.tar.xz" .)
rm -rf "$work/big" "$work/small"

measure() { # label command... → "seconds kilobytes"
  local out="$work/time.txt"
  "$gnutime" -f "%e %M" -o "$out" "$@" >/dev/null 2>&1
  cat "$out"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf "%-14s %10s %10s %6s %10s %10s %6s\n" case "ours s" "bsdtar s" ratio "ours MB" "bsdtar MB" ratio
for archive in big.zip small.tar.xz; do
  : >"$work/ours.t"; : >"$work/ours.m"; : >"$work/peer.t"; : >"$work/peer.m"
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/o" "$work/p" && mkdir -p "$work/o" "$work/p"
    read -r t m < <(measure "$kestrand" convert "$work/$archive" --preset arc-extract -o "$work/o")
    echo "$t" >>"$work/ours.t"; echo "$m" >>"$work/ours.m"
    read -r t m < <(measure bsdtar -xf "$work/$archive" -C "$work/p")
    echo "$t" >>"$work/peer.t"; echo "$m" >>"$work/peer.m"
  done
  ot=$(median <"$work/ours.t"); pt=$(median <"$work/peer.t")
  om=$(median <"$work/ours.m"); pm=$(median <"$work/peer.m")
  awk -v c="$archive" -v ot="$ot" -v pt="$pt" -v om="$om" -v pm="$pm" 'BEGIN {
    printf "%-14s %10.2f %10.2f %6.2f %10.1f %10.1f %6.2f\n", c, ot, pt, ot / (pt > 0 ? pt : 0.01), om / 1024, pm / 1024, om / pm }'
done
