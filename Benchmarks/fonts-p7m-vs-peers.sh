#!/usr/bin/env bash
# The font and signed-file engines through the built program against the
# programs that do the same job, wall time and peak memory:
#   ttf -> woff   DejaVuSans and a large CJK OTF, against sfnt2woff
#   ttf -> woff2  the same two, against woff2_compress (its files transform
#                 glyf, ours do not: both sizes are printed)
#   p7m -> pdf    a signed PDF of P7M_MB (500) MB, against
#                 `openssl cms -verify -noverify -binary`
# The goal: at most 1.2 times the peer's time; peak memory at most 1.5 times
# the peer's for fonts and three times the file for p7m. Runs alternate;
# medians are printed.
# Run: Benchmarks/fonts-p7m-vs-peers.sh [build-folder]   (RUNS=3, P7M_MB=500)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
p7mMB="${P7M_MB:-500}"
kestrand="$build/Kestrand"
python=/usr/bin/python3
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
noto=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
for need in sfnt2woff woff2_compress openssl /usr/bin/time "$kestrand"; do
  command -v "$need" >/dev/null || { echo "fonts-p7m-vs-peers: skipped, needs $need" >&2; exit 0; }
done
for file in "$dejavu" "$noto"; do
  [[ -f "$file" ]] || { echo "fonts-p7m-vs-peers: skipped, needs $file" >&2; exit 0; }
done
"$python" -c 'import fontTools' 2>/dev/null || { echo "fonts-p7m-vs-peers: skipped, needs python3-fonttools" >&2; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The first font of the CJK collection as a font file of its own (CFF outlines).
mkdir -p "$work/in"
cp "$dejavu" "$work/in/DejaVuSans.ttf"
"$python" -c 'import sys; from fontTools.ttLib import TTCollection; TTCollection(sys.argv[1]).fonts[0].save(sys.argv[2])' \
  "$noto" "$work/in/NotoSansCJK.otf"
# A signed PDF-sized file.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/k.pem" -out "$work/c.pem" -subj /CN=bench -days 1 2>/dev/null
head -c "$((p7mMB * 1000000))" /dev/urandom > "$work/Contract.pdf"
openssl cms -sign -binary -nodetach -outform DER -in "$work/Contract.pdf" -signer "$work/c.pem" -inkey "$work/k.pem" \
  -out "$work/in/Contract.pdf.p7m"
rm "$work/Contract.pdf"

# compare NAME 'our command' 'peer name' 'peer command' 'our file' 'peer file'
compare() {
  local name="$1" ours="$2" peerName="$3" peer="$4" ourFile="$5" peerFile="$6"
  local -a ot=() om=() pt=() pm=()
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/out" "$work/peer"; mkdir -p "$work/out" "$work/peer"
    read -r t m < <(measure bash -c "$ours"); ot+=("$t"); om+=("$m")
    read -r t m < <(measure bash -c "$peer"); pt+=("$t"); pm+=("$m")
  done
  local a b c d
  a=$(printf '%s\n' "${ot[@]}" | median); b=$(printf '%s\n' "${om[@]}" | median)
  c=$(printf '%s\n' "${pt[@]}" | median); d=$(printf '%s\n' "${pm[@]}" | median)
  printf '%-22s ours %7d ms %8d KiB %10s B | %-18s %7d ms %8d KiB %10s B | time %s× memory %s×\n' \
    "$name" "$a" "$b" "$(stat -c %s "$ourFile" 2>/dev/null || echo -)" "$peerName" "$c" "$d" \
    "$(stat -c %s "$peerFile" 2>/dev/null || echo -)" "$(ratio "$a" "$c")" "$(ratio "$b" "$d")"
}

for font in DejaVuSans.ttf NotoSansCJK.otf; do
  base="${font%.*}"
  ls -l "$work/in/$font" | awk '{ printf "input %-22s %8.1f MB\n", $9, $5 / 1e6 }'
  compare "$base woff" "'$kestrand' convert '$work/in/$font' --to woff -o '$work/out'" \
    sfnt2woff "cp '$work/in/$font' '$work/peer/' && sfnt2woff '$work/peer/$font'" \
    "$work/out/$base.woff" "$work/peer/$base.woff"
  compare "$base woff2" "'$kestrand' convert '$work/in/$font' --to woff2 -o '$work/out'" \
    woff2_compress "cp '$work/in/$font' '$work/peer/' && woff2_compress '$work/peer/$font'" \
    "$work/out/$base.woff2" "$work/peer/$base.woff2"
done
ls -l "$work/in/Contract.pdf.p7m" | awk '{ printf "input %-22s %8.1f MB\n", "Contract.pdf.p7m", $5 / 1e6 }'
compare "p7m pdf" "'$kestrand' convert '$work/in/Contract.pdf.p7m' --to pdf -o '$work/out'" \
  "openssl cms" "openssl cms -verify -noverify -binary -inform DER -in '$work/in/Contract.pdf.p7m' -out '$work/peer/Contract.pdf'" \
  "$work/out/Contract.pdf.pdf" "$work/peer/Contract.pdf"
