# The input makers of vs-peers.sh, sourced by it. Each `in_NAME` writes its
# files under $I/NAME once (a stamp marks a finished set, so a later call of
# the driver reuses them) and fails with "needs X" when a tool is missing.
# Sizes are those the cases were first measured with; SCALE shrinks the
# archive folders, the data files and the clips for a quick look.

need() {
  local p
  for p in "$@"; do command -v "$p" >/dev/null 2>&1 || { echo "needs $p"; return 1; }; done
}
needPython() { "$PY" -c "import $1" 2>/dev/null || { echo "needs python3 module $1"; return 1; }; }
scaled() { awk -v n="$1" -v s="${SCALE:-1}" 'BEGIN { m = int(n * s); print (m < 1 ? 1 : m) }'; }
ff=(ffmpeg -nostdin -hide_banner -v error -y)

# Text pages drawn by cairo: FOLDER/p0.pdf … (a chapter heading and 41 lines each).
textPages() {  # folder count
  local d="$1" i line
  mkdir -p "$d"
  for i in $(seq 0 $(($2 - 1))); do
    {
      echo "<svg xmlns='http://www.w3.org/2000/svg' width='595pt' height='842pt' viewBox='0 0 595 842'>"
      echo "<text x='50' y='80' font-size='28' font-family='DejaVu Sans'>Chapter $i</text>"
      for line in $(seq 0 40); do
        echo "<text x='50' y='$((120 + line * 17))' font-size='11' font-family='DejaVu Sans'>Line $line of page $i: the quick brown fox jumps over the lazy dog 0123456789</text>"
      done
      echo "</svg>"
    } >"$d/p$i.svg"
    rsvg-convert -f pdf -o "$d/p$i.pdf" "$d/p$i.svg"
  done
}

# PostScript pages of 50 Helvetica lines.
psPages() {  # pages left line-tail page-end
  local p l
  echo "%!PS"
  echo "/Helvetica findfont 11 scalefont setfont"
  for p in $(seq 1 "$1"); do
    for l in $(seq 1 50); do echo "$2 $((780 - l * 14)) moveto (Page $p line $l: the quick brown fox jumps over the lazy dog$3) show"; done
    echo "$4"
  done
}

in_images() {  # the photo, PNG, HEIC, GIF, TIFF and JPEG-batch cases
  need convert vips || return 1
  local f="$I/images" i frames=()
  mkdir -p "$f/jpegs"
  convert -size 4000x3000 plasma:fractal -blur 0x1 -quality 92 "$f/photo.jpg"
  vips copy "$f/photo.jpg" "$f/photo.png"
  vips copy "$f/photo.jpg" "$f/photo.heic[Q=80]"
  convert -size 16x16 gradient:navy-gold "$f/tiny.png"
  for i in $(seq 1 24); do
    frames+=(-size 320x240 "gradient:#$(printf '%02x' $((i * 10)))3060-#f0$(printf '%02x' $((255 - i * 10)))20")
  done
  convert -delay 8 -loop 0 "${frames[@]}" "$f/anim.gif"
  convert -size 1240x1754 plasma:fractal -blur 0x1 -quality 90 "$f/page.jpg"
  convert $(for _ in $(seq 1 50); do printf '%s ' "$f/page.jpg"; done) -compress lzw "$f/pages.tif"
  convert "$f/photo.jpg" -resize 640x480 -quality 90 "$f/small.jpg"
  for i in $(seq 1 1000); do cp "$f/small.jpg" "$f/jpegs/p$i.jpg"; done
  (cd "$f/jpegs" && ls) >"$f/jpegs.txt"
  # A program linked with Kestrand's libraries that does nothing: the start-up cost alone.
  if command -v c++ >/dev/null; then
    echo 'int main() { return 0; }' >"$f/nothing.cpp"
    # shellcheck disable=SC2046
    c++ -O2 "$f/nothing.cpp" -o "$f/libraries-only" -Wl,--no-as-needed \
      $(readelf -d "$K" | awk '/NEEDED/ { gsub(/[][]/, "", $5); printf "-l:%s ", $5 }')
  fi
}

in_webp() {  # kestrand-webp's own inputs: a 16×16 plasma, a grainy 12 MP photo, 1,000 small JPEGs
  need convert || return 1
  local f="$I/webp" i
  mkdir -p "$f/batch"
  convert -size 16x16 plasma:fractal "$f/tiny.png"
  convert -size 4000x3000 plasma:fractal -attenuate 0.3 +noise gaussian -quality 90 "$f/photo.jpg"
  convert "$f/photo.jpg" -resize 640x480 -quality 90 "$f/small.jpg"
  for i in $(seq 1 1000); do cp "$f/small.jpg" "$f/batch/p$i.jpg"; done
}

in_upscale() { need convert vips || return 1; mkdir -p "$I/upscale"; convert -size 1000x800 plasma:fractal -seed 7 -blur 0x1 -depth 8 "$I/upscale/photo.png"; }

