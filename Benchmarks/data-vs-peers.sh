#!/usr/bin/env bash
# Our data readers and writers against their usual peers, whole runs from a
# file to a file, peak memory included:
#   JSON  200 MB array of 1M objects, read and written pretty (two spaces):
#         python3 json (load, dump indent 2) and `jq .`
#   YAML  50 MB, read and written as JSON: PyYAML's CSafeLoader + json.dump
#   TOML  50 manifests shaped like rustup's channel files, read and written
#         as JSON: tomllib + json.dump
#   XML   100 MB mapped and written as JSON: `xq .`
# The goal: at most 1.2 times the fastest peer's time and 1.5 times its peak
# memory. Runs alternate (ours, peers, ours, peers …); medians are printed.
# Run: Benchmarks/data-vs-peers.sh [build-folder]   (RUNS=3, JSON_MB=200, YAML_MB=50, XML_MB=100)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
jsonMB="${JSON_MB:-200}"
yamlMB="${YAML_MB:-50}"
xmlMB="${XML_MB:-100}"
driver="$build/kest-data-bench"
python=/usr/bin/python3
[[ -x "$python" ]] || python="$(command -v python3)"
for need in jq xq-python /usr/bin/time "$driver"; do
  command -v "$need" >/dev/null || { echo "data-vs-peers: skipped, needs $need" >&2; exit 0; }
done
"$python" -c 'import yaml, tomllib; yaml.CSafeLoader' 2>/dev/null ||
  { echo "data-vs-peers: skipped, needs python3 with yaml (libyaml) and tomllib" >&2; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$python" - "$work" "$jsonMB" "$yamlMB" "$xmlMB" <<'PY'
import json, random, sys
work, json_mb, yaml_mb, xml_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(3, 9))) for _ in range(2000)]
def record(i):
    return {"id": i, "name": " ".join(random.choice(words) for _ in range(3)), "active": i % 3 == 0,
            "score": round(random.random() * 1000, 3), "tags": random.sample(words, 3), "parent": None,
            "geo": {"lat": random.uniform(-90, 90), "lon": random.uniform(-180, 180)}, "note": "x\u00e9\n\"q\""}
# JSON: about json_mb MB of records, one million at 200 MB.
count = json_mb * 5000
with open(f"{work}/data.json", "w") as f:
    f.write("[")
    for i in range(count):
        if i: f.write(",")
        json.dump(record(i), f, ensure_ascii=False)
    f.write("]")
# YAML in block style, as people and tools write it.
with open(f"{work}/data.yaml", "w") as f:
    i = 0
    while f.tell() < yaml_mb * 1_000_000:
        r = record(i); i += 1
        f.write(f"- id: {r['id']}\n  name: {r['name']}\n  active: {str(r['active']).lower()}\n  score: {r['score']}\n"
                f"  tags:\n" + "".join(f"  - {t}\n" for t in r["tags"]) +
                f"  parent: null\n  geo:\n    lat: {r['geo']['lat']!r}\n    lon: {r['geo']['lon']!r}\n  note: \"x\\n\"\n")
# TOML: 50 channel manifests, each a table of packages by target.
targets = [f"{a}-{b}" for a in ("x86_64", "aarch64", "i686", "armv7", "riscv64", "powerpc64le") for b in
           ("unknown-linux-gnu", "unknown-linux-musl", "apple-darwin", "pc-windows-msvc", "linux-android")]
pkgs = ["cargo", "clippy", "rust-docs", "rust-std", "rustc", "rustfmt", "rust-src", "llvm-tools", "rust-analyzer"]
with open(f"{work}/channels.toml", "w") as f:
    for m in range(50):
        f.write(f'[m{m}]\nmanifest-version = "2"\ndate = 2024-{1 + m % 12:02d}-{1 + m % 28:02d}\n')
        for p in pkgs:
            f.write(f'\n[m{m}.pkg.{p}]\nversion = "1.{70 + m}.0 (abc{m:04d} 2024-01-01)"\n')
            for t in targets:
                h = "%064x" % random.getrandbits(256)
                f.write(f'\n[m{m}.pkg.{p}.target.{t}]\navailable = {str(random.random() > .2).lower()}\n'
                        f'url = "https://static.rust-lang.org/dist/2024-01-01/{p}-1.{70 + m}.0-{t}.tar.gz"\n'
                        f'hash = "{h}"\nxz_url = "https://static.rust-lang.org/dist/2024-01-01/{p}-{t}.tar.xz"\n'
                        f'xz_hash = "{h[::-1]}"\ncomponents = [{{ pkg = "{p}", target = "{t}" }}]\n')
