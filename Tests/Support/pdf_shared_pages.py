#!/usr/bin/env python3
"""Writes a PDF of PAGES letter pages whose pages all name one resource
dictionary: a font, a picture drawn on every page and one picture for each
page, as some writers leave them. Each page shows its own lines of text.
With "outline" the catalogue also holds a one-entry outline opening page 1.
Usage: pdf_shared_pages.py PAGES OUT.pdf [SIDE [outline]]  (SIDE: pixels of a page's picture)"""
import random
import sys
import zlib


def main():
    pages = int(sys.argv[1])
    out = sys.argv[2]
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    outline = len(sys.argv) > 4 and sys.argv[4] == "outline"
    rng = random.Random(7)
    objects = {}

    def noise(seed, n):
        r = random.Random(seed)
        return bytes(r.getrandbits(8) for _ in range(n))

    def image(number, pixels, data):
        objects[number] = (
            b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
            b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (pixels, pixels, len(data))
            + data + b"\nendstream"
        )

    catalog, tree, font, shared, resources, info = 1, 2, 3, 4, 5, 6
    first = 7  # then, for each page: its picture, its content, the page
    objects[catalog] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    image(shared, 64, zlib.compress(noise(1, 64 * 64 * 3)))
    objects[info] = b"<< /Title (Shared pages) /Author (Kestrand tests) >>"
    names = []
    kids = []
    for p in range(pages):
        picture, content, page = first + 3 * p, first + 3 * p + 1, first + 3 * p + 2
        image(picture, side, zlib.compress(noise(100 + p, side * side * 3)))
        names.append(b"/P%d %d 0 R" % (p, picture))
        lines = [b"BT /F1 20 Tf 72 720 Td (Page %d of %d) Tj ET" % (p + 1, pages)]
        for k in range(12):
            words = " ".join(rng.choice(["alpha", "beta", "gamma", "delta", "omega", "kappa"]) for _ in range(8))
            lines.append(b"BT /F1 11 Tf 72 %d Td (%d.%d %s) Tj ET" % (690 - 16 * k, p + 1, k + 1, words.encode()))
        lines.append(b"q 100 0 0 100 400 600 cm /S Do Q")
        lines.append(b"q 200 0 0 200 72 200 cm /P%d Do Q" % p)
        stream = zlib.compress(b"\n".join(lines))
        objects[content] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + stream + b"\nendstream"
        objects[page] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents %d 0 R >>" % content
        kids.append(b"%d 0 R" % page)
    objects[resources] = (
        b"<< /Font << /F1 3 0 R >> /XObject << /S 4 0 R " + b" ".join(names) + b" >> >>"
    )
    objects[tree] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, b" ".join(kids))
    if outline:
        root, item = first + 3 * pages, first + 3 * pages + 1
        objects[root] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 1 >>" % (item, item)
        objects[item] = b"<< /Title (Start) /Parent %d 0 R /Dest [%s /Fit] >>" % (root, kids[0])
        objects[catalog] = b"<< /Type /Catalog /Pages 2 0 R /Outlines %d 0 R /PageMode /UseOutlines >>" % root

    body = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(body)
        body += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(body)
    size = max(objects) + 1
    body += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        body += b"%010d 00000 n \n" % offsets[number]
    body += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(out, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main()
