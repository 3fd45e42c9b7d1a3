#!/usr/bin/env bash
# The sheet converter against its usual peers, whole runs from a file to a
# file through the built Kestrand, peak memory included:
#   CSV → TSV   a 200 MB CSV, against `mlr --icsv --otsv cat`
#   XLSX → CSV  1M rows × 10 columns, against `ssconvert`
#   CSV → XLSX  and CSV → ODS, the same table, against `ssconvert`
# The goal: at most 1.2 times the peer's time and 1.5 times its peak memory.
# Runs alternate (ours, peer, ours, peer …); medians are printed.
# Run: Benchmarks/sheets-vs-peers.sh [build-folder]   (RUNS=3, CSV_MB=200, ROWS=1000000)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
csvMB="${CSV_MB:-200}"
rows="${ROWS:-1000000}"
kestrand="$build/Kestrand"
python=/usr/bin/python3
for need in mlr ssconvert /usr/bin/time "$kestrand" "$python"; do
  command -v "$need" >/dev/null || { echo "sheets-vs-peers: skipped, needs $need" >&2; exit 0; }
done
"$python" -c 'import xlsxwriter' 2>/dev/null ||
  { echo "sheets-vs-peers: skipped, needs python3 with xlsxwriter" >&2; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"

"$python" - "$work" "$csvMB" "$rows" <<'PY'
import csv, random, sys, xlsxwriter
work, csv_mb, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(11)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(3, 9))) for _ in range(500)]
def row(i):
    return [i, random.choice(words), round(random.random() * 1e4, 2), random.choice(words) + " " + random.choice(words),
            "2024-%02d-%02d" % (i % 12 + 1, i % 28 + 1), -i, random.choice(["TRUE", "FALSE"]),
            'say "hi", ' + random.choice(words), random.randint(0, 10**9), random.choice(words)]
with open(f"{work}/big.csv", "w", newline="") as f:
    w = csv.writer(f)
    i = 0
    while f.tell() < csv_mb * 1_000_000:
        w.writerow(row(i)); i += 1
with open(f"{work}/table.csv", "w", newline="") as f:
    w = csv.writer(f)
    for i in range(rows):
        w.writerow(row(i))
book = xlsxwriter.Workbook(f"{work}/table.xlsx", {"constant_memory": True})
sheet = book.add_worksheet("Data")
for i in range(rows):
    sheet.write_row(i, 0, row(i))
book.close()
PY

ours() { # input target
  rm -rf "$work/out"
  timed "$kestrand" convert "$1" --to "$2" -o "$work/out"
}
peer() { timed "$@"; }

report() { # name ours-file peer-file
  local oms ork pms prk
  oms=$(cut -d' ' -f1 "$2" | median); ork=$(cut -d' ' -f2 "$2" | median)
  pms=$(cut -d' ' -f1 "$3" | median); prk=$(cut -d' ' -f2 "$3" | median)
  printf '%-12s ours %7d ms %8d KiB | peer %7d ms %8d KiB | time %s× memory %s×\n' \
    "$1" "$oms" "$ork" "$pms" "$prk" "$(ratio "$oms" "$pms")" "$(ratio "$ork" "$prk")"
}

run() { # name input target peer-command…
  local name=$1 input=$2 target=$3
  shift 3
  : >"$work/ours" && : >"$work/peer"
  for ((i = 0; i < runs; i++)); do
    ours "$input" "$target" >>"$work/ours"
    peer "$@" >>"$work/peer"
  done
  report "$name" "$work/ours" "$work/peer"
}

echo "sheets-vs-peers: $(du -m "$work/big.csv" | cut -f1) MB CSV; $rows rows × 10 columns; $runs runs"
run "csv→tsv" "$work/big.csv" tsv sh -c "mlr --icsv --otsv cat '$work/big.csv' > '$work/peer.tsv'"
run "xlsx→csv" "$work/table.xlsx" csv ssconvert "$work/table.xlsx" "$work/peer.csv"
run "csv→xlsx" "$work/table.csv" xlsx ssconvert "$work/table.csv" "$work/peer.xlsx"
run "csv→ods" "$work/table.csv" ods ssconvert "$work/table.csv" "$work/peer.ods"
