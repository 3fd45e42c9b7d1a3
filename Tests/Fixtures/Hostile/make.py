#!/usr/bin/env python3
"""Writes the hostile inputs of the end-to-end table into the folder given."""
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def cut(data):
    return data[: len(data) // 2]


ODD = "-a 'b\" 한글 "  # spaces, quotes, a leading dash and Korean letters

# Entity expansion: ten levels of ten, a billion copies if anyone expanded them.
entities = '<!ENTITY e0 "lolololololololololo">' + "".join(
    '<!ENTITY e%d "%s">' % (i, ("&e%d;" % (i - 1)) * 10) for i in range(1, 10)
)
doctype = "<!DOCTYPE r [%s]>" % entities
SVG = 'xmlns="http://www.w3.org/2000/svg" width="40" height="30"'
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'

# Images: a header asking for ten gigapixels.
good_png = png(4, 3, b"".join(b"\0" + b"\x80\x40\x20" * 4 for _ in range(3)))
put("bomb.png", png(100000, 100000, b"\0" * 100000))
put("cut.png", cut(good_png))
put("wrong.png", "a line of text under an image's name\n")
put(ODD + "사진.png", good_png)

# Vector drawings.
good_svg = '<svg %s><rect width="20" height="10" fill="red"/></svg>' % SVG
put("bomb.svg", '<?xml version="1.0"?>%s<svg %s><text>&e9;</text></svg>' % (doctype.replace("<!DOCTYPE r", "<!DOCTYPE svg"), SVG))
put("deep.svg", "<svg %s>" % SVG + "<g>" * 100000 + "</g>" * 100000 + "</svg>")
put("cut.svg", cut(good_svg))
put("wrong.svg", b"\x89PNG\r\n\x1a\n" + b"\0" * 64)
put(ODD + "그림.svg", good_svg)

# Data.
anchors = 'a0: &a0 ["x","x","x","x","x","x","x","x","x","x"]\n' + "".join(
    "a%d: &a%d [%s]\n" % (i, i, ",".join(["*a%d" % (i - 1)] * 10)) for i in range(1, 10)
)
put("bomb.yaml", anchors)
put("deep.json", "[" * 100000 + "]" * 100000)
put("cut.json", '{"a": [1, 2')
put("wrong.json", b"\x89PNG\r\n\x1a\n\0\0\0")
put(ODD + "자료.json", '{"a": 1}\n')
put("bomb.xml", '<?xml version="1.0"?>%s<r>&e9;</r>' % doctype)
put("deep.xml", "<a>" * 100000 + "</a>" * 100000)
put("cut.xml", "<r><a>1</a><b>")

# Archives: 400 MiB of zeros in one deflated entry.
with zipfile.ZipFile(os.path.join(out, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("zeros.bin", "w", force_zip64=True) as f:
        block = b"\0" * (1 << 20)
        for _ in range(400):
            f.write(block)
with zipfile.ZipFile(os.path.join(out, "deep.zip"), "w") as z:
    z.writestr("/".join(["d"] * 3000) + "/f.txt", "x")
with zipfile.ZipFile(os.path.join(out, ODD + "묶음.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("보고서.txt", "본문\n" * 2000)
put("cut.zip", cut(open(os.path.join(out, ODD + "묶음.zip"), "rb").read()))
put("wrong.zip", "just text\n")


# Word documents.
def docx(name, body):
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(
            "[Content_Types].xml",
            '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
        )
        z.writestr(
            "_rels/.rels",
            '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'officeDocument" Target="word/document.xml"/></Relationships>',
        )
        z.writestr("word/document.xml", body)


def paragraph(text):
    return "<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % text


docx(ODD + "보고서.docx", '<?xml version="1.0"?><w:document %s><w:body>%s</w:body></w:document>' % (W, paragraph("hello " * 400)))
docx("bomb.docx", '<?xml version="1.0"?>%s<w:document %s><w:body>%s</w:body></w:document>' % (doctype.replace("<!DOCTYPE r", "<!DOCTYPE w:document"), W, paragraph("&e9;")))
docx("deep.docx", '<?xml version="1.0"?><w:document %s><w:body>' % W + "<w:sdt><w:sdtContent>" * 50000 + "<w:p/>" + "</w:sdtContent></w:sdt>" * 50000 + "</w:body></w:document>")
put("cut.docx", cut(open(os.path.join(out, ODD + "보고서.docx"), "rb").read()))
put("wrong.docx", "plain text\n")


# PDF: a page of 200 inches a side, and a page dictionary nested 100,000 deep.
def pdf(page):
    return (
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R" + page + ">>endobj\ntrailer<</Root 1 0 R>>\n%EOF\n"
    )


good_pdf = pdf("/MediaBox[0 0 100 100]")
put("bomb.pdf", pdf("/MediaBox[0 0 14400 14400]"))
put("deep.pdf", pdf("/MediaBox[0 0 100 100]/X " + "[" * 100000 + "]" * 100000))
put("cut.pdf", good_pdf[:60])
put("wrong.pdf", "plain text\n")
put(ODD + "문서.pdf", good_pdf)

# Video: a raw stream header asking for 3.6 gigapixel frames.
put("bomb.y4m", "YUV4MPEG2 W60000 H60000 F25:1 Ip A1:1 C420jpeg\nFRAME\n")
put("wrong.mp4", "text\n")
