#!/usr/bin/env bash
# Line art traced to SVG: `Kestrand convert art.png --preset img-trace-line`
# (the whole program: start, image module, decode, thinning, walk, writing)
# and kest-trace-bench (the engine and the image loader alone, in a process
# of their own) against `potrace -s` on the same 1600 × 1600 bitmap as PBM.
# Two drawings: pen
# strokes of 2 to 9 px, and thick shapes of 20 to 60 px (more thinning
# passes). Runs alternate; prints median time, median peak memory and the
# ratios, time then memory (targets: at most 2× the time, 1.5× the memory).
# Run: Benchmarks/trace-vs-potrace.sh [build-folder]   (needs potrace, ImageMagick, rsvg-convert, python3, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-7}"
for need in potrace convert rsvg-convert /usr/bin/python3 /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "trace-vs-potrace: skipped, needs $need" >&2; exit 0; }
done
for need in Kestrand kest-trace-bench; do
  [[ -x "$build/$need" ]] || { echo "trace-vs-potrace: build $need first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_CACHE_HOME="$work/home/cache"
mkdir -p "$HOME"

/usr/bin/python3 - "$work" <<'PY'
import math, random, sys
work = sys.argv[1]
random.seed(11)
def drawing(name, widths, count):
    with open(f"{work}/{name}.svg", "w") as out:
        out.write('<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="1600">'
                  '<rect width="1600" height="1600" fill="white"/>'
                  '<g fill="none" stroke="black" stroke-linecap="round" stroke-linejoin="round">\n')
        for _ in range(count):
            w = random.choice(widths)
            x, y = random.uniform(80, 1520), random.uniform(80, 1520)
            kind = random.random()
            if kind < 0.4:  # a wavy pen line
                pts = " ".join(f"{x + k * 25:.1f},{y + 40 * math.sin(k / 2 + x):.1f}" for k in range(12))
                out.write(f'<polyline stroke-width="{w}" points="{pts}"/>\n')
            elif kind < 0.7:
                out.write(f'<circle stroke-width="{w}" cx="{x:.1f}" cy="{y:.1f}" r="{random.uniform(20, 120):.1f}"/>\n')
            else:
                out.write(f'<path stroke-width="{w}" d="M{x:.1f} {y:.1f}C{x + 200:.1f} {y - 150:.1f} '
                          f'{x - 100:.1f} {y + 250:.1f} {x + 150:.1f} {y + 120:.1f}"/>\n')
        out.write('</g></svg>\n')
drawing("pen", [2, 3, 4, 6, 9], 260)
drawing("thick", [20, 30, 45, 60], 60)
PY

for name in pen thick; do
  rsvg-convert "$work/$name.svg" -o "$work/$name-grey.png"
  convert "$work/$name-grey.png" -colorspace gray -threshold 50% -type bilevel "$work/$name.png"
  convert "$work/$name.png" "$work/$name.pbm"
done

single() {  # name
  local name="$1"
  local ours=() engine=() peer=() ourMem=() engineMem=() peerMem=()
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out"
    read -r t m < <(measure "$build/Kestrand" convert "$work/$name.png" --preset img-trace-line -o "$work/out")
    ours+=("$t"); ourMem+=("$m")
    read -r t m < <(measure "$build/kest-trace-bench" "$work/$name.png" "$work/engine.svg"); engine+=("$t"); engineMem+=("$m")
    read -r t m < <(measure potrace -s "$work/$name.pbm" -o "$work/peer.svg"); peer+=("$t"); peerMem+=("$m")
  done
  [[ -s "$work/out/$name.svg" && -s "$work/engine.svg" && -s "$work/peer.svg" ]] ||
    { echo "$name: a run wrote no drawing" >&2; exit 1; }
  local ot et pt om em pm
  ot=$(printf '%s\n' "${ours[@]}" | median); et=$(printf '%s\n' "${engine[@]}" | median)
  pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); em=$(printf '%s\n' "${engineMem[@]}" | median)
  pm=$(printf '%s\n' "${peerMem[@]}" | median)
  printf '%-7s potrace -s %5d ms %7d KiB | Kestrand %5d ms %7d KiB (%s× %s×) | engine %5d ms %7d KiB (%s× %s×)\n' \
    "$name" "$pt" "$pm" "$ot" "$om" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")" \
    "$et" "$em" "$(ratio "$et" "$pt")" "$(ratio "$em" "$pm")"
}

# What every run pays before any tracing: a 16 × 16 picture of one dot.
convert -size 16x16 xc:white -fill black -draw "point 5,5" "$work/dot.png"
convert "$work/dot.png" "$work/dot.pbm"
single dot
single pen
single thick
