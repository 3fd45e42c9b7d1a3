#!/usr/bin/env bash
# Twenty 12-megapixel JPEGs into one PDF: the "photos-pdf" recipe against
# ImageMagick's `convert *.jpg out.pdf`, with img2pdf (which embeds the JPEG
# bytes without decoding) for reference. Once with upright photos, once with
# the same photos tagged to be turned a quarter (convert then -auto-orient),
# which our runner must decode. Runs alternate (ours, convert, img2pdf, …);
# prints median wall time, median peak memory and the ratios, then the
# runner's own cost per run and one availability pass over the catalogue.
# Debian's ImageMagick policy refuses to write PDF; convert runs in a mount
# namespace of its own where a copy of the policy without that line (and
# with room for its pixel cache on disk) lies over the system's.
# Run: Benchmarks/recipes-photos-pdf.sh [build-folder]
#      (needs ImageMagick's convert, exiftool, GNU time, unshare as root;
#      img2pdf if present)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
driver="$build/kest-recipe-run"
for need in /usr/bin/convert exiftool /usr/bin/time unshare "$driver"; do
  command -v "$need" >/dev/null || { echo "recipes-photos-pdf: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/upright" "$work/turned" "$work/out"
policy=/etc/ImageMagick-6/policy.xml
sed -e '/domain="coder" rights="none" pattern="PDF"/d' -e 's/name="disk" value="[^"]*"/name="disk" value="16GiB"/' \
  "$policy" >"$work/policy.xml"
magick() { unshare -m sh -c 'mount --bind "$0" '"$policy"' && exec /usr/bin/convert "$@"' "$work/policy.xml" "$@"; }
magick -size 8x8 xc:white "$work/out/probe.pdf" 2>/dev/null ||
  { echo "recipes-photos-pdf: skipped, convert cannot be given a policy that writes PDF" >&2; exit 0; }

convert -size 4000x3000 plasma:fractal -attenuate 0.3 +noise gaussian -quality 90 "$work/photo.jpg"
for i in $(seq -w 1 20); do cp "$work/photo.jpg" "$work/upright/p$i.jpg"; cp "$work/photo.jpg" "$work/turned/p$i.jpg"; done
exiftool -q -Orientation=6 -n -overwrite_original "$work"/turned/*.jpg


# one command's wall time in ms and peak memory in KiB: "ms kib"
measure() { rm -rf "$work/out" && mkdir -p "$work/out"; timed "$@"; }

set_of() {  # name folder convert-flags...
  local name="$1" folder="$2"; shift 2
  local -a files=("$folder"/*.jpg)
  : >"$work/ours" ; : >"$work/peer" ; : >"$work/ref"
  for _ in $(seq 1 "$runs"); do
    measure "$driver" run photos-pdf "$work/out" "${files[@]}" >>"$work/ours"
    measure unshare -m sh -c 'mount --bind "$0" '"$policy"' && exec /usr/bin/convert "$@"' "$work/policy.xml" \
      "$@" "${files[@]}" "$work/out/out.pdf" >>"$work/peer"
    if command -v img2pdf >/dev/null; then measure img2pdf "${files[@]}" -o "$work/out/out.pdf" >>"$work/ref"; fi
  done
  local ot om pt pm
  ot=$(cut -d' ' -f1 "$work/ours" | median); om=$(cut -d' ' -f2 "$work/ours" | median)
  pt=$(cut -d' ' -f1 "$work/peer" | median); pm=$(cut -d' ' -f2 "$work/peer" | median)
  printf '%-8s photos-pdf %6d ms %8d KiB | convert %6d ms %8d KiB | time %sx, memory %sx' \
    "$name" "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
  if [ -s "$work/ref" ]; then
    printf ' | img2pdf %d ms %d KiB' "$(cut -d' ' -f1 "$work/ref" | median)" "$(cut -d' ' -f2 "$work/ref" | median)"
  fi
  echo
}

echo "20 × 4000×3000 JPEG, $runs runs each, medians"
set_of upright "$work/upright"
set_of turned "$work/turned" -auto-orient
"$driver" overhead 2000 "$work/upright/p01.jpg"
"$driver" availability 200
