#!/usr/bin/env bash
# PDF tables and slides of the built Kestrand against poppler's own programs
# on the same files: `--to csv` on one dense page of 400,000 characters and on
# 1,000 table pages against `pdftotext -layout`, and `--to pptx` on 50 pages
# against `pdftoppm -r 150 -jpeg -jpegopt quality=88` (the pictures a deck is
# made of). The PDFs are written by a small generator (Helvetica text rows in
# columns). Runs alternate; prints median wall time and median peak memory of
# each and the ratios (goal: at most 1.2× the time, 1.5× the memory).
# Run: Benchmarks/pdf-extract-vs-peers.sh [build-folder]
#      RUNS=5 (the default) runs per side.
#      (needs python3, pdftotext, pdftoppm, qpdf, GNU time)
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
runs="${RUNS:-5}"
program="$build/Kestrand"
for need in python3 pdftotext pdftoppm qpdf /usr/bin/time "$program"; do
  command -v "$need" >/dev/null || { echo "pdf-extract-vs-peers: skipped, needs $need" >&2; exit 0; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

cat >"$work/make.py" <<'PY'
import random, sys, zlib

def write(path, pages, width, height):
    objects = []
    def add(body):
        objects.append(body)
        return len(objects)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    tree = add(None)
    kids = []
    for content in pages:
        data = zlib.compress(content.encode("latin-1"))
        stream = add(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Resources << /Font << /F1 %d 0 R >> >>"
                        b" /Contents %d 0 R >>" % (tree, width, height, font, stream)))
    objects[tree - 1] = (b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) +
                         b"] /Count %d >>" % len(kids))
    root = add(b"<< /Type /Catalog /Pages %d 0 R >>" % tree)
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, root, xref)
    open(path, "wb").write(out)

# Rows of `columns` cells from the top, `step` points apart across and `lead` down.
def rows(rng, height, size, columns, step, lead, limit):
    words = "alpha beta gamma delta 1234 56.78 kappa lambda".split()
    parts, count, y = ["BT /F1 %g Tf" % size], 0, height - 2 * size
    while y > size and count < limit:
        for c in range(columns):
            cell = rng.choice(words) + str(c)
            if count + len(cell) > limit:
                break
            parts.append("1 0 0 1 %g %g Tm (%s) Tj" % (10 + c * step, y, cell))
            count += len(cell)
        y -= lead
    parts.append("ET")
    return "\n".join(parts)

rng = random.Random(1)
folder = sys.argv[1]
write(folder + "/dense.pdf", [rows(rng, 8600, 5, 40, 120, 6, 400000)], 5000, 8600)
write(folder + "/pages.pdf", [rows(rng, 792, 9, 6, 95, 12, 10**9) for _ in range(1000)], 612, 792)
PY
python3 "$work/make.py" "$work"
qpdf --empty --pages "$work/pages.pdf" 1-50 -- "$work/fifty.pdf"

echo "$runs runs each, medians"
comparePeers "dense page to CSV" "$program" convert "$work/dense.pdf" --to csv -o "$work/out" -- \
  pdftotext -layout "$work/dense.pdf" "$work/out/dense.txt"
comparePeers "1,000 pages to CSV" "$program" convert "$work/pages.pdf" --to csv -o "$work/out" -- \
  pdftotext -layout "$work/pages.pdf" "$work/out/pages.txt"
comparePeers "50 pages to PPTX" "$program" convert "$work/fifty.pdf" --to pptx -o "$work/out" -- \
  pdftoppm -r 150 -jpeg -jpegopt quality=88 "$work/fifty.pdf" "$work/out/p"
