#!/usr/bin/env bash
# The built-in data quick actions against the usual tools on the same files:
# "json-format" of a 60 MB JSON file against `jq -S .`, and "csv-json" of a
# 32 MB CSV file against python3's csv and json modules. Runs alternate (ours,
# theirs, …) so machine load falls on both; the table shows median wall time
# and peak resident memory and their ratios (ours ÷ theirs; goals: at most
# 1.2 in time and 1.5 in memory). Then "gcode-svg" of a 32 MB G-code file on
# one line, reported on its own.
#
# Run:   Benchmarks/recipes-data.sh [build-folder]     RUNS=3 by default
# SCALE=0.1 makes every size that fraction (a quick look).
# Needs: jq, python3, GNU time (/usr/bin/time).
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
driver="$build/kest-recipe-run"
runs="${RUNS:-3}"
scale="${SCALE:-1}"
for need in jq python3 /usr/bin/time "$driver"; do
  command -v "$need" >/dev/null 2>&1 || { echo "recipes-data: skipped, needs $need" >&2; exit 0; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LC_ALL=C.UTF-8
mkdir -p "$HOME"
source "$(dirname "$0")/lib.sh"

python3 - "$work" "$scale" <<'PY'
import json, random, sys
work, scale = sys.argv[1], float(sys.argv[2])
rnd = random.Random(5)
words = ["alpha", "beta", "감마", "delta", "path/to", "e\"psilon", "zeta eta theta"]
csvWords = ["alpha", "beta", "감마", "delta", "path/to", "zeta eta theta"]
# JSON: objects of mixed values, keys in no order, up to 60 MB.
limit = int(60_000_000 * scale)
with open(f"{work}/data.json", "w", encoding="utf-8") as f:
    f.write("[")
    size, n = 1, 0
    while True:
        item = {"name": rnd.choice(words) + str(n), "id": n, "score": rnd.random() * 1000,
                "tags": [rnd.choice(words) for _ in range(3)], "ok": n % 3 == 0, "none": None,
                "nested": {"z": rnd.randint(-99999, 99999), "a": rnd.choice(words)}}
        text = ("," if n else "") + json.dumps(item, ensure_ascii=False)
        if size + len(text.encode()) + 1 > limit:
            break
        f.write(text)
        size += len(text.encode())
        n += 1
    f.write("]")
# CSV: quoted and plain cells, a few with commas, quotes and line breaks, up to 32 MB.
limit = int(32_000_000 * scale)
with open(f"{work}/table.csv", "w", encoding="utf-8", newline="") as f:
    size, n = 0, 0
    while True:
        cells = [str(n), rnd.choice(csvWords), "%.4f" % rnd.random(), '"a, ""b"""' if n % 5 == 0 else "plain",
                 '"two\nlines"' if n % 11 == 0 else "x"]
        line = ",".join(cells) + "\r\n"
        if size + len(line.encode()) > limit:
            break
        f.write(line)
        size += len(line.encode())
        n += 1
# G-code: one line of moves, 32 MB.
limit = int(32_000_000 * scale)
with open(f"{work}/path.gcode", "w") as f:
    chunk = "".join("G1 X%d Y%d " % (i % 500, (i * 7) % 300) for i in range(10000))
    f.write((chunk * (limit // len(chunk) + 1))[:limit])
PY

cat > "$work/csvjson.py" <<'PY'
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump(rows, f, indent=2, ensure_ascii=False, sort_keys=True)
PY

printf '%-34s %9s %9s %9s %9s %6s %6s\n' case ours_ms peer_ms ours_KiB peer_KiB time× mem×
compare() {
  local label="$1" recipe="$2" input="$3"; shift 3
  local ot=() om=() pt=() pm=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/o" && mkdir -p "$work/o"
    read -r t m < <(measure "$driver" run "$recipe" "$work/o" "$input")
    ot+=("$t"); om+=("$m")
    read -r t m < <(measure "$@")
    pt+=("$t"); pm+=("$m")
  done
  local a b c d
  a=$(printf '%s\n' "${ot[@]}" | median); b=$(printf '%s\n' "${pt[@]}" | median)
  c=$(printf '%s\n' "${om[@]}" | median); d=$(printf '%s\n' "${pm[@]}" | median)
  printf '%-34s %9s %9s %9s %9s %6s %6s\n' "$label" "$a" "$b" "$c" "$d" "$(ratio "$a" "$b")" "$(ratio "$c" "$d")"
}
compare "json-format $(du -m "$work/data.json" | cut -f1) MB vs jq -S ." json-format "$work/data.json" \
  sh -c 'jq -S . "$1" > "$2"' sh "$work/data.json" "$work/jq.json"
compare "csv-json $(du -m "$work/table.csv" | cut -f1) MB vs python csv+json" csv-json "$work/table.csv" \
  python3 "$work/csvjson.py" "$work/table.csv" "$work/py.json"

rm -rf "$work/o" && mkdir -p "$work/o"
read -r t m < <(measure "$driver" run gcode-svg "$work/o" "$work/path.gcode")
printf '%-34s %9s %9s %9s\n' "gcode-svg $(du -m "$work/path.gcode" | cut -f1) MB, one line" "$t" "-" "$m"
