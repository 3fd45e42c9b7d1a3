#!/usr/bin/env bash
# Whole processes on the same files, Kestrand against the best peer for each
# case, at the same quality on both sides. Runs are interleaved (Kestrand,
# peer, Kestrand, peer, …) so that load on the machine falls on both alike;
# the table shows medians of wall time and of peak resident memory, their
# ratios (Kestrand ÷ peer) and the output sizes. vips writes PNG with the
# saver settings Kestrand uses (every row filter, level 4), so the JPEG→PNG
# cases compare the same work; the size case compares with ImageMagick's
# default.
#
# Run:   Benchmarks/cli-vs-peers.sh [build-folder]        RUNS=5 by default
#        ONLY='16×16' runs only the cases whose name matches that pattern.
# Needs: vips, cwebp, webpmux, tiff2pdf, img2pdf, ImageMagick's convert,
#        GNU time (/usr/bin/time), xargs. A missing peer skips its cases.
# Peak memory of an xargs batch is that of its largest single process.
# About 6 minutes at the default runs on 8 cores.
set -euo pipefail
build="${1:-$(dirname "$0")/../build}"
kestrand="$(cd "$build" && pwd)/Kestrand"
runs="${RUNS:-5}"
cores=$(nproc)
gnutime=/usr/bin/time
[[ -x "$kestrand" ]] || { echo "no Kestrand in $build" >&2; exit 1; }
[[ -x "$gnutime" ]] || { echo "needs GNU time at $gnutime (Debian package time)" >&2; exit 1; }
have() { command -v "$1" >/dev/null 2>&1; }
have convert || { echo "needs ImageMagick's convert to make the test files" >&2; exit 1; }
have vips || { echo "needs vips (libvips-tools) to make the test files" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" LANGUAGE=en LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_DATA_HOME/Kestrand"
# The command line has no size option; a library preset has.
cat > "$XDG_DATA_HOME/Kestrand/library.json" <<'JSON'
{"schemaVersion": 1, "presets": [{"id": "bench-1600", "name": "1600", "target": "jpg",
 "options": {"image": {"resize": "longEdge", "longEdge": 1600, "unit": "px", "rotate": 0, "quality": 80,
  "flipH": false, "flipV": false, "grayscale": false, "trimTransparent": false,
  "removeBackground": false, "stripMetadata": false, "keepColorProfile": true,
  "pngMaxCompression": false, "losslessWebP": false}}}]}
JSON

echo "making test files in $work …" >&2
f="$work/files"
mkdir -p "$f/jpegs" "$f/pages"
convert -size 4000x3000 plasma:fractal -blur 0x1 -quality 92 "$f/photo.jpg"   # 12 megapixels
vips copy "$f/photo.jpg" "$f/photo.png"
vips copy "$f/photo.jpg" "$f/photo.heic[Q=80]"
convert -size 16x16 gradient:navy-gold "$f/tiny.png"
frames=()
for i in $(seq 1 24); do frames+=(-size 320x240 "gradient:#$(printf '%02x' $((i * 10)))3060-#f0$(printf '%02x' $((255 - i * 10)))20"); done
convert -delay 8 -loop 0 "${frames[@]}" "$f/anim.gif"
convert -size 1240x1754 plasma:fractal -blur 0x1 -quality 90 "$f/page.jpg"
convert $(for _ in $(seq 1 50); do printf '%s ' "$f/page.jpg"; done) -compress lzw "$f/pages.tif"
convert "$f/photo.jpg" -resize 640x480 -quality 90 "$f/small.jpg"
for i in $(seq 1 1000); do cp "$f/small.jpg" "$f/jpegs/p$i.jpg"; done
(cd "$f/jpegs" && ls) > "$f/jpegs.txt"

# One timed run: "seconds KiB cpu-seconds" of the whole process tree.
timed() {
  local start end
  start=$(date +%s%N)
  "$gnutime" -f '%M %U %S' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '{ printf "%.4f %s %.2f\n", ns / 1e9, $1, $2 + $3 }' "$work/time"
}
# A name padded to 24 characters, however many bytes its arrows take.
label() { printf '%s%*s' "$1" $((24 - ${#1})) ''; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
size() { du -sb "$1" | awk '{ s = $1; printf (s >= 1048576 ? "%.1f MiB" : "%.0f KiB"), (s >= 1048576 ? s / 1048576 : s / 1024) }'; }

printf 'load average at the start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s %9s %9s %6s %8s %8s %6s  %s\n' "$(label case)" "Kest s" "peer s" ratio "Kest MiB" "peer MiB" ratio "output Kestrand / peer"
wanted() { [[ -z "${ONLY:-}" || "$1" =~ $ONLY ]]; }
# case-name peer-program -- kestrand-command… -- peer-command…; outputs land in $work/k and $work/p.
bench() {
  local name="$1" needs="$2"
  shift 2
  wanted "$name" || return 0
  if ! have "$needs"; then printf '%s skipped: %s is not installed\n' "$(label "$name")" "$needs"; return; fi
  local kcmd=() pcmd=()
  shift  # --
  while [[ "$1" != "--" ]]; do kcmd+=("$1"); shift; done
  shift
  pcmd=("$@")
  : > "$work/kt"; : > "$work/pt"
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/k" "$work/p"; mkdir -p "$work/k" "$work/p"
    timed "${kcmd[@]}" >> "$work/kt"
    rm -rf "$work/p"; mkdir -p "$work/p"
    timed "${pcmd[@]}" >> "$work/pt"
  done
  local kp pp
  ks=$(cut -d' ' -f1 "$work/kt" | median); ps=$(cut -d' ' -f1 "$work/pt" | median)
  kp=$(cut -d' ' -f2 "$work/kt" | median | awk '{ printf "%.0f", $1 / 1024 }')
  pp=$(cut -d' ' -f2 "$work/pt" | median | awk '{ printf "%.0f", $1 / 1024 }')
  kc=$(cut -d' ' -f3 "$work/kt" | median); pc=$(cut -d' ' -f3 "$work/pt" | median)
  printf '%s %9.3f %9.3f %6s %8s %8s %6s  %s / %s\n' "$(label "$name")" "$ks" "$ps" "$(ratio "$ks" "$ps")" "$kp" "$pp" \
    "$(ratio "$kp" "$pp")" "$(size "$work/k")" "$(size "$work/p")"
}
cpu_share() { awk -v c="$1" -v s="$2" -v n="$cores" 'BEGIN { printf "%.2f", (s > 0 ? c / s / n : 0) }'; }
frames_of() { webpmux -info "$1" 2>/dev/null | awk -F': *' '/Number of frames/ { print $2; f = 1 } END { if (!f) print 1 }'; }

K=("$kestrand" convert)
png="[compression=4,filter=all]"
bench "JPEG→PNG" vips -- "${K[@]}" "$f/photo.jpg" --to png -o "$work/k" -- vips copy "$f/photo.jpg" "$work/p/photo.png$png"
bench "PNG size vs convert" convert -- "${K[@]}" "$f/photo.jpg" --to png -o "$work/k" -- convert "$f/photo.jpg" "$work/p/photo.png"
bench "JPEG→JPEG q80" vips -- "${K[@]}" "$f/photo.jpg" --to jpg -q 80 -o "$work/k" -- vips copy "$f/photo.jpg" "$work/p/photo.jpg[Q=80]"
bench "PNG→JPEG q80" vips -- "${K[@]}" "$f/photo.png" --to jpg -q 80 -o "$work/k" -- vips copy "$f/photo.png" "$work/p/photo.jpg[Q=80]"
bench "resize 1600 px q80" vips -- "${K[@]}" "$f/photo.jpg" --preset bench-1600 -q 80 -o "$work/k" -- \
  vips thumbnail "$f/photo.jpg" "$work/p/photo.jpg[Q=80]" 1600
bench "HEIC→JPEG q80" vips -- "${K[@]}" "$f/photo.heic" --to jpg -q 80 -o "$work/k" -- vips copy "$f/photo.heic" "$work/p/photo.jpg[Q=80]"
bench "JPEG→WebP q75" cwebp -- "${K[@]}" "$f/photo.jpg" --to webp -q 75 -o "$work/k" -- cwebp -quiet -q 75 "$f/photo.jpg" -o "$work/p/photo.webp"
bench "16×16 PNG→WebP q75" cwebp -- "${K[@]}" "$f/tiny.png" --to webp -q 75 -o "$work/k" -- cwebp -quiet -q 75 "$f/tiny.png" -o "$work/p/tiny.webp"
# What the 16×16 case is made of: the encoder program alone, starting a
# program that links Kestrand's libraries and does nothing, and Kestrand's own
# start-up with its engine catalogue.
tinyPeer=(cwebp -quiet -q 75 "$f/tiny.png" -o "$work/p/tiny.webp")
bench "16×16: kestrand-webp" cwebp -- "$(dirname "$kestrand")/kestrand-webp" "$f/tiny.png" "$work/k/tiny.webp" 75 -- "${tinyPeer[@]}"
if have c++; then
  needed=$(readelf -d "$kestrand" | awk '/NEEDED/ { gsub(/[][]/, "", $5); printf "-l:%s ", $5 }')
  echo 'int main() { return 0; }' > "$work/nothing.cpp"
  # shellcheck disable=SC2086
  c++ -O2 "$work/nothing.cpp" -o "$work/libraries-only" -Wl,--no-as-needed $needed
  bench "16×16: libraries only" cwebp -- "$work/libraries-only" -- "${tinyPeer[@]}"
fi
bench "16×16: --version" cwebp -- "$kestrand" --version -- "${tinyPeer[@]}"
if have webpmux && have vips; then
  bench "animated GIF→WebP q75" vips -- "${K[@]}" "$f/anim.gif" --to webp -q 75 -o "$work/k" -- \
    vips copy "$f/anim.gif[n=-1]" "$work/p/anim.webp[Q=75]"
  wanted "animated GIF→WebP q75" &&
    printf '%s frames: Kestrand %s, vips %s, source 24\n' "$(label "")" "$(frames_of "$work/k/anim.webp")" "$(frames_of "$work/p/anim.webp")"
else
  printf '%s skipped: needs vips and webpmux\n' "$(label "animated GIF→WebP")"
fi
bench "50-page TIFF→PDF" tiff2pdf -- "${K[@]}" "$f/pages.tif" --to pdf -o "$work/k" -- tiff2pdf -z -o "$work/p/pages.pdf" "$f/pages.tif"
bench "JPEG page→PDF" img2pdf -- "${K[@]}" "$f/photo.jpg" --to pdf -o "$work/k" -- img2pdf -o "$work/p/photo.pdf" "$f/photo.jpg"
# CPU use of a batch: (user + sys) ÷ (wall × cores), from the medians of the case just run.
batch_cpu() {
  wanted "$2" && have "$1" && printf '%s CPU use of %d cores: Kestrand %s, xargs -P %s %s\n' "$(label "")" "$cores" \
    "$(cpu_share "$kc" "$ks")" "$1" "$(cpu_share "$pc" "$ps")"
  return 0
}
bench "1000 JPEG→WebP q75" cwebp -- "${K[@]}" "$f/jpegs" -r --to webp -q 75 -o "$work/k" -- \
  xargs -a "$f/jpegs.txt" -P "$cores" -I{} cwebp -quiet -q 75 "$f/jpegs/{}" -o "$work/p/{}.webp"
batch_cpu cwebp "1000 JPEG→WebP q75"
bench "1000 JPEG→PNG" vips -- "${K[@]}" "$f/jpegs" -r --to png -o "$work/k" -- \
  xargs -a "$f/jpegs.txt" -P "$cores" -I{} vips copy "$f/jpegs/{}" "$work/p/{}.png$png"
batch_cpu vips "1000 JPEG→PNG"
printf '\n%d runs each, medians; %d cores; load average at the end: %s\n' "$runs" "$cores" "$(cut -d' ' -f1-3 /proc/loadavg)"
