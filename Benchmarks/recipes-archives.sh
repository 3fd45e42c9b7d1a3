#!/usr/bin/env bash
# The archive quick actions against bsdtar on the same files: "unpack" of a
# ZIP of 20,000 files (1.9 GB), of a tar.xz and of a tar of 50,000 tiny
# entries against `bsdtar -xf`, and "pack-zip" of a 1 GB folder against
# `bsdtar -c --format zip`. Runs alternate (ours, bsdtar, …) so machine load
# falls on both; the table shows median wall time and peak resident memory
# and their ratios (ours ÷ bsdtar). Then the HWPX body text of a package with
# a section of 32,000,001 bytes, which must stop at the cap with little memory.
#
# Run:   Benchmarks/recipes-archives.sh [build-folder]     RUNS=3 by default
# SCALE=0.05 makes every size and count that fraction (a quick look).
# Needs: bsdtar, python3, GNU time (/usr/bin/time).
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
driver="$build/kest-recipe-run"
runs="${RUNS:-3}"
scale="${SCALE:-1}"
gnutime=/usr/bin/time
for need in bsdtar python3 "$gnutime" "$driver"; do
  command -v "$need" >/dev/null 2>&1 || { echo "recipes-archives: skipped, needs $need" >&2; exit 0; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8
mkdir -p "$HOME"

# Files of mixed content (half random, half text), so a ZIP is neither all stored nor all deflated.
python3 - "$work" "$scale" <<'PY'
import os, random, sys, tarfile, io
work, scale = sys.argv[1], float(sys.argv[2])
rnd = random.Random(7)
def tree(root, count, size, folders=200):
    for i in range(count):
        d = os.path.join(root, "d%03d" % (i % folders))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
            half = size // 2
            f.write(rnd.randbytes(half))
            f.write(((b"line %d of some text\n" % i) * ((size - half) // 20 + 1))[: size - half])
tree(os.path.join(work, "big"), max(1, int(20000 * scale)), 95000)
tree(os.path.join(work, "xz"), max(1, int(2000 * scale)), 50000)
tree(os.path.join(work, "pack", "folder"), max(1, int(10000 * scale)), 100000)
# Exactly the entry limit at full scale: files only, their folders implied.
with tarfile.open(os.path.join(work, "tiny.tar"), "w") as t:
    for i in range(max(1, int(50000 * scale))):
        info = tarfile.TarInfo("d%02d/f%05d.txt" % (i % 100, i))
        data = b"%d\n" % i
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
PY
(cd "$work/big" && bsdtar -c --format zip -f "$work/big.zip" .)
(cd "$work/xz" && bsdtar -cJf "$work/small.tar.xz" .)
rm -rf "$work/big" "$work/xz"

measure() { # command... → "seconds kilobytes"
  local out="$work/time.txt"
  "$gnutime" -f "%e %M" -o "$out" "$@" >/dev/null 2>"$work/stderr.txt" || { cat "$work/stderr.txt" >&2; exit 1; }
  cat "$out"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
row() { # label
  local ot pt om pm
  ot=$(median <"$work/ours.t"); pt=$(median <"$work/peer.t")
  om=$(median <"$work/ours.m"); pm=$(median <"$work/peer.m")
  awk -v c="$1" -v ot="$ot" -v pt="$pt" -v om="$om" -v pm="$pm" 'BEGIN {
    printf "%-20s %10.2f %10.2f %6.2f %10.1f %10.1f %6.2f\n", c, ot, pt, ot / (pt > 0 ? pt : 0.01), om / 1024, pm / 1024, om / pm }'
}

printf "%-20s %10s %10s %6s %10s %10s %6s\n" case "ours s" "bsdtar s" ratio "ours MB" "bsdtar MB" ratio
for archive in big.zip small.tar.xz tiny.tar; do
  : >"$work/ours.t"; : >"$work/ours.m"; : >"$work/peer.t"; : >"$work/peer.m"
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/o" "$work/p" && mkdir -p "$work/o" "$work/p"
    read -r t m < <(measure "$driver" run unpack "$work/o" "$work/$archive")
    echo "$t" >>"$work/ours.t"; echo "$m" >>"$work/ours.m"
    read -r t m < <(measure bsdtar -xf "$work/$archive" -C "$work/p")
    echo "$t" >>"$work/peer.t"; echo "$m" >>"$work/peer.m"
  done
  row "unpack $archive"
done
rm -rf "$work/o" "$work/p"

: >"$work/ours.t"; : >"$work/ours.m"; : >"$work/peer.t"; : >"$work/peer.m"
for ((r = 0; r < runs; r++)); do
  rm -rf "$work/o" && mkdir -p "$work/o"
  read -r t m < <(measure "$driver" run pack-zip "$work/o" "$work/pack/folder")
  echo "$t" >>"$work/ours.t"; echo "$m" >>"$work/ours.m"
  rm -f "$work/peer.zip"
  read -r t m < <(measure bsdtar -c --format zip -f "$work/peer.zip" -C "$work/pack" ./folder)
  echo "$t" >>"$work/peer.t"; echo "$m" >>"$work/peer.m"
done
row "pack-zip"

python3 - "$work/big.hwpx" <<'PY'
import sys, zipfile
head = b'<sec xmlns:hp="urn:p"><hp:p><hp:t>'
tail = b'</hp:t></hp:p></sec>'
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Contents/section0.xml", head + b"fine" + tail)
    z.writestr("Contents/section1.xml", head + b"a" * (32000001 - len(head) - len(tail)) + tail)
PY
mkdir -p "$work/h"
"$gnutime" -f "%e %M" -o "$work/time.txt" "$driver" run hwpx-text "$work/h" "$work/big.hwpx" >/dev/null 2>"$work/stderr.txt" || true
read -r t m < <(tail -n 1 "$work/time.txt")
awk -v t="$t" -v m="$m" -v said="$(cat "$work/stderr.txt")" 'BEGIN {
  printf "hwpx-text of a 32,000,001-byte section: %.2f s, %.1f MB peak, \"%s\"\n", t, m / 1024, said }'