in_metadata() {
  need convert vips exiftool || return 1
  local f="$I/metadata"
  mkdir -p "$f"
  convert -size 4000x3000 plasma:fractal -blur 0x1 -quality 92 "$f/photo.jpg"
  vips gaussnoise "$f/noise.v" 5800 5800 --mean 128 --sigma 40
  vips cast "$f/noise.v" "$f/grey.v" uchar
  vips bandjoin "$f/grey.v $f/grey.v $f/grey.v" "$f/rgb.v"
  vips copy "$f/rgb.v" "$f/scan.tif"
  rm -f "$f"/*.v
  exiftool -q -overwrite_original -Artist=old -XMP-dc:Title=old "$f/photo.jpg" "$f/scan.tif"
}

in_start() {  # the smallest picture there is: the fixed start of a conversion, and its floor before any work
  need vips || return 1
  mkdir -p "$I/start"
  vips black "$I/start/one.png" 1 1
}

in_icons() {  # one 24×24 icon, and 100 of them in a folder
  need rsvg-convert || return 1
  local f="$I/icons" i
  mkdir -p "$f/many"
  for i in $(seq 0 99); do
    cat >"$f/many/icon$i.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<circle cx="12" cy="12" r="$((4 + i % 7))" fill="#$(printf '%02x%02x%02x' $((i * 2)) $((200 - i)) 90)"/>
<path d="M4 20 L12 $((3 + i % 5)) L20 20 Z" fill="none" stroke="#222" stroke-width="1.5" stroke-linejoin="round"/>
</svg>
SVG
  done
  cp "$f/many/icon7.svg" "$f/icon.svg"
}

in_pdf() {  # text and scanned pages, 214 and 500 pages
  need rsvg-convert qpdf convert || return 1
  local f="$I/pdf" i text=() long=() p214=()
  textPages "$f/pages" 10
  for i in $(seq 0 9); do
    convert -size 1700x2200 plasma:fractal -seed "$i" -quality 85 "$f/pages/s$i.jpg"
    echo "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='612pt' height='792pt' viewBox='0 0 612 792'><image width='612' height='792' xlink:href='s$i.jpg'/></svg>" >"$f/pages/s$i.svg"
    (cd "$f/pages" && rsvg-convert -f pdf -o "s$i.pdf" "s$i.svg")
  done
  for _ in $(seq 1 5); do text+=("$f"/pages/p?.pdf); done
  for _ in $(seq 1 50); do long+=("$f"/pages/p?.pdf); done
  for _ in $(seq 1 21); do p214+=("$f"/pages/p?.pdf); done
  p214+=("$f"/pages/p[0-3].pdf)
  qpdf --empty --pages "${text[@]}" -- "$f/text.pdf"
  qpdf --empty --pages "$f"/pages/s?.pdf -- "$f/scan.pdf"
  qpdf --empty --pages "${long[@]}" -- "$f/long.pdf"
  qpdf --empty --pages "${p214[@]}" -- "$f/book214.pdf"
  # Thirty small pages naming one shared font (not embedded), with the document information a drawing library leaves.
  "$PY" - "$f/font30.pdf" <<'PY'
import sys
n = 30
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % (5 + 2 * i) for i in range(n)) + b"] /Count %d >>" % n,
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        4: b"<< /Producer (cairo 1.16.0 (https://cairographics.org)) /CreationDate (D:20261229020203Z) >>"}
for i in range(n):
    c = b"BT /F1 12 Tf 72 700 Td (Page %d of thirty, set in the one font) Tj 0 -14 Td (and a second line on page %d) Tj ET" % (i + 1, i + 1)
    objs[5 + 2 * i] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (6 + 2 * i)
    objs[6 + 2 * i] = b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream"
out, at = b"%PDF-1.4\n", {}
for k in sorted(objs):
    at[k] = len(out)
    out += b"%d 0 obj\n" % k + objs[k] + b"\nendobj\n"
x, m = len(out), max(objs) + 1
out += b"xref\n0 %d\n0000000000 65535 f \n" % m + b"".join(b"%010d 00000 n \n" % at[k] for k in range(1, m))
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 4 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (m, x)
open(sys.argv[1], "wb").write(out)
PY
  # Kestrand's two presets one after the other, as the rotate-and-split case ran them.
  cat >"$f/rotate-split" <<'SH'
#!/bin/sh
set -e
rm -rf "$2.mid"
"$K" convert "$1" --preset pdf-rotate-right -o "$2.mid"
"$K" convert "$2.mid/$(basename "$1")" --preset pdf-split -o "$2"
rm -rf "$2.mid"
SH
  chmod +x "$f/rotate-split"
}

in_pdfextract() {  # a dense page of 400,000 characters, 1,000 table pages, 50 of them
  need "$PY" qpdf || return 1
  local f="$I/pdfextract"
  mkdir -p "$f"
  "$PY" - "$f" <<'PY'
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
  qpdf --empty --pages "$f/pages.pdf" 1-50 -- "$f/fifty.pdf"
}

in_batches() {  # 20 PDFs of 25 pages, 100 single-page TIFF scans
  need rsvg-convert qpdf convert || return 1
  local f="$I/batches" d s n
  mkdir -p "$f/docs" "$f/scans"
  textPages "$f/pages" 25
  qpdf --empty --pages "$f"/pages/p*.pdf -- "$f/pages/doc.pdf"
  for d in $(seq -w 1 20); do cp "$f/pages/doc.pdf" "$f/docs/d$d.pdf"; done
  for s in $(seq 0 9); do convert -size 1700x2200 plasma:fractal -seed "$s" -depth 8 "$f/pages/s$s.tif"; done
  for n in $(seq -w 1 100); do cp "$f/pages/s$((10#$n % 10)).tif" "$f/scans/s$n.tif"; done
}

in_vector() {  # a graphviz tree, a 40,000-path map, a 300-page PostScript file
  need dot gs || return 1
  local f="$I/vector" i
  mkdir -p "$f"
  {
    echo "digraph g { node [shape=box style=filled fillcolor=lightblue];"
    for i in $(seq 2 300); do echo "n$((i / 2)) -> n$i;"; done
    echo "}"
  } | dot -Tsvg >"$f/graph.svg"
  awk 'BEGIN {
    srand(7);
    print "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"3000\">";
    for (i = 0; i < 40000; i++) {
      x = rand() * 4000; y = rand() * 3000;
      printf "<path d=\"M%.1f %.1f", x, y;
      for (k = 0; k < 8; k++) { x += rand() * 40 - 20; y += rand() * 40 - 20; printf " L%.1f %.1f", x, y }
      printf " Z\" fill=\"#%02x%02x%02x\" stroke=\"#333\" stroke-width=\"0.7\" fill-opacity=\"0.6\"/>\n", \
        int(rand() * 255), int(rand() * 255), int(rand() * 255);
    }
    print "</svg>" }' >"$f/map.svg"
  psPages 300 50 ' 0123456789' '0.2 0.4 0.8 setrgbcolor 400 700 120 60 rectfill 0 setgray showpage' >"$f/source.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -o "$f/report.ps" "$f/source.ps"
}

in_svgscene() {  # a 50 MB map-like drawing and one path of ten million commands
  need "$PY" || return 1
  mkdir -p "$I/svgscene"
  "$PY" - "$I/svgscene" <<'PY'
import math, random, sys
work = sys.argv[1]
random.seed(7)
with open(f"{work}/map.svg", "w") as out:
    out.write('<svg xmlns="http://www.w3.org/2000/svg" width="3000" height="2000" viewBox="0 0 30000 20000">\n<defs>')
    for g in range(20):
        out.write(f'<linearGradient id="g{g}" x1="0" x2="1"><stop offset="0" stop-color="#{random.randrange(1<<24):06x}"/>'
                  f'<stop offset="1" stop-color="#{random.randrange(1<<24):06x}" stop-opacity="0.6"/></linearGradient>')
    out.write('</defs>\n')
    size = 0
    region = 0
    while size < 50_000_000:
        tx, ty = random.uniform(0, 28000), random.uniform(0, 18000)
        out.write(f'<g transform="translate({tx:.1f} {ty:.1f})" stroke="#333" stroke-width="4">\n')
        for _ in range(20):
            cx, cy, r = random.uniform(0, 2000), random.uniform(0, 2000), random.uniform(50, 400)
            n = random.randint(60, 200)
            pts = " ".join(f"{cx + r * (1 + 0.3 * math.sin(7 * k / n * 6.283)) * math.cos(k / n * 6.283):.2f},"
                           f"{cy + r * (1 + 0.3 * math.sin(7 * k / n * 6.283)) * math.sin(k / n * 6.283):.2f}" for k in range(n))
            fill = f'url(#g{region % 20})' if region % 10 == 0 else f'#{random.randrange(1<<24):06x}'
            line = f'<polygon points="{pts}" fill="{fill}" fill-opacity="0.8"/>\n'
            road = "M" + " L".join(f"{random.uniform(0, 2000):.1f} {random.uniform(0, 2000):.1f}" for _ in range(30))
            line += f'<path d="{road}" fill="none" stroke="#a52" stroke-width="6" stroke-linejoin="round"/>\n'
            out.write(line)
            size += len(line)
            region += 1
        out.write('</g>\n')
    out.write('</svg>\n')
# A spiral of 490 turns a pixel apart, stroked: lines piled on one point would
# time cairo's tessellator, not the readers.
n = 10_000_000
with open(f"{work}/path.svg", "w") as out:
    out.write('<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">'
              '<path fill="none" stroke="black" stroke-width="0.4" d="M505 500')
    x, y = 5.0, 0.0
    parts = []
    for k in range(1, n):
        t = k / n
        a = t * 490 * 6.283185307179586
        r = 5 + 490 * t
        nx, ny = round(r * math.cos(a), 2), round(r * math.sin(a), 2)
        parts.append(f"l{nx - x:.2f} {ny - y:.2f}")
        x, y = nx, ny
        if len(parts) == 100_000:
            out.write("".join(parts))
            parts = []
    out.write("".join(parts))
    out.write('"/></svg>\n')
PY
}

in_trace() {  # a dot, pen strokes and thick shapes, as PNG and PBM
  need "$PY" convert rsvg-convert || return 1
  local f="$I/trace" name
  mkdir -p "$f"
  "$PY" - "$f" <<'PY'
import math, random, sys
work = sys.argv[1]
random.seed(11)
def drawing(name, widths, count):
    with open(f"{work}/{name}.svg", "w") as out:
        out.write('<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="1600">'
                  '<rect width="1600" height="1600" fill="white"/>'
                  '<g fill="none" stroke="black" stroke-linecap="round" stroke-linejoin="round">\n')
        for _ in range(count):
            w = random.choice(widths)
            x, y = random.uniform(80, 1520), random.uniform(80, 1520)
            kind = random.random()
            if kind < 0.4:
                pts = " ".join(f"{x + k * 25:.1f},{y + 40 * math.sin(k / 2 + x):.1f}" for k in range(12))
                out.write(f'<polyline stroke-width="{w}" points="{pts}"/>\n')
            elif kind < 0.7:
                out.write(f'<circle stroke-width="{w}" cx="{x:.1f}" cy="{y:.1f}" r="{random.uniform(20, 120):.1f}"/>\n')
            else:
                out.write(f'<path stroke-width="{w}" d="M{x:.1f} {y:.1f}C{x + 200:.1f} {y - 150:.1f} '
                          f'{x - 100:.1f} {y + 250:.1f} {x + 150:.1f} {y + 120:.1f}"/>\n')
        out.write('</g></svg>\n')
drawing("pen", [2, 3, 4, 6, 9], 260)
drawing("thick", [20, 30, 45, 60], 60)
PY
  for name in pen thick; do
    rsvg-convert "$f/$name.svg" -o "$f/$name-grey.png"
    convert "$f/$name-grey.png" -colorspace gray -threshold 50% -type bilevel "$f/$name.png"
    convert "$f/$name.png" "$f/$name.pbm"
  done
  convert -size 16x16 xc:white -fill black -draw "point 5,5" "$f/dot.png"
  convert "$f/dot.png" "$f/dot.pbm"
}

in_ocr() {  # ten 300 dpi pages of Korean and English text; a 24 MP product shot
  need convert tesseract || return 1
  local f="$I/ocr" i l args
  mkdir -p "$f/pages"
  : >"$f/pages.txt"
  for i in $(seq 1 10); do
    args=()
    for l in $(seq 0 24); do
      args+=(-annotate "+150+$((250 + l * 120))" "줄 $l 쪽 $i: 보고서 내용과 the quick brown fox jumps over the lazy dog $l")
    done
    convert -size 2480x3508 xc:white -fill black -font 'Noto-Serif-CJK-KR' -pointsize 42 "${args[@]}" \
      -units PixelsPerInch -density 300 "$f/pages/p$(printf '%02d' "$i").png"
    echo "$f/pages/p$(printf '%02d' "$i").png" >>"$f/pages.txt"
  done
  convert "$f"/pages/p*.png -compress lzw -units PixelsPerInch -density 300 "$f/scan.tiff"
  # The languages both engines ask for: every installed one of these.
  tesseract --list-langs 2>/dev/null | grep -xE 'kor|eng|jpn|chi_sim|chi_tra' |
    awk '{ o[$0] = 1 } END { n = split("kor eng jpn chi_sim chi_tra", c, " "); s = "";
           for (i = 1; i <= n; i++) if (c[i] in o) s = s (s ? "+" : "") c[i]; print (s ? s : "eng") }' >"$f/langs"
  convert -size 6000x4000 xc:white -fill '#c03020' -draw 'roundrectangle 1500,1000 4500,3000 200,200' \
    -quality 92 "$f/shot.jpg"
}

in_ebooks() {  # a 300-page comic, a 100-page text PDF, a 5 MB EPUB and a small one
  need convert zip rsvg-convert qpdf pandoc "$PY" || return 1
  local f="$I/ebooks" i n line list=()
  mkdir -p "$f/jpg" "$f/svg"
  for i in $(seq 0 9); do convert -size 1600x2400 plasma:fractal -seed "$i" -quality 85 "$f/svg/s$i.jpg"; done
  for n in $(seq 1 300); do cp "$f/svg/s$((n % 10)).jpg" "$f/jpg/$(printf '%04d' "$n").jpg"; done
  (cd "$f/jpg" && zip -q -0 "$f/comic.cbz" ./*.jpg)
  for i in $(seq 0 9); do
    {
      echo "<svg xmlns='http://www.w3.org/2000/svg' width='595pt' height='842pt' viewBox='0 0 595 842'>"
      for line in $(seq 0 40); do
        echo "<text x='50' y='$((80 + line * 17))' font-size='11' font-family='DejaVu Sans'>Line $line of page $i: the quick brown fox jumps over the lazy dog</text>"
      done
      echo "</svg>"
    } >"$f/svg/p$i.svg"
    rsvg-convert -f pdf -o "$f/svg/p$i.pdf" "$f/svg/p$i.svg"
  done
  for _ in $(seq 1 10); do list+=("$f"/svg/p?.pdf); done
  qpdf --empty --pages "${list[@]}" -- "$f/doc.pdf"
  # Words drawn at random, so that they do not deflate away.
  "$PY" - "$f/book.md" <<'PY'
import random, sys
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9))) for _ in range(20000)]
with open(sys.argv[1], "w") as out:
    for c in range(1, 181):
        out.write(f"# Chapter {c}\n\n")
        for p in range(60):
            out.write(" ".join(random.choice(words) for _ in range(120)) + ".\n\n")
PY
  pandoc -f markdown -t epub3 -o "$f/book.epub" "$f/book.md"
  # Ten chapters of the same: what a converter to MOBI or PDF takes in a few seconds.
  awk '/^# Chapter 11$/ { exit } { print }' "$f/book.md" >"$f/short.md"
  pandoc -f markdown -t epub3 --metadata title=Short -o "$f/short.epub" "$f/short.md"
  cat >"$f/pdftoppm-zip" <<'SH'
#!/bin/sh
set -e
pdftoppm -r 150 -jpeg -jpegopt quality=88 "$1" p
zip -q -0 doc.cbz p-*.jpg
SH
  chmod +x "$f/pdftoppm-zip"
}

in_docs() {  # Markdown notes, their short copies, a 100-page PDF, a 300-page ODT and RTF
  need pandoc ps2pdf || return 1
  local f="$I/docs" s i
  mkdir -p "$f/short" "$f/md200"
  {
    for s in $(seq 1 400); do
      printf '## Section %d\n\n' "$s"
      printf 'Some *emphasis*, some **strong** text and a [link](https://example.com/%d). ' "$s"
      printf 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. %.0s' $(seq 1 12)
      printf '\n\n- one item\n- another item with `code`\n- a third\n\n| a | b |\n|---|---|\n| %d | %d |\n\n' "$s" "$((s * 2))"
      printf '```\nfor i in range(%d):\n    print(i)\n```\n\n' "$s"
    done
  } >"$f/notes.md"
  for i in $(seq 1 20); do head -c 6000 "$f/notes.md" >"$f/short/n$i.md"; done
  for i in $(seq 1 200); do head -c 6000 "$f/notes.md" >"$f/md200/n$i.md"; done
  (cd "$f/md200" && ls) >"$f/md200.txt"
  psPages 100 60 '' showpage >"$f/book.ps"
  ps2pdf "$f/book.ps" "$f/book.pdf"
}

in_office() {  # a report as DOCX (and 20 copies), a 300-page ODT and RTF, a sheet as XLSX
  need soffice || return 1
  local f="$I/office" i page para words
  mkdir -p "$f/batch"
  soffice "-env:UserInstallation=file://$W/direct-profile" --headless --norestore --convert-to docx --outdir "$f" \
    "$ROOT/Tests/Fixtures/Docs/report.fodt" >/dev/null 2>&1
  [[ -s "$f/report.docx" ]] || { echo "the office suite made no report.docx"; return 1; }
  for i in $(seq 1 20); do cp "$f/report.docx" "$f/batch/report-$i.docx"; done
  {
    cat <<'HEAD'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="Page" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/><style:text-properties fo:font-size="24pt" fo:font-weight="bold"/></style:style>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <text:list-style style:name="Bullets"><text:list-level-style-bullet text:level="1" text:bullet-char="•"/></text:list-style>
 </office:automatic-styles>
 <office:body>
  <office:text>
HEAD
    words="the quarterly figures show steady growth across every region while costs stayed close to plan and the"
    for page in $(seq 1 300); do
      echo "   <text:p text:style-name=\"Page\">Chapter $page</text:p>"
      for para in 1 2 3 4 5 6; do
        echo "   <text:p>Paragraph $para of page $page: $words <text:span text:style-name=\"B\">bold words</text:span>" \
             "$words <text:span text:style-name=\"I\">italic words</text:span> $words" \
             "<text:a xlink:type=\"simple\" xlink:href=\"https://example.org/$page/$para\">a link</text:a> $words.</text:p>"
      done
      echo "   <text:list text:style-name=\"Bullets\"><text:list-item><text:p>first point $page</text:p></text:list-item><text:list-item><text:p>second point $page</text:p></text:list-item></text:list>"
    done
    echo "  </office:text>"
    echo " </office:body>"
    echo "</office:document>"
  } >"$f/long.fodt"
  for i in odt rtf; do
    soffice "-env:UserInstallation=file://$W/direct-profile" --headless --convert-to "$i" --outdir "$f" \
      "$f/long.fodt" >/dev/null 2>&1
    [[ -s "$f/long.$i" ]] || { echo "the office suite made no long.$i"; return 1; }
  done
  # A 2,000-row sheet, made by Kestrand itself from a CSV.
  awk 'BEGIN { print "id,name,amount,date"; for (i = 1; i <= 2000; i++) printf "%d,item %d,%.2f,2024-%02d-%02d\n", i, i, i * 1.37, i % 12 + 1, i % 28 + 1 }' >"$f/sheet.csv"
  "$K" convert "$f/sheet.csv" --to xlsx -o "$f" >/dev/null 2>&1
  # Both profiles warmed: the first start of the office suite fills its profile.
  "$K" convert "$f/report.docx" --to pdf -o "$W/warm" >/dev/null 2>&1 || true
  soffice "-env:UserInstallation=file://$W/direct-profile" --headless --norestore --convert-to pdf --outdir "$W/warm" \
    "$f/report.docx" >/dev/null 2>&1 || true
  cat >"$f/soffice-each" <<'SH'
#!/bin/sh
# One office-suite start per file, in one profile.
for f in "$@"; do
  soffice "-env:UserInstallation=file://$W/direct-profile" --headless --norestore --convert-to pdf --outdir . "$f" >/dev/null 2>&1
done
SH
  chmod +x "$f/soffice-each"
}

in_ooxml() {  # a 100 MB macro-enabled Word package; Markdown of 1,000 and 10,000 blocks as HWPX
  need "$PY" || return 1
  local f="$I/ooxml" i
  mkdir -p "$f"
  "$PY" - "$f/big.docm" <<'PY'
import os, random, sys, zipfile
random.seed(7)
w = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
r = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
z.writestr('[Content_Types].xml',
  '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  '<Default Extension="xml" ContentType="application/xml"/><Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/>'
  '<Default Extension="png" ContentType="image/png"/>'
  '<Override PartName="/word/document.xml" ContentType="application/vnd.ms-word.document.macroEnabled.main+xml"/>'
  '<Override PartName="/word/vbaData.xml" ContentType="application/vnd.ms-word.vbaData+xml"/></Types>')
z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rId1" Type="%s/officeDocument" Target="word/document.xml"/></Relationships>' % r)
body = ''.join('<w:p><w:r><w:t>Paragraph %d of a long report with some words in it.</w:t></w:r></w:p>' % i for i in range(200000))
z.writestr('word/document.xml', '<?xml version="1.0"?><w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (w, body))
z.writestr('word/_rels/document.xml.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  '<Relationship Id="rIdVba" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/></Relationships>')
z.writestr('word/vbaProject.bin', os.urandom(1 << 20))
z.writestr('word/vbaData.xml', '<wne:vbaSuppData xmlns:wne="http://schemas.microsoft.com/office/word/2006/wordml"/>')
for i in range(45):
    z.writestr('word/media/image%d.png' % i, os.urandom(2 << 20))
for i in range(30):
    z.writestr('word/media/scan%d.png' % i, bytes(random.choice(b'ab') for _ in range(1 << 20)))
z.close()
PY
  for i in $(seq 1 1000); do
    case $((i % 10)) in
      0) printf '## Heading %d\n\n' "$i" ;;
      5) printf -- '- item %d\n\n' "$i" ;;
      *) printf 'Paragraph %d with **bold** and *italic* words.\n\n' "$i" ;;
    esac
  done >"$f/small.md"
  for _ in $(seq 1 10); do cat "$f/small.md"; done >"$f/large.md"
  "$K" convert "$f/small.md" "$f/large.md" --to hwpx -o "$f" >/dev/null
}

in_words() {  # 20 MB of READMEs as Markdown, its DOCX, 10 MB of manuals as a web page, pathological paragraphs
  need pandoc || return 1
  local f="$I/words" kind size
  mkdir -p "$f"
  shopt -s nullglob
  local readmes=(/usr/share/doc/*/README.md) manuals=(/usr/share/doc/*/*.html) docx=(/usr/share/doc/*/README.md /usr/share/doc/*/*.md)
  shopt -u nullglob
  [[ ${#readmes[@]} -gt 0 && ${#manuals[@]} -gt 0 ]] || { echo "needs READMEs and manuals in /usr/share/doc"; return 1; }
  while [[ $(stat -c %s "$f/readmes.md" 2>/dev/null || echo 0) -lt $((20 << 20)) ]]; do
    for i in "${readmes[@]}"; do cat "$i"; echo; done >>"$f/readmes.md"
  done
  {
    echo "<html><head><meta charset='utf-8'><title>Manuals</title></head><body>"
    while [[ $(stat -c %s "$f/body" 2>/dev/null || echo 0) -lt $((10 << 20)) ]]; do
      for i in "${manuals[@]}"; do
        [[ -f "$i" ]] && sed -e '1,/<body[^>]*>/d' -e '/<\/body>/,$d' "$i" >>"$f/body"
      done
    done
    cat "$f/body"
    echo "</body></html>"
  } >"$f/manuals.html"
  rm -f "$f/body"
  # The Word cases' Markdown: pictures become links, for the peer would fetch remote ones.
  : >"$f/docx-source.md"
  while [[ $(stat -c %s "$f/docx-source.md") -lt 20000000 ]]; do
    for i in "${docx[@]}"; do sed 's/!\[/[/g' "$i" >>"$f/docx-source.md"; printf '\n\n' >>"$f/docx-source.md"; done
  done
  pandoc -f markdown -t docx -o "$f/readmes.docx" "$f/docx-source.md" 2>/dev/null
  for kind in backticks brackets stars labels; do
    for size in 1 10; do
      case "$kind" in
        backticks) awk -v p='`' -v b=$((size << 20)) 'BEGIN { n = int(b / length(p)); for (i = 0; i < n; i++) printf "%s", p; print "" }' ;;
        brackets) awk -v p='[' -v b=$((size << 20)) 'BEGIN { n = int(b / length(p)); for (i = 0; i < n; i++) printf "%s", p; print "" }' ;;
        stars) awk -v p='*a ' -v b=$((size << 20)) 'BEGIN { n = int(b / length(p)); for (i = 0; i < n; i++) printf "%s", p; print "" }' ;;
        labels) awk -v b=$((size << 20)) 'BEGIN { n = int(b / 12); for (i = 0; i < n; i++) printf "[a "; printf "x"; for (i = 0; i < n; i++) printf "](u)"; print "" }' ;;
      esac >"$f/$kind-$size.md"
    done
  done
}

# The readers people script these with, each document written as JSON (two spaces).
toJson() {  # folder
  mkdir -p "$1"
  cat >"$1/to-json.py" <<'PY'
import json, sys
kind, src, dst = sys.argv[1:]
if kind == "json":
    value = json.load(open(src))
elif kind == "yaml":
    import yaml
    value = yaml.load(open(src), Loader=yaml.CSafeLoader)
elif kind == "toml":
    import tomllib
    value = tomllib.load(open(src, "rb"))
elif kind == "plist":
    import plistlib
    value = plistlib.load(open(src, "rb"))
json.dump(value, open(dst, "w"), indent=2, ensure_ascii=False, default=str)
PY
}

in_data() {  # JSON 200 MB, YAML 50 MB, 50 TOML manifests, XML 100 MB; a 10 MB JSON and its YAML
  need "$PY" || return 1
  needPython yaml || return 1
  local f="$I/data"
  mkdir -p "$f"
  "$PY" - "$f" "$(scaled 200)" "$(scaled 50)" "$(scaled 100)" <<'PY'
import json, random, sys, yaml
work, json_mb, yaml_mb, xml_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(3, 9))) for _ in range(2000)]
def record(i):
    return {"id": i, "name": " ".join(random.choice(words) for _ in range(3)), "active": i % 3 == 0,
            "score": round(random.random() * 1000, 3), "tags": random.sample(words, 3), "parent": None,
            "geo": {"lat": random.uniform(-90, 90), "lon": random.uniform(-180, 180)}, "note": "x\u00e9\n\"q\""}
count = json_mb * 5000
with open(f"{work}/data.json", "w") as f:
    f.write("[")
    for i in range(count):
        if i: f.write(",")
        json.dump(record(i), f, ensure_ascii=False)
    f.write("]")
with open(f"{work}/data.yaml", "w") as f:
    i = 0
    while f.tell() < yaml_mb * 1_000_000:
        r = record(i); i += 1
        f.write(f"- id: {r['id']}\n  name: {r['name']}\n  active: {str(r['active']).lower()}\n  score: {r['score']}\n"
                f"  tags:\n" + "".join(f"  - {t}\n" for t in r["tags"]) +
                f"  parent: null\n  geo:\n    lat: {r['geo']['lat']!r}\n    lon: {r['geo']['lon']!r}\n  note: \"x\\n\"\n")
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
# The JSON ↔ YAML pair: 50,000 records (about 10 MB), the YAML written by PyYAML.
mid = [record(i) for i in range(50000)]
json.dump(mid, open(f"{work}/mid.json", "w"), ensure_ascii=False)
yaml.dump(mid, open(f"{work}/mid.yaml", "w"), Dumper=yaml.CSafeDumper, allow_unicode=True, sort_keys=False)
PY
  mkdir -p "$f/peers"
  cat >"$f/peers/json-yaml.py" <<'PY'
import json, sys, yaml
src, dst = sys.argv[1], sys.argv[2]
if src.endswith(".json"):
    yaml.dump(json.load(open(src)), open(dst, "w"), Dumper=yaml.CSafeDumper, allow_unicode=True, sort_keys=False)
else:
    json.dump(yaml.load(open(src), Loader=yaml.CSafeLoader), open(dst, "w"), indent=2, ensure_ascii=False, default=str)
PY
  toJson "$f/peers"
}

in_sheets() {  # a 200 MB CSV; 1M rows × 10 columns as CSV and XLSX
  need "$PY" || return 1
  local f="$I/sheets"
  mkdir -p "$f"
  "$PY" - "$f" "$(scaled 200)" "$(scaled 1000000)" <<'PY'
import csv, random, sys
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
try:
    import xlsxwriter
except ImportError:  # the XLSX case then says what it needs
    sys.exit(0)
random.seed(11)
book = xlsxwriter.Workbook(f"{work}/table.xlsx", {"constant_memory": True})
sheet = book.add_worksheet("Data")
for i in range(rows):
    sheet.write_row(i, 0, row(i))
book.close()
PY
}

in_grid() {  # 100,000 rows × 10 columns as CSV, and its XLSX made by Kestrand, for the openpyxl pair
  need "$PY" || return 1
  local f="$I/grid"
  mkdir -p "$f/peers"
  awk -v n="$(scaled 100000)" 'BEGIN { srand(3); print "id,name,amount,date,flag,code,city,note,count,tag";
    for (i = 1; i <= n; i++) printf "%d,name %d,%.2f,2024-%02d-%02d,%s,C%05d,city %d,a note %d,%d,t%d\n",
      i, i % 977, rand() * 1e4, i % 12 + 1, i % 28 + 1, (i % 2 ? "TRUE" : "FALSE"), i % 99991, i % 50, i, i * 7, i % 13 }' >"$f/grid.csv"
  "$K" convert "$f/grid.csv" --to xlsx -o "$f" >/dev/null
  cat >"$f/peers/sheet-peer.py" <<'PY'
import csv, sys, openpyxl
src, dst = sys.argv[1], sys.argv[2]
if src.endswith(".csv"):
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Sheet1")
    for row in csv.reader(open(src, newline="")):
        sheet.append(row)
    book.save(dst)
else:
    book = openpyxl.load_workbook(src, read_only=True)
    with open(dst, "w", newline="") as out:
        w = csv.writer(out)
        for row in book.active.iter_rows(values_only=True):
            w.writerow(["" if v is None else v for v in row])
PY
}

in_records() {  # contacts, events, an alignment, JSON Lines and a property list
  need "$PY" || return 1
  local f="$I/records"
  mkdir -p "$f"
  "$PY" - "$f" "$(scaled 100000)" "$(scaled 100000)" "$(scaled 100)" "$(scaled 1000000)" "$(scaled 100000)" <<'PY'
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
  toJson "$f"
  cat >"$f/vcf-peer.py" <<'PY'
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
  cat >"$f/ics-peer.py" <<'PY'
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
  cat >"$f/align.py" <<'PY'
import sys
from Bio import AlignIO
src, dst, kind = sys.argv[1:]
if kind == "nexus":
    AlignIO.convert(src, "fasta", dst, "nexus", molecule_type="DNA")
else:
    AlignIO.convert(src, "fasta", dst, "phylip-relaxed")
PY
}

in_mail() {  # a 50 MB message with 10 attachments, 10,000 small ones, a 20 MB Outlook message, a 1.8 MB HTML one
  need "$PY" || return 1
  [[ -x "$B/kest-mail-fixture" ]] || { echo "needs $B/kest-mail-fixture (build it)"; return 1; }
  local f="$I/mail"
  mkdir -p "$f"
  "$PY" - "$f" "$(scaled 50)" "$(scaled 10000)" <<'PY'
import base64, os, random, sys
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
# A newsletter of about 1.8 MB: a long HTML body and two inline pictures.
h = EmailMessage(policy=policy.SMTP)
h['From'] = 'News <news@example.com>'
h['To'] = 'to@example.com'
h['Subject'] = '소식지'
h.set_content('plain text part\n')
rows = ''.join(f'<tr><td>{i}</td><td>항목 {i}</td><td><a href="https://example.com/{i}">link</a></td></tr>' for i in range(9000))
h.add_alternative(f'<html><body><h1>소식</h1><img src="cid:a"><table>{rows}</table><img src="cid:b"></body></html>',
                  subtype='html')
html = h.get_payload()[1]
for cid in ('a', 'b'):
    html.add_related(random.randbytes(300_000), 'image', 'png', cid=f'<{cid}>')
open(f'{work}/news.eml', 'wb').write(bytes(h))
PY
  "$B/kest-mail-fixture" "$f/big.msg" "$(scaled 20)" 4 >/dev/null
  cat >"$f/peer-txt.py" <<'PY'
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
}

in_fonts() {  # DejaVuSans, the first font of the CJK collection, a signed file of 500 MB
  need openssl "$PY" || return 1
  needPython fontTools || return 1
  local f="$I/fonts" dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  local noto=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
  [[ -f "$dejavu" && -f "$noto" ]] || { echo "needs $dejavu and $noto"; return 1; }
  mkdir -p "$f"
  cp "$dejavu" "$f/DejaVuSans.ttf"
  "$PY" -c 'import sys; from fontTools.ttLib import TTCollection; TTCollection(sys.argv[1]).fonts[0].save(sys.argv[2])' \
    "$noto" "$f/NotoSansCJK.otf"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$f/k.pem" -out "$f/c.pem" -subj /CN=bench -days 1 2>/dev/null
  head -c "$(( $(scaled 500) * 1000000 ))" /dev/urandom >"$f/Contract.pdf"
  openssl cms -sign -binary -nodetach -outform DER -in "$f/Contract.pdf" -signer "$f/c.pem" -inkey "$f/k.pem" \
    -out "$f/Contract.pdf.p7m"
  rm "$f/Contract.pdf"
}

in_media() {  # a 60 s 1080p clip, a 5 s 720p one, three 24 MP photos, a 20 s clip, a 6-minute clip
  need ffmpeg ffprobe convert || return 1
  local f="$I/media" s i
  s=$(scaled 60)
  mkdir -p "$f"
  "${ff[@]}" -f lavfi -i "testsrc2=s=1920x1080:r=30000/1001:d=$s" -f lavfi -i "sine=f=440:r=48000:d=$s" \
    -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$f/clip.mov"
  "${ff[@]}" -f lavfi -i testsrc2=s=1280x720:r=25:d=5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$f/silent.mp4"
  for i in 1 2 3; do convert -size 6000x4000 plasma:fractal -attenuate 0.3 +noise gaussian -quality 90 "$f/photo$i.jpg"; done
  "${ff[@]}" -f lavfi -i testsrc2=s=1280x720:r=30:d=20 -f lavfi -i sine=f=440:r=48000:d=20 -ac 2 -c:v libx264 \
    -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$f/short.mp4"
  "${ff[@]}" -f lavfi -i testsrc2=s=1280x720:r=30:d=360 -f lavfi -i sine=f=440:r=48000:d=360 -ac 2 -c:v libx264 \
    -preset ultrafast -g 60 -pix_fmt yuv420p -c:a aac -shortest "$f/six-minutes.mp4"
  # The plain ffmpeg graphs of the join and the slideshow, with the renderer's own chains.
  local clipSeconds fit join show slides=()
  fit() { echo "[$1:v:0]scale=$2:$3:force_original_aspect_ratio=decrease,pad=$2:$3:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1,fps=$4,format=yuv420p,trim=duration=$5,setpts=PTS-STARTPTS[$6]"; }
  clipSeconds=$(printf '%.3f' "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f/clip.mov")")
  join="$(fit 0 1920 1080 29.970 "$clipSeconds" v0);[0:a:0]aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=$clipSeconds,asetpts=PTS-STARTPTS[a0];$(fit 1 1920 1080 29.970 5.000 v1);anullsrc=r=48000:cl=stereo,atrim=duration=5.000[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[vj][aj]"
  show="$(fit 0 1920 1080 30.000 3.600 s0);$(fit 1 1920 1080 30.000 3.600 s1);$(fit 2 1920 1080 30.000 3.600 s2);[s0][s1]xfade=transition=fade:duration=0.600:offset=3.000[x1];[x1][s2]xfade=transition=fade:duration=0.600:offset=6.000[x2];[x2]format=yuv420p[vs]"
  for i in 1 2 3; do slides+=(-loop 1 -framerate 30.000 -t 3.600 -i "$f/photo$i.jpg"); done
  {
    echo '#!/bin/sh'
    printf 'exec ffmpeg -nostdin -v error -y -i %q -i %q -filter_complex %q -map "[vj]" -map "[aj]" -c:v libx264 -preset medium -crf 22 -profile:v high -movflags +faststart -c:a aac -b:a 252k -f mov concat.mov\n' \
      "$f/clip.mov" "$f/silent.mp4" "$join"
  } >"$f/join-peer"
  {
    echo '#!/bin/sh'
    printf 'exec ffmpeg -nostdin -v error -y'; printf ' %q' "${slides[@]}"
    printf ' -filter_complex %q -map "[vs]" -c:v libx264 -preset medium -crf 22 -profile:v high -movflags +faststart -an -t 9.600 -f mp4 xfade.mp4\n' "$show"
  } >"$f/slideshow-peer"
  chmod +x "$f/join-peer" "$f/slideshow-peer"
}

in_motion() {  # a 30 s 1080p clip, its motion photo, and the plain commands both presets amount to
  need ffmpeg || return 1
  local f="$I/motion" size
  mkdir -p "$f"
  "${ff[@]}" -f lavfi -i testsrc2=s=1920x1080:r=30:d=30 -f lavfi -i sine=f=440:d=30 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -c:a aac -shortest "$f/clip.mov"
  clip() {  # seconds container: the render's clip transcode
    echo "ffmpeg -nostdin -hide_banner -v error -y -i $f/clip.mov -filter_complex '[0:v:0]trim=start=0.000:end=$1.000,setpts=(PTS-STARTPTS)/1.0,setsar=1[tv0];[0:a:0]atrim=start=0.000:end=$1.000,asetpts=PTS-STARTPTS,volume=1.0,aformat=sample_rates=44100:channel_layouts=mono[ta0];[tv0][ta0]concat=n=1:v=1:a=1[vt][at];[vt]scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1,format=yuv420p[vout]' -map '[vout]' -map '[at]' -c:v libx264 -preset medium -crf 21 -profile:v high -movflags +faststart -c:a aac -b:a 264k -map_metadata -1 -map_chapters -1 -f $2 clip.$2"
  }
  grab() { echo "ffmpeg -nostdin -hide_banner -v error -y -ss $1 -i clip.$2 -frames:v 1 -c:v png -f image2 still.png"; }
  printf '#!/bin/sh\nset -e\n%s\n%s\n' "$(clip 10 mp4)" "$(grab 5.000 mp4)" >"$f/motion-peer"
  printf '#!/bin/sh\nset -e\n%s\n%s\n%s\n' "$(clip 3 mov)" "$(grab 1.500 mov)" \
    "ffmpeg -nostdin -hide_banner -v error -y -i clip.mov -map 0:v:0 -map 0:a:0? -c copy -map_metadata -1 -fflags +bitexact -movflags use_metadata_tags -metadata com.apple.quicktime.content.identifier=0C8E4A52-7B0D-4A39-9D2E-1F2A3B4C5D6E -f mov live.mov" \
    >"$f/live-peer"
  chmod +x "$f/motion-peer" "$f/live-peer"
  "$K" convert "$f/clip.mov" --preset vid-motion-photo -o "$f/photo" >/dev/null
  "$K" convert "$f/photo/clip.jpg" --preset vid-motion-extract -o "$f/x" >/dev/null
  size=$(stat -c %s "$f/x/clip.mp4")
  printf '#!/bin/sh\nexec tail -c %s %s >clip.mp4\n' "$size" "$f/photo/clip.jpg" >"$f/extract-peer"
  chmod +x "$f/extract-peer"
}

in_archives() {  # a ZIP of 20,000 files, a tar.xz of 80,000; a 2 GB folder to pack (SCALE or ARCHIVE_BENCH_MB)
  need bsdtar zip "$PY" || return 1
  local f="$I/archives" megabytes made=0 n=0 dir size j
  megabytes="${ARCHIVE_BENCH_MB:-$(scaled 2048)}"
  mkdir -p "$f"
  "$PY" - "$f" "${SCALE:-1}" <<'PY'
import os, sys, random
work, scale = sys.argv[1], float(sys.argv[2])
rnd = random.Random(7)
def tree(root, count, size):
    for i in range(count):
        d = os.path.join(root, "d%03d" % (i % 200))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
            half = size // 2
            f.write(rnd.randbytes(half))
            f.write((b"line %d of some text\n" % i) * ((size - half) // 20 + 1))
tree(os.path.join(work, "big"), max(1, int(20000 * scale)), 95000)
tree(os.path.join(work, "small"), max(1, int(80000 * scale)), 600)
PY
  (cd "$f/big" && zip -qr -1 "$f/big.zip" .)
  (cd "$f/small" && bsdtar -cJf "$f/small.tar.xz" .)
  rm -rf "$f/big" "$f/small"
  # Per MB one file of text-like lines or random bytes, every tenth MB as 256 small files.
  mkdir -p "$f/src"
  for j in $(seq 1 20000); do echo "line $j of a plain document, $(( j * 7919 % 104729 )) kestrand archive test"; done >"$f/words"
  while (( made < megabytes )); do
    n=$((n + 1))
    dir="$f/src/d$(( n % 16 ))/sub$(( n % 5 ))"
    mkdir -p "$dir"
    if (( n % 10 == 0 )); then
      for j in $(seq 1 256); do head -c 4096 /dev/urandom >"$dir/small-$n-$j.bin"; done
      made=$((made + 1))
    elif (( n % 2 == 0 )); then
      size=$(( 1 + n % 8 ))
      for _ in $(seq 1 $(( size * 1048576 / $(stat -c %s "$f/words") + 1 ))); do cat "$f/words"; done >"$dir/text-$n.txt"
      truncate -s $(( size * 1048576 )) "$dir/text-$n.txt"
      made=$((made + size))
    else
      size=$(( 1 + n % 8 ))
      head -c $(( size * 1048576 )) /dev/urandom >"$dir/random-$n.bin"
      made=$((made + size))
    fi
  done
}

in_tree() {  # a folder of 9,017 small files (an EPUB-like tree and its pictures, repeated), and its archives
  need "$PY" zip bsdtar 7z || return 1
  local f="$I/tree"
  mkdir -p "$f"
  "$PY" - "$f/folder" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(17)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 10))) for _ in range(4000)]
for i in range(9017):
    d = os.path.join(root, f"part{i % 17:02d}", f"sub{i % 7}")
    os.makedirs(d, exist_ok=True)
    if i % 9 == 0:
        with open(os.path.join(d, f"pic{i:05d}.bin"), "wb") as f:
            f.write(random.randbytes(random.randint(2000, 30000)))
    else:
        with open(os.path.join(d, f"page{i:05d}.html"), "w") as f:
            f.write('<p>' + ' '.join(random.choice(words) for _ in range(random.randint(40, 900))) + '</p>\n')
PY
  (cd "$f" && zip -qr "$f/folder.zip" folder)
  (cd "$f" && bsdtar -czf "$f/folder.tar.gz" folder)
  (cd "$f" && 7z a -bd -bso0 "$f/folder.7z" folder)
}

in_package() {  # an EPUB-like tree of 2,000 files, 300 MB of JPEGs, 200 MB of text, a 300 MB package
  need "$PY" convert zip || return 1
  local f="$I/package" book i one count
  book="$f/book"
  mkdir -p "$book/META-INF" "$book/OEBPS/Text" "$book/OEBPS/Images" "$f/photos" "$f/tree/media" "$f/tree/text"
  printf 'application/epub+zip' >"$book/mimetype"
  "$PY" - "$book" <<'PY'
import random, sys
root = sys.argv[1]
random.seed(5)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 10))) for _ in range(4000)]
def paragraph():
    return '<p>' + ' '.join(random.choice(words) for _ in range(random.randint(40, 120))) + '.</p>\n'
for i in range(1800):
    with open(f'{root}/OEBPS/Text/ch{i:04d}.xhtml', 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>'
                f'{i}</title><link rel="stylesheet" href="../style.css"/></head><body>\n')
        f.write(''.join(paragraph() for _ in range(random.randint(3, 14))))
        f.write('</body></html>\n')
items = ''.join(f'<item id="c{i}" href="Text/ch{i:04d}.xhtml" media-type="application/xhtml+xml"/>' for i in range(1800))
open(f'{root}/OEBPS/content.opf', 'w').write(f'<?xml version="1.0"?><package><manifest>{items}</manifest></package>\n')
open(f'{root}/OEBPS/toc.ncx', 'w').write('<ncx>' + ''.join(f'<navPoint id="n{i}"/>' for i in range(1800)) + '</ncx>\n')
open(f'{root}/OEBPS/style.css', 'w').write('body { margin: 1em; }\np { text-indent: 1em; }\n' * 40)
open(f'{root}/META-INF/container.xml', 'w').write('<?xml version="1.0"?><container><rootfiles><rootfile '
    'full-path="OEBPS/content.opf"/></rootfiles></container>\n')
PY
  for i in 0 1 2 3 4; do convert -size 320x240 "plasma:fractal" -seed "$i" -quality 85 "$f/pic$i.jpg"; done
  for i in $(seq 0 192); do cp "$f/pic$((i % 5)).jpg" "$book/OEBPS/Images/img$i.jpg"; done
  for i in 0 1 2 3; do
    convert -size 3000x2000 "plasma:fractal" -seed "$i" -attenuate 0.4 +noise gaussian -quality 92 "$f/photo$i.jpg"
  done
  one=$(stat -c %s "$f/photo0.jpg")
  count=$(( $(scaled 300) * 1000000 / one ))
  for i in $(seq 1 "$count"); do cp "$f/photo$((i % 4)).jpg" "$f/photos/p$i.jpg"; done
  "$PY" - "$f/text.txt" "$(scaled 200)" <<'PY'
import random, sys
random.seed(9)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 10))) for _ in range(20000)]
target = int(sys.argv[2]) * 1000000
with open(sys.argv[1], 'w') as f:
    written = 0
    while written < target:
        line = ' '.join(random.choices(words, k=200)) + '\n'
        f.write(line)
        written += len(line)
PY
  "$PY" - "$f/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 9))) for _ in range(5000)]
for i in range(150):
    with open(os.path.join(root, 'media', f'image{i}.jpg'), 'wb') as f:
        f.write(os.urandom(1 << 20))
for i in range(300):
    with open(os.path.join(root, 'text', f'section{i}.xml'), 'w') as f:
        f.write('<?xml version="1.0"?><body>')
        size = 0
        while size < 1 << 20:
            para = '<p>' + ' '.join(rng.choice(words) for _ in range(60)) + '</p>\n'
            f.write(para)
            size += len(para)
        f.write('</body>')
PY
  (cd "$f/tree" && zip -q -r -X -5 "$f/package.zip" media text)
  rm -rf "$f/tree"
}

in_qarchives() {  # the archive quick actions: a ZIP of 20,000 files, a tar.xz of 2,000, a tar of 50,000 tiny entries, a 1 GB folder; an HWPX with a section of 32,000,001 bytes
  need bsdtar "$PY" || return 1
  local f="$I/qarchives"
  mkdir -p "$f"
  # Files of mixed content (half random, half text), so a ZIP is neither all stored nor all deflated.
  "$PY" - "$f" "${SCALE:-1}" <<'PY'
import io, os, random, sys, tarfile, zipfile
work, scale = sys.argv[1], float(sys.argv[2])
rnd = random.Random(7)
def tree(root, count, size, folders=200):
    for i in range(count):
        d = os.path.join(root, "d%03d" % (i % folders))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
            half = size // 2
            f.write(rnd.randbytes(half))
            f.write(((b"line %d of some text\n" % i) * ((size - half) // 20 + 1))[: size - half])
tree(os.path.join(work, "big"), max(1, int(20000 * scale)), 95000)
tree(os.path.join(work, "xz"), max(1, int(2000 * scale)), 50000)
tree(os.path.join(work, "pack", "folder"), max(1, int(10000 * scale)), 100000)
# Exactly the entry limit at full scale: files only, their folders implied.
with tarfile.open(os.path.join(work, "tiny.tar"), "w") as t:
    for i in range(max(1, int(50000 * scale))):
        info = tarfile.TarInfo("d%02d/f%05d.txt" % (i % 100, i))
        data = b"%d\n" % i
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
# One section one byte over the 32,000,000 the body text may take: the action must stop at the cap.
head, tail = b'<sec xmlns:hp="urn:p"><hp:p><hp:t>', b'</hp:t></hp:p></sec>'
with zipfile.ZipFile(os.path.join(work, "big.hwpx"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Contents/section0.xml", head + b"fine" + tail)
    z.writestr("Contents/section1.xml", head + b"a" * (32000001 - len(head) - len(tail)) + tail)
PY
  (cd "$f/big" && bsdtar -c --format zip -f "$f/big.zip" .)
  (cd "$f/xz" && bsdtar -cJf "$f/small.tar.xz" .)
  rm -rf "$f/big" "$f/xz"
}

in_qdata() {  # the data quick actions: 60 MB of JSON, a 32 MB CSV, 32 MB of G-code on one line, and the Python peer
  need "$PY" || return 1
  local f="$I/qdata"
  mkdir -p "$f"
  "$PY" - "$f" "${SCALE:-1}" <<'PY'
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
  cat >"$f/csvjson.py" <<'PY'
import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump(rows, f, indent=2, ensure_ascii=False, sort_keys=True)
PY
}

in_qphotos() {  # twenty 12 MP JPEGs upright and tagged a quarter turn; ImageMagick's policy copy that lets it write PDF
  need convert exiftool unshare || return 1
  local f="$I/qphotos" policy=/etc/ImageMagick-6/policy.xml i
  mkdir -p "$f/upright" "$f/turned"
  # Debian's policy refuses to write PDF: the peer runs in a mount namespace of its own where this
  # copy (without that line, with room for its pixel cache on disk) lies over the system's.
  sed -e '/domain="coder" rights="none" pattern="PDF"/d' -e 's/name="disk" value="[^"]*"/name="disk" value="16GiB"/' \
    "$policy" >"$f/policy.xml"
  cat >"$f/magick" <<SH
#!/bin/sh
exec unshare -m sh -c 'mount --bind "\$0" $policy && exec /usr/bin/convert "\$@"' "$f/policy.xml" "\$@"
SH
  chmod +x "$f/magick"
  "$f/magick" -size 8x8 xc:white "$f/probe.pdf" 2>/dev/null || { echo "needs convert allowed to write PDF (unshare as root)"; return 1; }
  convert -size 4000x3000 plasma:fractal -attenuate 0.3 +noise gaussian -quality 90 "$f/photo.jpg"
  for i in $(seq -w 1 20); do cp "$f/photo.jpg" "$f/upright/p$i.jpg"; cp "$f/photo.jpg" "$f/turned/p$i.jpg"; done
  exiftool -q -Orientation=6 -n -overwrite_original "$f"/turned/*.jpg
}

in_qpages() {  # 200 letter pages drawn by cairo (text, shapes, a gradient), ten pages twenty times over, and its first 50
  need rsvg-convert qpdf || return 1
  local f="$I/qpages" i line pages=()
  mkdir -p "$f/pages"
  for i in $(seq 0 9); do
    {
      echo "<svg xmlns='http://www.w3.org/2000/svg' width='612pt' height='792pt' viewBox='0 0 612 792'>"
      echo "<defs><linearGradient id='g'><stop offset='0' stop-color='#2050c0'/><stop offset='1' stop-color='#f0c040'/></linearGradient></defs>"
      echo "<rect x='40' y='40' width='532' height='120' fill='url(#g)'/>"
      echo "<circle cx='$((100 + i * 40))' cy='260' r='60' fill='#c03030' opacity='0.7'/>"
      for line in $(seq 0 24); do
        echo "<text x='50' y='$((360 + line * 16))' font-size='12' font-family='DejaVu Sans'>Page $i line $line: the quick brown fox jumps over the lazy dog 0123456789</text>"
      done
      echo "</svg>"
    } >"$f/pages/p$i.svg"
    rsvg-convert -f pdf -o "$f/pages/p$i.pdf" "$f/pages/p$i.svg"
  done
  for _ in $(seq 1 20); do pages+=("$f"/pages/p?.pdf); done
  qpdf --empty --pages "${pages[@]}" -- "$f/doc.pdf"
  qpdf --empty --pages "${pages[@]:0:50}" -- "$f/short.pdf"
}

in_qresize() {  # a 40-megapixel photo with grain (7,296 × 5,472), as a camera writes it
  need vips || return 1
  local f="$I/qresize"
  mkdir -p "$f"
  vips gaussnoise "$f/noise.v" 7296 5472 --sigma 40 --mean 128
  vips cast "$f/noise.v" "$f/noise8.v" uchar
  vips bandjoin "$f/noise8.v $f/noise8.v $f/noise8.v" "$f/rgb.v"
  vips copy "$f/rgb.v" "$f/photo.jpg[Q=90]" --interpretation srgb
  rm -f "$f"/*.v
}
