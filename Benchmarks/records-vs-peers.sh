#!/usr/bin/env bash
# Contacts, calendars, alignments, JSON Lines and property lists through the
# built Kestrand against the libraries people script the same work with,
# whole processes from file to file, peak memory included:
#   vcf → csv → vcf   100,000 contacts, against python3-vobject (+ csv)
#   ics → csv → ics   100,000 events, against python3-icalendar (+ csv)
#   fasta → phy, nex  a 100 MB alignment, against Biopython AlignIO.convert
#   jsonl → json      1M records, against `jq -s .`
#   plist → json      a binary list of 100,000 entries, against plistlib + json
# The goal: at most 1.2 times the peer's time and 1.5 times its peak memory.
# Runs alternate (ours, peer, ours, peer …); medians are printed.
# Run: Benchmarks/records-vs-peers.sh [build-folder]
#      (RUNS=3, CONTACTS=100000, EVENTS=100000, FASTA_MB=100, LINES=1000000, ENTRIES=100000)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-3}"
kestrand="$build/Kestrand"
python=/usr/bin/python3
for need in jq /usr/bin/time "$kestrand" "$python"; do
  command -v "$need" >/dev/null || { echo "records-vs-peers: skipped, needs $need" >&2; exit 0; }
done
"$python" -c 'import vobject, icalendar, Bio.AlignIO, plistlib' 2>/dev/null ||
  { echo "records-vs-peers: skipped, needs python3 with vobject, icalendar and Biopython" >&2; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"

"$python" - "$work" "${CONTACTS:-100000}" "${EVENTS:-100000}" "${FASTA_MB:-100}" "${LINES:-1000000}" \
  "${ENTRIES:-100000}" <<'PY'
import json, plistlib, random, sys
work, contacts, events, fasta_mb, lines, entries = sys.argv[1], *map(int, sys.argv[2:])
random.seed(5)
family = ["김", "이", "박", "최", "Smith", "Garcia", "Müller"]
given = ["민지", "서준", "하은", "Anna", "José", "Léa"]
with open(f"{work}/contacts.vcf", "w", newline="") as f:
    for i in range(contacts):
        fa, gi = random.choice(family), random.choice(given)
        f.write(f"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:{fa} {gi} {i}\r\nN:{fa};{gi};;;\r\n"
                f"TEL;TYPE=CELL:+82 10-{i % 10000:04d}-{i * 7 % 10000:04d}\r\nEMAIL;TYPE=INTERNET:p{i}@example.kr\r\n"
                f"ORG:Team {i % 50}\r\nNOTE:메모 {i}\\, 둘째 줄\\n셋째\r\nEND:VCARD\r\n")
with open(f"{work}/events.ics", "w", newline="") as f:
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//x//\r\n")
    for i in range(events):
        day = f"2025{i % 12 + 1:02d}{i % 28 + 1:02d}"
        if i % 5 == 0:
            when = f"DTSTART;VALUE=DATE:{day}\r\n"
        else:
            when = f"DTSTART;TZID=Asia/Seoul:{day}T{i % 24:02d}0000\r\nDTEND;TZID=Asia/Seoul:{day}T{i % 24:02d}3000\r\n"
        f.write(f"BEGIN:VEVENT\r\nUID:ev-{i}@bench\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:회의 {i}\r\n{when}"
                f"LOCATION:Room {i % 30}\r\nDESCRIPTION:agenda\\nitem {i}\r\nEND:VEVENT\r\n")
    f.write("END:VCALENDAR\r\n")
length = 100_000
with open(f"{work}/aln.fasta", "w") as f:
    for r in range(fasta_mb * 10):
        seq = "".join(random.choice("ACGT-") for _ in range(length))
        f.write(f">taxon_{r}\n")
        for at in range(0, length, 60):
            f.write(seq[at:at + 60] + "\n")
words = ["".join(random.choice("abcdefghij") for _ in range(6)) for _ in range(500)]
with open(f"{work}/records.jsonl", "w") as f:
    for i in range(lines):
        f.write(json.dumps({"id": i, "name": random.choice(words), "ok": i % 2 == 0, "score": i / 8,
                            "tags": [random.choice(words), random.choice(words)], "geo": {"x": i % 90}}) + "\n")
plistlib.dump([{"name": random.choice(words), "index": i, "ratio": i / 4, "on": i % 3 == 0,
                "items": [random.choice(words), i]} for i in range(entries)],
              open(f"{work}/list.plist", "wb"), fmt=plistlib.FMT_BINARY)
PY

cat >"$work/vcf-peer.py" <<'PY'
import csv, sys, vobject
step, src, dst = sys.argv[1:]
if step == "csv":
    with open(dst, "w", newline="", encoding="utf-8-sig") as f:
        w = csv.writer(f)
        w.writerow(["Name", "Family Name", "Given Name", "Organization", "Mobile", "Email", "Note"])
        for c in vobject.readComponents(open(src, encoding="utf-8").read()):
            n = c.n.value
            w.writerow([c.fn.value, n.family, n.given, c.org.value[0], c.tel.value, c.email.value, c.note.value])
else:
    with open(dst, "w", newline="") as out:
        rows = csv.reader(open(src, encoding="utf-8-sig", newline=""))
        next(rows)
        for fn, fa, gi, org, tel, mail, note in rows:
            c = vobject.vCard()
            c.add("fn").value = fn
            c.add("n").value = vobject.vcard.Name(family=fa, given=gi)
            c.add("org").value = [org]
            t = c.add("tel"); t.value = tel; t.type_param = "CELL"
            e = c.add("email"); e.value = mail; e.type_param = "INTERNET"
            c.add("note").value = note
            out.write(c.serialize())
PY
cat >"$work/ics-peer.py" <<'PY'
import csv, datetime, sys, uuid, icalendar
step, src, dst = sys.argv[1:]
if step == "csv":
    with open(dst, "w", newline="", encoding="utf-8-sig") as f:
        w = csv.writer(f)
        w.writerow(["Subject", "Start Date", "Start Time", "End Date", "End Time", "All Day", "Time Zone",
                    "Location", "Description", "UID"])
        for e in icalendar.Calendar.from_ical(open(src, "rb").read()).walk("VEVENT"):
            s = e.decoded("DTSTART")
            end = e.decoded("DTEND") if "DTEND" in e else None
            day = not isinstance(s, datetime.datetime)
            w.writerow([str(e["SUMMARY"]), s.strftime("%Y-%m-%d"), "" if day else s.strftime("%H:%M"),
                        end.strftime("%Y-%m-%d") if end else "", "" if day or not end else end.strftime("%H:%M"),
                        "TRUE" if day else "FALSE", e["DTSTART"].params.get("TZID", ""), str(e.get("LOCATION", "")),
                        str(e.get("DESCRIPTION", "")), str(e["UID"])])
else:
    cal = icalendar.Calendar(); cal.add("prodid", "-//peer//x//"); cal.add("version", "2.0")
    now = datetime.datetime.now(datetime.timezone.utc)
    rows = csv.reader(open(src, encoding="utf-8-sig", newline=""))
    next(rows)
    for subject, sd, st, ed, et, allday, tz, loc, desc, uid in rows:
        e = icalendar.Event()
        e.add("uid", uid or f"{uuid.uuid4()}@peer"); e.add("dtstamp", now); e.add("summary", subject)
        d = datetime.date.fromisoformat(sd)
        if allday == "TRUE":
            e.add("dtstart", d); e.add("dtend", d + datetime.timedelta(days=1))
        else:
            start = datetime.datetime.combine(d, datetime.time.fromisoformat(st))
            e.add("dtstart", start, parameters={"TZID": tz} if tz else None)
            if et:
                end = datetime.datetime.combine(datetime.date.fromisoformat(ed or sd), datetime.time.fromisoformat(et))
                e.add("dtend", end, parameters={"TZID": tz} if tz else None)
        if loc: e.add("location", loc)
        if desc: e.add("description", desc)
        cal.add_component(e)
    open(dst, "wb").write(cal.to_ical())
PY

report() { # name ours-file peer-file peer-name
  local oms ork pms prk
  oms=$(cut -d' ' -f1 "$2" | median); ork=$(cut -d' ' -f2 "$2" | median)
  pms=$(cut -d' ' -f1 "$3" | median); prk=$(cut -d' ' -f2 "$3" | median)
  printf '%-16s ours %7d ms %8d KiB | %-22s %7d ms %8d KiB | time %s× memory %s×\n' \
    "$1" "$oms" "$ork" "$4" "$pms" "$prk" "$(ratio "$oms" "$pms")" "$(ratio "$ork" "$prk")"
}

run() { # name 'our command' peer-name 'peer command'
  : >"$work/ours" && : >"$work/peer"
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" "$work/back" "$work/peer-out" && mkdir -p "$work/peer-out"
    timed bash -c "$2" >>"$work/ours"
    timed bash -c "$4" >>"$work/peer"
  done
  report "$1" "$work/ours" "$work/peer" "$3"
}

k="'$kestrand' convert"
w="$work"
p="$work/peer-out"
ls -l "$w" | awk 'NR > 1 && $5 > 0 && $9 !~ /py$/ { printf "input %-14s %7.1f MB\n", $9, $5 / 1e6 }'
echo "runs: $runs"
run "vcf→csv→vcf" "$k '$w/contacts.vcf' --to csv -o '$w/out' && $k '$w/out/contacts.csv' --to vcf -o '$w/back'" \
  "vobject + csv" "'$python' '$w/vcf-peer.py' csv '$w/contacts.vcf' '$p/c.csv' && '$python' '$w/vcf-peer.py' vcf '$p/c.csv' '$p/c.vcf'"
run "ics→csv→ics" "$k '$w/events.ics' --to csv -o '$w/out' && $k '$w/out/events.csv' --to ics -o '$w/back'" \
  "icalendar + csv" "'$python' '$w/ics-peer.py' csv '$w/events.ics' '$p/e.csv' && '$python' '$w/ics-peer.py' ics '$p/e.csv' '$p/e.ics'"
run "fasta→phy" "$k '$w/aln.fasta' --to phy -o '$w/out'" \
  "AlignIO.convert" "'$python' -c 'import sys; from Bio import AlignIO; AlignIO.convert(sys.argv[1], \"fasta\", sys.argv[2], \"phylip-relaxed\")' '$w/aln.fasta' '$p/aln.phy'"
run "fasta→nex" "$k '$w/aln.fasta' --to nex -o '$w/out'" \
  "AlignIO.convert" "'$python' -c 'import sys; from Bio import AlignIO; AlignIO.convert(sys.argv[1], \"fasta\", sys.argv[2], \"nexus\", molecule_type=\"DNA\")' '$w/aln.fasta' '$p/aln.nex'"
run "jsonl→json" "$k '$w/records.jsonl' --to json -o '$w/out'" \
  "jq -s ." "jq -s . '$w/records.jsonl' > '$p/records.json'"
run "plist→json" "$k '$w/list.plist' --to json -o '$w/out'" \
  "plistlib + json" "'$python' -c 'import json, plistlib, sys; json.dump(plistlib.load(open(sys.argv[1], \"rb\")), open(sys.argv[2], \"w\"), indent=2, ensure_ascii=False)' '$w/list.plist' '$p/list.json'"
