#!/usr/bin/env bash
# Our e-mail conversions against their usual peers, whole runs, peak memory
# included:
#   EML → ZIP   a 50 MB message with 10 attachments: `ripmime -i`
#   EML → TXT   10,000 small messages in one run: a python email script
#   MSG → EML   a 20 MB Outlook message: `msgconvert`
# The goal: at most 1.2 times the fastest peer's time and 1.5 times its peak
# memory. Runs alternate (ours, peers, ours, peers …); medians are printed.
# Run: Benchmarks/email-vs-peers.sh [build-folder]   (RUNS=3, EML_MB=50, MSG_MB=20, SMALL=10000)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
emlMB="${EML_MB:-50}"
msgMB="${MSG_MB:-20}"
small="${SMALL:-10000}"
kestrand="$build/Kestrand"
fixture="$build/kest-mail-fixture"
python=/usr/bin/python3
for need in ripmime msgconvert /usr/bin/time "$kestrand" "$fixture" "$python"; do
  command -v "$need" >/dev/null || { echo "email-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$python" - "$work" "$emlMB" "$small" <<'PY'
import os, random, sys
from email import policy
from email.message import EmailMessage
work, eml_mb, small = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
m = EmailMessage(policy=policy.SMTP)
m['From'] = 'Sender <sender@example.com>'
m['To'] = 'to@example.com'
m['Subject'] = 'big message'
m.set_content('body text\n')
for i in range(10):
    m.add_attachment(random.randbytes(eml_mb * 1_000_000 * 3 // 4 // 10), 'application', 'octet-stream',
                     filename=f'file{i}.bin')
open(f'{work}/big.eml', 'wb').write(bytes(m))
os.mkdir(f'{work}/small')
for i in range(small):
    s = EmailMessage(policy=policy.SMTP)
    s['From'] = f'Person {i} <p{i}@example.com>'
    s['To'] = 'to@example.com'
    s['Subject'] = f'메일 {i}'
    s.set_content(f'안녕하세요 {i}\n' * 20)
    s.add_alternative(f'<p>안녕하세요 {i}</p>' * 20, subtype='html')
    open(f'{work}/small/m{i:05}.eml', 'wb').write(bytes(s))
PY
"$fixture" "$work/big.msg" "$msgMB" 4

cat >"$work/peer-txt.py" <<'PY'
import os, sys
from email import policy
from email.parser import BytesParser
src, dst = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(src)):
    with open(os.path.join(src, name), 'rb') as f:
        m = BytesParser(policy=policy.default).parse(f)
    body = m.get_body(preferencelist=('plain', 'html'))
    lines = [f"{k}: {m[k]}" for k in ('From', 'To', 'Cc', 'Date', 'Subject') if m[k]]
    text = "\n".join(lines) + "\n\n" + (body.get_content() if body else "")
    with open(os.path.join(dst, name[:-4] + '.txt'), 'w') as out:
        out.write(text.strip() + "\n")
PY

ours_zip() { rm -rf "$work/o1"; timed "$kestrand" convert "$work/big.eml" --to zip -o "$work/o1"; }
peer_zip() { rm -rf "$work/p1"; mkdir -p "$work/p1"; timed ripmime -i "$work/big.eml" -d "$work/p1"; }
ours_txt() { rm -rf "$work/o2"; timed "$kestrand" convert "$work"/small/*.eml --to txt -o "$work/o2"; }
peer_txt() { rm -rf "$work/p2"; mkdir -p "$work/p2"; timed "$python" "$work/peer-txt.py" "$work/small" "$work/p2"; }
ours_msg() { rm -rf "$work/o3"; timed "$kestrand" convert "$work/big.msg" --to eml -o "$work/o3"; }
peer_msg() { rm -rf "$work/p3"; mkdir -p "$work/p3"; (cd "$work/p3" && timed msgconvert --outfile "$work/p3/big.eml" "$work/big.msg"); }

report() {
  local label="$1" ours="$2" peer="$3"
  local ot om pt pm
  ot=$(cut -d' ' -f1 <"$ours" | median); om=$(cut -d' ' -f2 <"$ours" | median)
  pt=$(cut -d' ' -f1 <"$peer" | median); pm=$(cut -d' ' -f2 <"$peer" | median)
  printf '%-12s ours %6d ms %8d KiB | peer %6d ms %8d KiB | time x%s memory x%s\n' \
    "$label" "$ot" "$om" "$pt" "$pm" "$(ratio "$ot" "$pt")" "$(ratio "$om" "$pm")"
}

for kind in zip txt msg; do
  : >"$work/ours-$kind"; : >"$work/peer-$kind"
  for _ in $(seq "$runs"); do
    "ours_$kind" >>"$work/ours-$kind"
    "peer_$kind" >>"$work/peer-$kind"
  done
done
report "eml→zip" "$work/ours-zip" "$work/peer-zip"
report "eml→txt" "$work/ours-txt" "$work/peer-txt"
report "msg→eml" "$work/ours-msg" "$work/peer-msg"
