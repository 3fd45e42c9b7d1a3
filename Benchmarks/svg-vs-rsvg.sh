#!/usr/bin/env bash
# Our SVG scene (read + draw at the scene's size + PNG, kest-svg-bench) against
# rsvg-convert on the same files: a generated map-like drawing of about 50 MB
# (groups, transforms, filled and stroked polygons, gradients) and one path of
# ten million commands. Runs alternate; prints median time, median peak memory
# and the ratios (targets: at most 1.2× the time, 1.5× the memory).
# Run: Benchmarks/svg-vs-rsvg.sh [build-folder]   (needs rsvg-convert, python3, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
for need in rsvg-convert /usr/bin/python3 /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "svg-vs-rsvg: skipped, needs $need" >&2; exit 0; }
done
[[ -x "$build/kest-svg-bench" ]] || { echo "svg-vs-rsvg: build kest-svg-bench first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY'
import math, random, sys
work = sys.argv[1]
random.seed(7)
# A map: regions as filled polygons in groups with transforms, roads as
# stroked polylines, a few gradient-filled areas.
with open(f"{work}/map.svg", "w") as out:
    out.write('<svg xmlns="http://www.w3.org/2000/svg" width="3000" height="2000" viewBox="0 0 30000 20000">\n<defs>')
    for g in range(20):
        out.write(f'<linearGradient id="g{g}" x1="0" x2="1"><stop offset="0" stop-color="#{random.randrange(1<<24):06x}"/>'
                  f'<stop offset="1" stop-color="#{random.randrange(1<<24):06x}" stop-opacity="0.6"/></linearGradient>')
    out.write('</defs>\n')
    size = 0
    region = 0
    while size < 50_000_000:
        tx, ty = random.uniform(0, 28000), random.uniform(0, 18000)
        out.write(f'<g transform="translate({tx:.1f} {ty:.1f})" stroke="#333" stroke-width="4">\n')
        for _ in range(20):
            cx, cy, r = random.uniform(0, 2000), random.uniform(0, 2000), random.uniform(50, 400)
            n = random.randint(60, 200)
            pts = " ".join(f"{cx + r * (1 + 0.3 * math.sin(7 * k / n * 6.283)) * math.cos(k / n * 6.283):.2f},"
                           f"{cy + r * (1 + 0.3 * math.sin(7 * k / n * 6.283)) * math.sin(k / n * 6.283):.2f}" for k in range(n))
            fill = f'url(#g{region % 20})' if region % 10 == 0 else f'#{random.randrange(1<<24):06x}'
            line = f'<polygon points="{pts}" fill="{fill}" fill-opacity="0.8"/>\n'
            road = "M" + " L".join(f"{random.uniform(0, 2000):.1f} {random.uniform(0, 2000):.1f}" for _ in range(30))
            line += f'<path d="{road}" fill="none" stroke="#a52" stroke-width="6" stroke-linejoin="round"/>\n'
            out.write(line)
            size += len(line)
            region += 1
        out.write('</g>\n')
    out.write('</svg>\n')
# One path of ten million relative lines: a spiral of 490 turns a pixel
# apart, stroked (lines that pile up on one point would time cairo's
# tessellator, not the readers).
n = 10_000_000
with open(f"{work}/path.svg", "w") as out:
    out.write('<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">'
              '<path fill="none" stroke="black" stroke-width="0.4" d="M505 500')
    x, y = 5.0, 0.0
    parts = []
    for k in range(1, n):
        t = k / n
        a = t * 490 * 6.283185307179586
        r = 5 + 490 * t
        nx, ny = round(r * math.cos(a), 2), round(r * math.sin(a), 2)
        parts.append(f"l{nx - x:.2f} {ny - y:.2f}")
        x, y = nx, ny
        if len(parts) == 100_000:
            out.write("".join(parts))
            parts = []
    out.write("".join(parts))
    out.write('"/></svg>\n')
PY

single() {  # name input [rsvg options]
  local name="$1" input="$2"; shift 2
  local ours=() peer=() ourMem=() peerMem=()
  for _ in $(seq 1 "$runs"); do
    read -r t m < <(measure "$build/kest-svg-bench" "$input" "$work/ours.png"); ours+=("$t"); ourMem+=("$m")
    read -r t m < <(measure rsvg-convert "$@" "$input" -o "$work/peer.png"); peer+=("$t"); peerMem+=("$m")
  done
  [[ -s "$work/ours.png" && -s "$work/peer.png" ]] || { echo "$name: a run wrote no picture" >&2; exit 1; }
  local ot pt om pm
  ot=$(printf '%s\n' "${ours[@]}" | median); pt=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median); pm=$(printf '%s\n' "${peerMem[@]}" | median)
  printf '%-26s %6.1f MB | scene %6d ms %8d KiB | rsvg-convert %6d ms %8d KiB | time %s× memory %s×\n' \
    "$name" "$(awk -v b="$(stat -c %s "$input")" 'BEGIN { print b / 1e6 }')" "$ot" "$om" "$pt" "$pm" \
    "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
}

single "map-like drawing" "$work/map.svg" --unlimited
single "10M-command path" "$work/path.svg" --unlimited
