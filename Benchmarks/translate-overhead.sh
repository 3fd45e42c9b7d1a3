#!/usr/bin/env bash
# What translation costs us, apart from the model (no Debian program
# translates, so there is no peer for the whole job):
#  1. a 200-page DOCX and an EPUB through the package translation with an
#     identity translator (every text member parsed and written again)
#     against `unzip -q` + `zip -q -r` of the same file; goal: at most 2x
#     their time, peak memory within the unpacked size plus 1.5x theirs;
#  2. 10,000 segments against the python stub server answering after a
#     fixed 50 ms; goal: requests as the batch rule gives them, wall time
#     within 5 % of requests x 50 ms.
# Runs alternate (ours, theirs, ...); prints medians and ratios.
# Run: Benchmarks/translate-overhead.sh [build-folder]   (needs pandoc, zip, unzip, python3, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${RUNS:-3}"
for need in pandoc zip unzip /usr/bin/python3 /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "translate-overhead: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
stub_pid=""
trap '[[ -n "$stub_pid" ]] && kill "$stub_pid" 2>/dev/null; rm -rf "$work"' EXIT
driver="$build/kest-translate-bench"

# About 200 pages: 200 sections of ten paragraphs of 50 words.
/usr/bin/python3 - "$work/book.md" <<'PY'
import random, sys
random.seed(7)
letters = "abcdefghijklmnopqrstuvwxyz"
words = ["".join(random.choice(letters) for _ in range(random.randint(2, 9))) for _ in range(5000)]
with open(sys.argv[1], "w") as out:
    for s in range(200):
        out.write(f"# Section {s + 1}\n\n")
        for p in range(10):
            out.write(" ".join(random.choice(words) for _ in range(50)) + f" *note {p}*.\n\n")
PY
pandoc "$work/book.md" -o "$work/book.docx"
printf 'x\n' > "$work/tiny.md"
pandoc "$work/tiny.md" -o "$work/tiny.docx"
pandoc "$work/tiny.md" -t epub3 --metadata title=Tiny -o "$work/tiny.epub"
pandoc "$work/book.md" -t epub3 --metadata title=Book --epub-chapter-level=1 -o "$work/book.epub"

rezip() {  # in out
  rm -rf "$work/x" && mkdir -p "$work/x" && unzip -q "$1" -d "$work/x" && (cd "$work/x" && zip -q -r "$2" .)
}
export -f rezip
export work

for kind in docx epub; do
  input="$work/book.$kind"
  unpacked=$(unzip -l "$input" | tail -1 | awk '{print int($1 / 1024)}')
  # What the process holds before any package (libraries, ICU data).
  read -r _ base < <(measure "$driver" package "$work/tiny.$kind" "$work/tiny-out.$kind" "$kind")
  ours=() peer=() ourMem=() peerMem=()
  for _ in $(seq 1 "$runs"); do
    rm -f "$work/ours.$kind" "$work/peer.$kind"
    read -r t m < <(measure "$driver" package "$input" "$work/ours.$kind" "$kind"); ours+=("$t"); ourMem+=("$m")
    read -r t m < <(measure bash -c "rezip '$input' '$work/peer.$kind'"); peer+=("$t"); peerMem+=("$m")
  done
  o=$(printf '%s\n' "${ours[@]}" | median) p=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourMem[@]}" | median) pm=$(printf '%s\n' "${peerMem[@]}" | median)
  budget=$(awk -v u="$unpacked" -v p="$pm" 'BEGIN { printf "%d", u + 1.5 * p }')
  echo "$kind $(du -k "$input" | cut -f1) KiB (unpacked $unpacked KiB): ours ${o} ms / ${om} KiB, unzip+zip ${p} ms / ${pm} KiB;" \
       "time ratio $(ratio "$o" "$p") (goal <= 2); our peak above our ${base} KiB baseline $(( om - base )) KiB," \
       "budget ${budget} KiB"
done

# The stub at a fixed latency.
/usr/bin/python3 "$root/Tests/Support/ollama_stub.py" --port-file "$work/port" --lifetime 600 --max-requests 100000 \
  >/dev/null 2>&1 &
stub_pid=$!
for _ in $(seq 1 200); do [[ -s "$work/port" ]] && break; sleep 0.05; done
port=$(cat "$work/port")
curl -s --noproxy '*' -X POST -H 'Content-Type: application/json' \
  -d '{"tags":["qwen2.5:7b"],"chat":"upper","delay":0.05}' "http://127.0.0.1:$port/_control" >/dev/null
read -r ms count < <("$driver" segments "$port" 10000)
requests=$(curl -s --noproxy '*' "http://127.0.0.1:$port/_log" |
  /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["paths"].count("api/chat"))')
expected=$(( (10000 + 24) / 25 ))
echo "10000 segments: $requests chat requests (batch rule: $expected), ${ms} ms wall," \
     "ratio to requests x 50 ms $(ratio "$ms" $(( requests * 50 ))) (goal within 1.05)"