# XML: records with attributes, children and text.
with open(f"{work}/data.xml", "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<records xmlns:g="urn:geo">\n')
    i = 0
    while f.tell() < xml_mb * 1_000_000:
        r = record(i); i += 1
        f.write(f'  <record id="{i}" active="{str(r["active"]).lower()}">\n    <name>{r["name"]}</name>\n'
                f'    <score>{r["score"]}</score>\n' + "".join(f"    <tag>{t}</tag>\n" for t in r["tags"]) +
                f'    <g:point lat="{r["geo"]["lat"]:.5f}" lon="{r["geo"]["lon"]:.5f}"/>\n    <note>x &amp; y</note>\n'
                '  </record>\n')
    f.write("</records>\n")
PY

# one command's wall time in ms and peak memory in KiB: "ms kib"
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(tail -1 "$work/rss")"
}

# compare NAME 'our command' 'peer name' 'peer command' ['peer name' 'peer command' …]
compare() {
  local name="$1" ourCommand="$2"; shift 2
  local -a peerNames=() peerCommands=()
  while (($#)); do peerNames+=("$1"); peerCommands+=("$2"); shift 2; done
  local -a ourTimes=() ourMems=()
  declare -A peerTimes=() peerMems=()
  for ((r = 0; r < runs; r++)); do
    read -r t m < <(measure bash -c "$ourCommand"); ourTimes+=("$t"); ourMems+=("$m")
    for i in "${!peerNames[@]}"; do
      read -r t m < <(measure bash -c "${peerCommands[$i]}")
      peerTimes[$i]+="$t "; peerMems[$i]+="$m "
    done
  done
  local ot om
  ot=$(printf '%s\n' "${ourTimes[@]}" | median); om=$(printf '%s\n' "${ourMems[@]}" | median)
  printf '%-6s ours %7d ms %8d KiB\n' "$name" "$ot" "$om"
  for i in "${!peerNames[@]}"; do
    local pt pm
    pt=$(printf '%s\n' ${peerTimes[$i]} | median); pm=$(printf '%s\n' ${peerMems[$i]} | median)
    printf '       %-28s %7d ms %8d KiB | time %s× memory %s×\n' "${peerNames[$i]}" "$pt" "$pm" \
      "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
  done
}

w="$work"
ls -l "$w" | awk 'NR > 1 { printf "input %-14s %6.1f MB\n", $9, $5 / 1e6 }'
compare json "'$driver' json '$w/data.json' '$w/out.json'" \
  "python3 json load, dump indent 2" "'$python' -c 'import json,sys; json.dump(json.load(open(sys.argv[1])), open(sys.argv[2], \"w\"), indent=2, ensure_ascii=False)' '$w/data.json' '$w/peer.json'" \
  "jq ." "jq . '$w/data.json' > '$w/peer.json'"
compare yaml "'$driver' yaml '$w/data.yaml' '$w/out.json'" \
  "PyYAML CSafeLoader + json" "'$python' -c 'import json,sys,yaml; json.dump(yaml.load(open(sys.argv[1]), Loader=yaml.CSafeLoader), open(sys.argv[2], \"w\"), indent=2, ensure_ascii=False, default=str)' '$w/data.yaml' '$w/peer.json'"
compare toml "'$driver' toml '$w/channels.toml' '$w/out.json'" \
  "tomllib + json" "'$python' -c 'import json,sys,tomllib; json.dump(tomllib.load(open(sys.argv[1], \"rb\")), open(sys.argv[2], \"w\"), indent=2, ensure_ascii=False, default=str)' '$w/channels.toml' '$w/peer.json'"
compare xml "'$driver' xml '$w/data.xml' '$w/out.json'" \
  "xq ." "xq-python . '$w/data.xml' > '$w/peer.json'"
