#!/usr/bin/env bash
# Whole processes of Kestrand against the program a user would otherwise run
# for the same work, on the same generated files, one table of cases.
# Each case's two commands run in turn (Kestrand, peer, Kestrand, peer …)
# RUNS times, each into an emptied folder of its own, so that load on the
# machine falls on both alike; a line per case gives the medians of wall
# time, CPU time (user + system) and peak memory (the largest single process),
# the output sizes, the ratios Kestrand ÷ peer, and whether the two outputs
# agree (pages, text, pixels, frames, archive members …).
#
# Run:   Benchmarks/vs-peers.sh [CASE…]        every case, or those named (shell patterns: 'pdf*')
#        Benchmarks/vs-peers.sh --check [CASE…] the cases with a target (or those named), each line
#                                              followed by its target and "ok" or "MISS" with the figures
#                                              that missed and, where known, what bounds them
#        Benchmarks/vs-peers.sh --list         the cases: name, input set, check, target
#        RUNS=5 (default) runs per side; BUILD=build the folder of Kestrand and the bench programs;
#        VS_PEERS_TMP=/tmp/vs-peers the scratch folder: its inputs/ are made once and kept for the
#        next call (remove the folder to make them again); SCALE=0.05 shrinks the big inputs.
# Needs: python3 and GNU time (/usr/bin/time); a case whose peer or input tools are missing is skipped.
# A self-check by hand: `vs-peers.sh --list`, then `RUNS=1 vs-peers.sh formats icon-svg-png pdf214-rotate`.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$here/.." && pwd)"
B="$(cd "${BUILD:-$ROOT/build}" 2>/dev/null && pwd)" || { echo "no build folder ${BUILD:-$ROOT/build}" >&2; exit 1; }
K="$B/Kestrand"
W="${VS_PEERS_TMP:-/tmp/vs-peers}"
I="$W/inputs"
runs="${RUNS:-5}"
NPROC="$(nproc)"
FF="ffmpeg -nostdin -hide_banner -v error -y"
# The system's Python, whose modules the peers use (another python3 may come first on PATH).
PY=/usr/bin/python3
[[ -x "$PY" ]] || PY="$(command -v python3)"
export K B I W ROOT NPROC FF PY
# shellcheck source=vs-peers-inputs.sh
source "$here/vs-peers-inputs.sh"

# ---- The table ----
# row NAME INPUTS PEER-NEEDS (programs and py.MODULE, ':' between) 'KESTRAND COMMAND' 'PEER COMMAND' CHECK ['PEER SET-UP']
# Commands are bash lines run in their own output folder ($KO for Kestrand,
# $PO for the peer), with $K (Kestrand), $B (the build folder), $I (the
# inputs), $W, $R (this call's scratch), $NPROC, $FF and $PY set; "-" for no command. The set-up runs in $PO
# before each peer run, untimed. A peer that is another Kestrand run makes a
# growth ratio (the larger input against the smaller).
names=() inputs=() needs=() ours=() peers=() checks=() setups=()
row() { names+=("$1"); inputs+=("$2"); needs+=("$3"); ours+=("$4"); peers+=("$5"); checks+=("$6"); setups+=("${7:-}"); }

C='$K convert'
# Pictures
row jpeg-png images vips "$C \$I/images/photo.jpg --to png -o \$KO" 'vips copy $I/images/photo.jpg "photo.png[compression=4,filter=all]"' pixels
row png-size-vs-convert images convert "$C \$I/images/photo.jpg --to png -o \$KO" 'convert $I/images/photo.jpg photo.png' pixels
row jpeg-jpeg-q80 images vips "$C \$I/images/photo.jpg --to jpg -q 80 -o \$KO" 'vips copy $I/images/photo.jpg "photo.jpg[Q=80]"' pixels
row png-jpeg-q80 images vips "$C \$I/images/photo.png --to jpg -q 80 -o \$KO" 'vips copy $I/images/photo.png "photo.jpg[Q=80]"' pixels
row resize-1600-q80 images vips "$C \$I/images/photo.jpg --preset bench-1600 -q 80 -o \$KO" 'vips thumbnail $I/images/photo.jpg "photo.jpg[Q=80]" 1600' pixels
row heic-jpeg-q80 images vips "$C \$I/images/photo.heic --to jpg -q 80 -o \$KO" 'vips copy $I/images/photo.heic "photo.jpg[Q=80]"' pixels
row jpeg-webp-q75 images cwebp "$C \$I/images/photo.jpg --to webp -q 75 -o \$KO" 'cwebp -quiet -q 75 $I/images/photo.jpg -o photo.webp' pixels
row tiny-png-webp images cwebp "$C \$I/images/tiny.png --to webp -q 75 -o \$KO" 'cwebp -quiet -q 75 $I/images/tiny.png -o tiny.webp' pixels
# What the 16×16 case is made of: the encoder program alone, a program that
# only links Kestrand's libraries, and Kestrand's start-up with its catalogue.
row tiny-kestrand-webp images cwebp '$B/kestrand-webp $I/images/tiny.png $KO/tiny.webp 75' 'cwebp -quiet -q 75 $I/images/tiny.png -o tiny.webp' pixels
row tiny-libraries-only images cwebp '$I/images/libraries-only' 'cwebp -quiet -q 75 $I/images/tiny.png -o tiny.webp' -
row tiny-version images cwebp '$K --version' 'cwebp -quiet -q 75 $I/images/tiny.png -o tiny.webp' -
row gif-webp-animated images vips "$C \$I/images/anim.gif --to webp -q 75 -o \$KO" 'vips copy "$I/images/anim.gif[n=-1]" "anim.webp[Q=75]"' webpframes
row tiff50-pdf images tiff2pdf "$C \$I/images/pages.tif --to pdf -o \$KO" 'tiff2pdf -z -o pages.pdf $I/images/pages.tif' pages
row jpeg-page-pdf images img2pdf "$C \$I/images/photo.jpg --to pdf -o \$KO" 'img2pdf -o photo.pdf $I/images/photo.jpg' pages
row jpeg1000-webp images cwebp "$C \$I/images/jpegs -r --to webp -q 75 -o \$KO" 'xargs -a $I/images/jpegs.txt -P $NPROC -I{} cwebp -quiet -q 75 $I/images/jpegs/{} -o {}.webp' files
row jpeg1000-png images vips "$C \$I/images/jpegs -r --to png -o \$KO" 'xargs -a $I/images/jpegs.txt -P $NPROC -I{} vips copy $I/images/jpegs/{} "{}.png[compression=4,filter=all]"' files
row webp-tiny webp cwebp '$B/kestrand-webp $I/webp/tiny.png $KO/tiny.webp 75' 'cwebp -quiet -q 75 $I/webp/tiny.png -o tiny.webp' pixels
row webp-12mp webp cwebp '$B/kestrand-webp $I/webp/photo.jpg $KO/photo.webp 75' 'cwebp -quiet -q 75 $I/webp/photo.jpg -o photo.webp' pixels
row webp-batch1000 webp cwebp "$C \$I/webp/batch -r --to webp -q 75 -o \$KO" 'cd $I/webp/batch && ls | xargs -P$NPROC -I{} cwebp -quiet -q 75 {} -o $PO/{}.webp' files
row lanczos-x4 upscale vips "$C \$I/upscale/photo.png --preset bench-upscale-4 -o \$KO" 'vips resize $I/upscale/photo.png resized.v 4 --kernel lanczos3 && vips sharpen resized.v photo.png' pixels
row metadata-jpeg metadata exiftool "$C \$I/metadata/photo.jpg --preset bench-artist -o \$KO" 'exiftool -overwrite_original -Artist=x photo.jpg' artist 'cp $I/metadata/photo.jpg .'
row metadata-tiff metadata exiftool "$C \$I/metadata/scan.tif --preset bench-artist -o \$KO" 'exiftool -overwrite_original -Artist=x scan.tif' artist 'cp $I/metadata/scan.tif .'
row trace-dot trace potrace "$C \$I/trace/dot.png --preset img-trace-line -o \$KO" 'potrace -s $I/trace/dot.pbm -o peer.svg' -
row trace-dot-engine trace potrace '$B/kest-trace-bench $I/trace/dot.png $KO/engine.svg' 'potrace -s $I/trace/dot.pbm -o peer.svg' -
row trace-pen trace potrace "$C \$I/trace/pen.png --preset img-trace-line -o \$KO" 'potrace -s $I/trace/pen.pbm -o peer.svg' -
row trace-pen-engine trace potrace '$B/kest-trace-bench $I/trace/pen.png $KO/engine.svg' 'potrace -s $I/trace/pen.pbm -o peer.svg' -
row trace-thick trace potrace "$C \$I/trace/thick.png --preset img-trace-line -o \$KO" 'potrace -s $I/trace/thick.pbm -o peer.svg' -
row trace-thick-engine trace potrace '$B/kest-trace-bench $I/trace/thick.png $KO/engine.svg' 'potrace -s $I/trace/thick.pbm -o peer.svg' -
row ocr10-pdf ocr tesseract "$C \$I/ocr/scan.tiff --preset img-ocr -o \$KO" 'tesseract $I/ocr/pages.txt t -l $(cat $I/ocr/langs) pdf' text
# The backdrop cut-out against the plain conversion of the same 24 MP shot: the step's own cost.
row backdrop-cutout ocr - "$C \$I/ocr/shot.jpg --preset img-remove-bg -o \$KO" "$C \$I/ocr/shot.jpg --to png -o \$PO" -
# Vector drawings
row icon-svg-png icons rsvg-convert "$C \$I/icons/icon.svg --to png -o \$KO" 'rsvg-convert -o icon.png $I/icons/icon.svg' pixels
row icons100-svg-png icons rsvg-convert "$C \$I/icons/many -r --to png -o \$KO" 'cd $I/icons/many && ls | xargs -P$NPROC -I{} rsvg-convert -o $PO/{}.png {}' files
row graph-svg-png vector rsvg-convert "$C \$I/vector/graph.svg --to png -o \$KO" 'rsvg-convert -f png -o graph.png $I/vector/graph.svg' pixels
row graph-svg-pdf vector rsvg-convert "$C \$I/vector/graph.svg --to pdf -o \$KO" 'rsvg-convert -f pdf -o graph.pdf $I/vector/graph.svg' pages
row map-svg-png vector rsvg-convert "$C \$I/vector/map.svg --to png -o \$KO" 'rsvg-convert -f png -o map.png $I/vector/map.svg' pixels
row map-svg-pdf vector rsvg-convert "$C \$I/vector/map.svg --to pdf -o \$KO" 'rsvg-convert -f pdf -o map.pdf $I/vector/map.svg' pages
row ps300-pdf vector gs "$C \$I/vector/report.ps --to pdf -o \$KO" 'gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o report.pdf $I/vector/report.ps' pages
row svg-scene-map svgscene rsvg-convert '$B/kest-svg-bench $I/svgscene/map.svg $KO/ours.png' 'rsvg-convert --unlimited $I/svgscene/map.svg -o peer.png' pixels
row svg-scene-path svgscene rsvg-convert '$B/kest-svg-bench $I/svgscene/path.svg $KO/ours.png' 'rsvg-convert --unlimited $I/svgscene/path.svg -o peer.png' pixels
# PDF
row pdf50-png pdf pdftoppm "$C \$I/pdf/text.pdf --to png -o \$KO" 'pdftoppm -r 150 -png $I/pdf/text.pdf p' pixels
row pdf-scan10-png pdf pdftoppm "$C \$I/pdf/scan.pdf --to png -o \$KO" 'pdftoppm -r 150 -png $I/pdf/scan.pdf p' pixels
row pdf500-rotate-split pdf qpdf '$I/pdf/rotate-split $I/pdf/long.pdf $KO' 'qpdf --rotate=+90 --split-pages $I/pdf/long.pdf p.pdf' pages
row pdf214-rotate pdf qpdf "$C \$I/pdf/book214.pdf --preset pdf-rotate-right -o \$KO" 'qpdf --rotate=+90 $I/pdf/book214.pdf book214.pdf' pages
row pdf214-split pdf qpdf "$C \$I/pdf/book214.pdf --preset pdf-split -o \$KO" 'qpdf --split-pages $I/pdf/book214.pdf p.pdf' pages
row pdf30-split-bytes pdf qpdf "$C \$I/pdf/font30.pdf --preset pdf-split -o \$KO" 'qpdf --split-pages $I/pdf/font30.pdf p.pdf' pages
row pdf214-text pdf pdftotext "$C \$I/pdf/book214.pdf --to txt -o \$KO" 'pdftotext $I/pdf/book214.pdf book214.txt' text
row pdf-compress pdf gs "$C \$I/pdf/scan.pdf --preset pdf-compress -o \$KO" 'gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompatibilityLevel=1.6 -dPDFSETTINGS=/ebook -dDetectDuplicateImages=true -o scan.pdf $I/pdf/scan.pdf' pages
row pdf-merge-20 batches qpdf "$C \$I/batches/docs/*.pdf --preset pdf-merge -o \$KO" 'qpdf --empty --pages $I/batches/docs/*.pdf -- merged.pdf' pages
row tiff-bind-100 batches tiffcp "$C \$I/batches/scans/*.tif --preset img-multipage-tiff -o \$KO" 'tiffcp -c lzw $I/batches/scans/*.tif bound.tif' pages
row pdf-dense-csv pdfextract pdftotext "$C \$I/pdfextract/dense.pdf --to csv -o \$KO" 'pdftotext -layout $I/pdfextract/dense.pdf dense.txt' text
row pdf1000-csv pdfextract pdftotext "$C \$I/pdfextract/pages.pdf --to csv -o \$KO" 'pdftotext -layout $I/pdfextract/pages.pdf pages.txt' text
row pdf50-pptx pdfextract pdftoppm "$C \$I/pdfextract/fifty.pdf --to pptx -o \$KO" 'pdftoppm -r 150 -jpeg -jpegopt quality=88 $I/pdfextract/fifty.pdf p' -
row pdf-ps docs gs "$C \$I/docs/book.pdf --to ps -o \$KO --on-conflict overwrite --recursive" 'gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -o book.ps $I/docs/book.pdf' -
# E-books
row cbz300-pdf ebooks img2pdf "$C \$I/ebooks/comic.cbz --to pdf -o \$KO" 'img2pdf $I/ebooks/jpg/*.jpg -o comic.pdf' pages
row pdf100-cbz ebooks pdftoppm "$C \$I/ebooks/doc.pdf --to cbz -o \$KO" '$I/ebooks/pdftoppm-zip $I/ebooks/doc.pdf' members
row epub-txt ebooks pandoc "$C \$I/ebooks/book.epub --to txt -o \$KO" 'pandoc -f epub -t plain -o book.txt $I/ebooks/book.epub' text
row epub-mobi ebooks ebook-convert "$C \$I/ebooks/short.epub --to mobi -o \$KO" 'ebook-convert $I/ebooks/short.epub short.mobi >/dev/null' -
row epub-pdf ebooks ebook-convert "$C \$I/ebooks/short.epub --to pdf -o \$KO" 'ebook-convert $I/ebooks/short.epub short.pdf >/dev/null' pages
# Documents
row md-html docs pandoc "$C \$I/docs/notes.md --to html -o \$KO --on-conflict overwrite --recursive" 'pandoc --sandbox --self-contained --standalone --metadata=title:notes -f markdown -t html $I/docs/notes.md -o notes.html' text
row md20-html docs pandoc "$C \$I/docs/short --to html -o \$KO --on-conflict overwrite --recursive" 'for i in $I/docs/short/*.md; do pandoc --sandbox --self-contained --standalone --metadata=title:n -f markdown -t html "$i" -o "$(basename "$i" .md).html"; done' files
row md20-docx docs pandoc "$C \$I/docs/short --to docx -o \$KO --on-conflict overwrite --recursive" 'for i in $I/docs/short/*.md; do pandoc -f markdown -t docx "$i" -o "$(basename "$i" .md).docx"; done' files
row md-docx docs pandoc "$C \$I/docs/notes.md --to docx -o \$KO --on-conflict overwrite --recursive" 'pandoc -f markdown -t docx $I/docs/notes.md -o notes.docx' -
row md200-html docs pandoc "$C \$I/docs/md200 -r --to html -o \$KO" 'xargs -a $I/docs/md200.txt -P $NPROC -I{} pandoc --sandbox --self-contained --standalone --metadata=title:n -f markdown -t html $I/docs/md200/{} -o {}.html' files
row docx-md words pandoc "$C \$I/words/readmes.docx --to md -o \$KO" 'pandoc -f docx -t markdown -o readmes.md $I/words/readmes.docx' text
row html-docx words pandoc "$C \$I/words/manuals.html --to docx -o \$KO" 'pandoc -f html -t docx -o manuals.docx $I/words/manuals.html' -
row words-md-html words pandoc '$B/kest-doc-convert $I/words/readmes.md $KO/result.html' 'pandoc -f markdown -t html -o peer.html $I/words/readmes.md' text
row words-md-html-cmark words cmark-gfm '$B/kest-doc-convert $I/words/readmes.md $KO/result.html' 'cmark-gfm -e table -t html $I/words/readmes.md >peer.html' text
row words-html-md words pandoc '$B/kest-doc-convert $I/words/manuals.html $KO/result.md' 'pandoc -f html -t markdown -o peer.md $I/words/manuals.html' text
row words-md-docx words pandoc '$B/kest-doc-convert $I/words/docx-source.md $KO/result.docx' 'pandoc -f markdown -t docx -o peer.docx $I/words/docx-source.md' -
row words-docx-md words pandoc '$B/kest-doc-convert $I/words/readmes.docx $KO/result.md' 'pandoc -f docx -t markdown -o peer.md $I/words/readmes.docx' text
for kind in backticks brackets stars labels; do
  row "growth-$kind-10mb" words - "\$B/kest-doc-convert \$I/words/$kind-10.md \$KO/result.txt" "\$B/kest-doc-convert \$I/words/$kind-1.md \$PO/result.txt" -
done
row odt300-html office pandoc "$C \$I/office/long.odt --to html -o \$KO" 'pandoc -f odt -t html -o peer.html $I/office/long.odt' text
row rtf300-txt office pandoc "$C \$I/office/long.rtf --to txt -o \$KO" 'pandoc -f rtf -t plain -o peer.txt $I/office/long.rtf' text
row docx-pdf office soffice "$C \$I/office/report.docx --to pdf -o \$KO" 'soffice -env:UserInstallation=file://$W/direct-profile --headless --norestore --convert-to pdf --outdir . $I/office/report.docx >/dev/null' pages
row docx20-pdf office soffice "$C \$I/office/batch -r --to pdf -o \$KO" '$I/office/soffice-each $I/office/batch/*.docx' pages
row xlsx-pdf office soffice "$C \$I/office/sheet.xlsx --to pdf -o \$KO" 'soffice -env:UserInstallation=file://$W/direct-profile --headless --norestore --convert-to pdf --outdir . $I/office/sheet.xlsx >/dev/null' pages
row docm-docx ooxml unzip "$C \$I/ooxml/big.docm --to docx -o \$KO" 'mkdir $R/tree && cd $R/tree && unzip -q $I/ooxml/big.docm && zip -q -r -X $PO/peer.docx .' - 'rm -rf $R/tree'
row growth-md-hwpx ooxml - "$C \$I/ooxml/large.md --to hwpx -o \$KO" "$C \$I/ooxml/small.md --to hwpx -o \$PO" -
row growth-hwpx-md ooxml - "$C \$I/ooxml/large.hwpx --to md -o \$KO" "$C \$I/ooxml/small.hwpx --to md -o \$PO" -
# Data and records
row data-json-python data python3 '$B/kest-data-bench json $I/data/data.json $KO/out.json' '$PY $I/data/peers/to-json.py json $I/data/data.json peer.json' data
row data-json-jq data jq '$B/kest-data-bench json $I/data/data.json $KO/out.json' 'jq . $I/data/data.json >peer.json' data
row data-yaml data py.yaml '$B/kest-data-bench yaml $I/data/data.yaml $KO/out.json' '$PY $I/data/peers/to-json.py yaml $I/data/data.yaml peer.json' data
row data-toml data py.tomllib '$B/kest-data-bench toml $I/data/channels.toml $KO/out.json' '$PY $I/data/peers/to-json.py toml $I/data/channels.toml peer.json' data
row data-xml data xq-python '$B/kest-data-bench xml $I/data/data.xml $KO/out.json' 'xq-python . $I/data/data.xml >peer.json' data
row json-yaml data py.yaml "$C \$I/data/mid.json --to yaml -o \$KO" '$PY $I/data/peers/json-yaml.py $I/data/mid.json mid.yaml' data
row yaml-json data py.yaml "$C \$I/data/mid.yaml --to json -o \$KO" '$PY $I/data/peers/json-yaml.py $I/data/mid.yaml mid.json' data
row csv-tsv sheets mlr "$C \$I/sheets/big.csv --to tsv -o \$KO" 'mlr --icsv --otsv cat $I/sheets/big.csv >peer.tsv' rows
row xlsx-csv sheets ssconvert:py.xlsxwriter "$C \$I/sheets/table.xlsx --to csv -o \$KO" 'ssconvert $I/sheets/table.xlsx peer.csv' rows
row csv-xlsx sheets ssconvert "$C \$I/sheets/table.csv --to xlsx -o \$KO" 'ssconvert $I/sheets/table.csv peer.xlsx' -
row csv-ods sheets ssconvert "$C \$I/sheets/table.csv --to ods -o \$KO" 'ssconvert $I/sheets/table.csv peer.ods' -
row csv-xlsx-openpyxl grid py.openpyxl "$C \$I/grid/grid.csv --to xlsx -o \$KO" '$PY $I/grid/peers/sheet-peer.py $I/grid/grid.csv grid.xlsx' -
row xlsx-csv-openpyxl grid py.openpyxl "$C \$I/grid/grid.xlsx --to csv -o \$KO" '$PY $I/grid/peers/sheet-peer.py $I/grid/grid.xlsx grid.csv' rows
row vcf-csv-vcf records py.vobject "$C \$I/records/contacts.vcf --to csv -o \$KO/out && $C \$KO/out/contacts.csv --to vcf -o \$KO/back" '$PY $I/records/vcf-peer.py csv $I/records/contacts.vcf c.csv && $PY $I/records/vcf-peer.py vcf c.csv c.vcf' -
row ics-csv-ics records py.icalendar "$C \$I/records/events.ics --to csv -o \$KO/out && $C \$KO/out/events.csv --to ics -o \$KO/back" '$PY $I/records/ics-peer.py csv $I/records/events.ics e.csv && $PY $I/records/ics-peer.py ics e.csv e.ics' -
row fasta-phy records py.Bio.AlignIO "$C \$I/records/aln.fasta --to phy -o \$KO" '$PY $I/records/align.py $I/records/aln.fasta aln.phy phylip' -
row fasta-nex records py.Bio.AlignIO "$C \$I/records/aln.fasta --to nex -o \$KO" '$PY $I/records/align.py $I/records/aln.fasta aln.nex nexus' -
row jsonl-json records jq "$C \$I/records/records.jsonl --to json -o \$KO" 'jq -s . $I/records/records.jsonl >records.json' data
row plist-json records python3 "$C \$I/records/list.plist --to json -o \$KO" '$PY $I/records/to-json.py plist $I/records/list.plist list.json' data
# Mail, fonts, signed files
row eml-zip mail ripmime "$C \$I/mail/big.eml --to zip -o \$KO" 'ripmime -i $I/mail/big.eml -d .' -
row eml10000-txt mail python3 "$C \$I/mail/small/*.eml --to txt -o \$KO" '$PY $I/mail/peer-txt.py $I/mail/small .' files
row msg-eml mail msgconvert "$C \$I/mail/big.msg --to eml -o \$KO" 'msgconvert --outfile big.eml $I/mail/big.msg' -
row eml-html-1.8mb mail - "$C \$I/mail/news.eml --to html -o \$KO" - -
row dejavu-woff fonts sfnt2woff "$C \$I/fonts/DejaVuSans.ttf --to woff -o \$KO" 'sfnt2woff DejaVuSans.ttf' - 'cp $I/fonts/DejaVuSans.ttf .'
row dejavu-woff2 fonts woff2_compress "$C \$I/fonts/DejaVuSans.ttf --to woff2 -o \$KO" 'woff2_compress DejaVuSans.ttf >/dev/null' - 'cp $I/fonts/DejaVuSans.ttf .'
row noto-woff fonts sfnt2woff "$C \$I/fonts/NotoSansCJK.otf --to woff -o \$KO" 'sfnt2woff NotoSansCJK.otf' - 'cp $I/fonts/NotoSansCJK.otf .'
row noto-woff2 fonts woff2_compress "$C \$I/fonts/NotoSansCJK.otf --to woff2 -o \$KO" 'woff2_compress NotoSansCJK.otf >/dev/null' - 'cp $I/fonts/NotoSansCJK.otf .'
row p7m-pdf fonts openssl "$C \$I/fonts/Contract.pdf.p7m --to pdf -o \$KO" 'openssl cms -verify -noverify -binary -inform DER -in $I/fonts/Contract.pdf.p7m -out Contract.pdf' bytes
# Video and sound: each peer is the one plain ffmpeg command with the renderer's own settings.
row mov-mp4 media ffmpeg "$C \$I/media/clip.mov --to mp4 -o \$KO" '$FF -i $I/media/clip.mov -filter_complex "[0:v:0]scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1,format=yuv420p[vout]" -map "[vout]" -map 0:a:0 -c:v libx264 -preset medium -crf 22 -profile:v high -movflags +faststart -c:a aac -b:a 252k -map_metadata 0 -f mp4 plain.mp4' frames
row vid-join media ffmpeg "$C \$I/media/clip.mov \$I/media/silent.mp4 --preset vid-join -o \$KO" '$I/media/join-peer' frames
row vid-slideshow media ffmpeg "$C \$I/media/photo1.jpg \$I/media/photo2.jpg \$I/media/photo3.jpg --preset vid-slideshow -o \$KO" '$I/media/slideshow-peer' frames
row trim-10s-at-5min media ffmpeg "$C \$I/media/six-minutes.mp4 --preset bench-trim -o \$KO" '$FF -ss 300 -i $I/media/six-minutes.mp4 -t 10 -c:v libx264 -preset medium -crf 22 -profile:v high -movflags +faststart -c:a aac -b:a 252k trim.mp4' frames
row mp4-mp3 media ffmpeg "$C \$I/media/short.mp4 --to mp3 -o \$KO" '$FF -i $I/media/short.mp4 -map 0:a:0 -vn -c:a libmp3lame -q:a 3 -id3v2_version 3 -map_metadata 0 -f mp3 short.mp3' frames
row mp4-gif media ffmpeg "$C \$I/media/short.mp4 --to gif -o \$KO" '$FF -i $I/media/short.mp4 -filter_complex "[0:v:0]scale=854:480:flags=lanczos,fps=15.000,split[g1][g2];[g1]palettegen=stats_mode=diff[gp];[g2][gp]paletteuse=dither=bayer:bayer_scale=4[vout]" -map "[vout]" -loop 0 -an -map_metadata 0 short.gif' frames
row mp4-webm media ffmpeg "$C \$I/media/short.mp4 --to webm -o \$KO" '$FF -i $I/media/short.mp4 -filter_complex "[0:v:0]scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1,format=yuv420p[vout]" -map "[vout]" -map 0:a:0 -c:v libvpx-vp9 -row-mt 1 -deadline good -cpu-used 4 -crf 25 -b:v 0 -c:a libopus -b:a 193k -map_metadata 0 -f webm short.webm' frames
row vid-motion-photo motion ffmpeg "$C \$I/motion/clip.mov --preset vid-motion-photo -o \$KO" '$I/motion/motion-peer' -
row vid-live-photo motion ffmpeg "$C \$I/motion/clip.mov --preset vid-live-photo -o \$KO" '$I/motion/live-peer' -
row vid-motion-extract motion tail "$C \$I/motion/photo/clip.jpg --preset vid-motion-extract -o \$KO" '$I/motion/extract-peer' bytes
# Archives
row unpack-big-zip archives bsdtar "$C \$I/archives/big.zip --preset arc-extract -o \$KO" 'bsdtar -xf $I/archives/big.zip' members
row unpack-small-txz archives bsdtar "$C \$I/archives/small.tar.xz --preset arc-extract -o \$KO" 'bsdtar -xf $I/archives/small.tar.xz' members
row pack-zip archives bsdtar '$B/bench-ArchivePackTool zip $I/archives/src $KO/ours.zip' 'bsdtar -c --format zip -f peer.zip -C $I/archives/src .' members
row pack-txz archives bsdtar '$B/bench-ArchivePackTool txz $I/archives/src $KO/ours.txz' 'bsdtar -cJf peer.txz -C $I/archives/src .' members
row pack-iso archives genisoimage '$B/bench-ArchivePackTool iso $I/archives/src $KO/ours.iso' 'genisoimage -quiet -J -r -V BENCH -o peer.iso $I/archives/src' members
# Other tools' own defaults on the same folder, for information.
row pack-7z-zip archives 7z - 'cd $I/archives/src && 7z a -tzip $PO/7z.zip . >/dev/null' -
row pack-7z archives 7z - 'cd $I/archives/src && 7z a $PO/7z.7z . >/dev/null' -
row pack-xz-T0 archives xz - 'tar -cf - -C $I/archives/src . | xz -T0 >xz.txz' -
row folder-zip tree zip "$C \$I/tree/folder -r --preset arc-zip-all -o \$KO" 'cd $I/tree && zip -qr $PO/folder.zip folder' members
row folder-targz tree bsdtar "$C \$I/tree/folder -r --to tar.gz -o \$KO" 'bsdtar -czf folder.tar.gz -C $I/tree folder' members
row folder-7z tree 7z "$C \$I/tree/folder -r --to 7z -o \$KO" 'cd $I/tree && 7z a -bd -bso0 $PO/folder.7z folder' members
row zip-7z tree 7z "$C \$I/tree/folder.zip --to 7z -o \$KO" 'mkdir $R/t && bsdtar -xf $I/tree/folder.zip -C $R/t && cd $R/t && 7z a -bd -bso0 $PO/folder.7z .' members 'rm -rf $R/t'
row extract-zip tree bsdtar "$C \$I/tree/folder.zip --preset arc-extract -o \$KO" 'bsdtar -xf $I/tree/folder.zip' members
row extract-targz tree bsdtar "$C \$I/tree/folder.tar.gz --preset arc-extract -o \$KO" 'bsdtar -xf $I/tree/folder.tar.gz' members
row extract-7z tree 7z "$C \$I/tree/folder.7z --preset arc-extract -o \$KO" '7z x -bd -bso0 $I/tree/folder.7z' members
row zip-epub-tree package zip '$B/kest-zip-bench zip $I/package/book $KO/ours.zip' 'cd $I/package/book && zip -q -r -X -5 $PO/peer.zip .' members
row zip-jpegs package zip '$B/kest-zip-bench zip $I/package/photos $KO/ours.zip' 'cd $I/package/photos && zip -q -r -X -5 $PO/peer.zip .' members
row zlib-text package pigz '$B/kest-zip-bench zlib $I/package/text.txt $KO/ours.zz' 'pigz -p 1 -5 -z -c $I/package/text.txt >peer.zz' zlib
row zip-reader package unzip 'KEST_BENCH_PACKAGE=$I/package/package.zip $B/bench-ZipReaderBench' 'unzip -p $I/package/package.zip' -
# Quick actions through the recipe runner ($B/kest-recipe-run) and the --convert form.
Q='$B/kest-recipe-run run'
row qa-unpack-zip-20k qarchives bsdtar "$Q unpack \$KO \$I/qarchives/big.zip" 'bsdtar -xf $I/qarchives/big.zip' members
row qa-unpack-txz qarchives bsdtar "$Q unpack \$KO \$I/qarchives/small.tar.xz" 'bsdtar -xf $I/qarchives/small.tar.xz' members
row qa-unpack-tar-50k qarchives bsdtar "$Q unpack \$KO \$I/qarchives/tiny.tar" 'bsdtar -xf $I/qarchives/tiny.tar' members
row qa-pack-zip-1gb qarchives bsdtar "$Q pack-zip \$KO \$I/qarchives/pack/folder" 'bsdtar -c --format zip -f peer.zip -C $I/qarchives/pack ./folder' members
# A section one byte over the body text's cap: the action must refuse it, with a word, in little memory.
row qa-hwpx-text-cap qarchives - "! $Q hwpx-text \$KO \$I/qarchives/big.hwpx 2>said.txt && grep -q . said.txt" - -
row qa-json-format qdata jq "$Q json-format \$KO \$I/qdata/data.json" 'jq -S . $I/qdata/data.json >jq.json' data
row qa-csv-json qdata python3 "$Q csv-json \$KO \$I/qdata/table.csv" '$PY $I/qdata/csvjson.py $I/qdata/table.csv py.json' -
row qa-gcode-svg qdata - "$Q gcode-svg \$KO \$I/qdata/path.gcode" - -
# ImageMagick through its policy copy (see in_qphotos); img2pdf embeds the JPEG bytes without decoding them.
row qa-photos-pdf qphotos convert:unshare "$Q photos-pdf \$KO \$I/qphotos/upright/*.jpg" '$I/qphotos/magick $I/qphotos/upright/*.jpg out.pdf' pages
row qa-photos-pdf-turned qphotos convert:unshare "$Q photos-pdf \$KO \$I/qphotos/turned/*.jpg" '$I/qphotos/magick -auto-orient $I/qphotos/turned/*.jpg out.pdf' pages
row qa-photos-pdf-img2pdf qphotos img2pdf "$Q photos-pdf \$KO \$I/qphotos/upright/*.jpg" 'img2pdf $I/qphotos/upright/*.jpg -o out.pdf' pages
# The runner's own cost (2,000 runs of a worker that writes one byte) and 200 availability passes
# over the catalogue; each prints its µs a run into its output folder.
row qa-runner-overhead qphotos - '$B/kest-recipe-run overhead 2000 $I/qphotos/upright/p01.jpg >overhead.txt' - -
row qa-availability - - '$B/kest-recipe-run availability 200 >availability.txt' - -
row qa-pdf-render-200 qpages pdftocairo "\$K --convert pdf-render --pixels 1600 --output \$KO -- \$I/qpages/doc.pdf" 'pdftocairo -png -scale-to 1600 $I/qpages/doc.pdf p' files
# Memory flat per page: 200 pages against their first 50.
row growth-pdf-render qpages - "\$K --convert pdf-render --pixels 1600 --output \$KO -- \$I/qpages/doc.pdf" "\$K --convert pdf-render --pixels 1600 --output \$PO -- \$I/qpages/short.pdf" -
row qa-resize-40mp qresize vipsthumbnail "\$K --convert resize --pixels 1600 --output \$KO -- \$I/qresize/photo.jpg" 'vipsthumbnail $I/qresize/photo.jpg -s 1600 -o $PO/thumb.png' pixels
# Kestrand alone: start-up and catalogue (CPU)
row formats - - '$K formats' - -
row recipe-list - - '$K --list' - -
row version - - '$K --version' - -
# The fixed start of a conversion: a 1×1 picture, and a run that plans and then has nothing to do.
row tiny-png-jpeg start vips "$C \$I/start/one.png --to jpg -o \$KO" 'vips copy $I/start/one.png one.jpg' pixels
# The second is refused as already PNG once planned (status 1): all a conversion costs before its work.
row convert-floor start vips "$C \$I/start/one.png --to png -o \$KO || ((\$? == 1))" 'vips copy $I/start/one.png one.png' -

# ---- Targets ----
# target NAME 'LIMIT …' ['WHAT BOUNDS IT, as measured']
# A limit is METRIC<=N or METRIC>=N. Ratios Kestrand ÷ peer: wall, cpu, peak, out (output bytes);
# Kestrand's own figures: K-wall and K-cpu in s, K-peak in MiB; psnr in dB from the pixels check
# ("same pixels" counts as above any figure). --check marks a case MISS when any limit fails and
# prints the third field under it: the measured reason a target cannot be met, once one is known.
# One row per case, grouped by the work they measure; a row for an unknown case is an error.
declare -A targetOf=() boundOf=()
target() {
  [[ -z "${targetOf[$1]:-}" ]] || { echo "vs-peers: a second target for $1" >&2; exit 2; }
  targetOf[$1]="$2"; boundOf[$1]="${3:-}"
}
# The fixed start: start-up, catalogue and planning, and what a convert run maps before work.
target version 'K-wall<=0.010' 'the loader and the kernel, not Kestrand: 2.2 M instructions (3.5 M while ICU was linked), 1.9 M of them ld.so mapping and relocating libstdc++ and the executable (6,334 relative relocations, 17,159 with ICU), Kestrand'"'"'s own code 0.14 M; 8.1 ms CPU at load 16 with GNU time and a shell start in each run'
target formats 'K-wall<=0.010' 'every engine'"'"'s edges and the planner, 17.2 M instructions (18.9 M before the lazy engine tables and the late ICU): planner and edges 8.8 M (recipe tool engines 3.3 M, media table 1.8 M, image table 1.5 M), catalogue 3.4 M (recipe catalogue 1.4 M), reachable formats 1.3 M, loading 1.9 M; 11-12 ms of CPU at load 16'
target tiny-png-jpeg 'cpu<=1.0 peak<=1.5' 'the catalogue and planner (12.6 M instructions, 6.0 MiB) before the image module opens; the run is 132.7 M instructions (162.7 M while the module linked libheif and its codecs), most of it opening the image module: ld.so binding vips and its 100 libraries, 76 M'
target convert-floor 'K-peak<=10' '11.3 MiB (14.8 while ICU was mapped at start): 6.1 MiB at start (the executable and libstdc++; ICU comes with the first text rule that needs it, never for plainly named files) and about 5 MiB for the catalogue and the planner'
target pdf214-rotate 'cpu<=1.2 peak<=1.5' '66.8 M instructions against qpdf'"'"'s 64.6 M (72.9 M before: every engine made its edge table for a PDF to PDF request, the library defaults and the format registry were built whole; 80.3 M before that: qpdf'"'"'s stdio input made 13,075 lseeks, now 415 preads): the PDF read, page survey and write 65 M, opening the PDF module and libqpdf 8.8 M (qpdf pays the same), the engines'"'"' edges 2.9 M (5.8 M before: the engines that cannot read a PDF are passed over without their tables, FFmpeg telling it from its rules and never running ffmpeg; those that read PDFs still make theirs whole: the image engines 0.53 M, two recipe tools 0.53 M, the office suite 0.30 M, archives 0.22 M, e-books 0.09 M, and the small document engines that cannot say it cheaply yet 0.3 M), the catalogue 1.5 M; the library defaults (one preset made by its id, 0.07 M) and the format registry (constant tables) no longer count; a one-page rotate 17.7 M instructions against qpdf'"'"'s 12.9 M (23.8 M before), about 15-17 ms CPU against 10-11 in pinned runs; CPU 1.28-1.30x quiet (1.31x for the build before in the same minutes); peak 17.1 MiB against 9.9 (18.0 before): the conversion floor (a one-page rotate peaks at 15.9-16.2 MiB: the executable'"'"'s touched pages, libqpdf 2.0, libstdc++ 1.6, libc 1.5, GnuTLS 1.2, heap 1.1)'
target icon-svg-png 'cpu<=1.3 peak<=1.5' '20.9 M instructions against rsvg-convert'"'"'s 17.8 M (27.0 M while the vector module linked pango: 42 libraries, now 25, pango and GLib come with the first text): the catalogue 7.4 M and planner 5.2 M, loading 3.1 M, cairo 1.8 M'
target tiny-png-webp 'peak<=1.5' 'the conversion floor, 10.5 MiB (11.2 before the library defaults and the format registry were made on demand; 12.3 while the planner indexed every edge at once), against a 4.8 MiB peer'
# PDF pages, pictures bound into pages, compression.
target pdf214-split 'cpu<=1.3' 'CPU 1.04-1.18x at load 6-14 (the build before 1.71-2.07x in the same minutes); pinned, 15 interleaved runs: 1.08x at load 13, 1.11x at load 7-14 and 1.36x at load 16 (the build before 1.58x, 1.62x and 1.71x). User time is below the peer'"'"'s (79-105 ms against 84-120): which fonts and pictures each page names is read off its content bytes, qpdf parsing only pages that walk cannot read exactly, instead of qpdf'"'"'s parse of every operand (482 M instructions, 38 M now), so the run is 576 M instructions against qpdf'"'"'s 792 M (1,022 M before), although writing the parts'"'"' objects into compressed streams, which the split-bytes case asks for, still takes 289 M against the peer'"'"'s plain 97 M (the deflate level takes nothing off: the same split through libqpdf alone runs 982 M at the default level and 976 M at level 2, and levels 1-5 add bytes). What is left is system time, 47-50 ms against 16-23: each part made durable before it is placed, which the peer does not (214 fsyncs from 15 threads at once; without them 31 ms: this machine'"'"'s ext4 has no journal, so each fsync writes its file'"'"'s inode block itself), and the larger program'"'"'s page faults (2,055 against 1,044); a syncfs of the file system in place of the fsyncs took 11 ms off, only by leaving the writeback to the kernel'"'"'s flusher and waiting on every other program'"'"'s unwritten data there, and is not built; placing the parts looks at their folder once (2,013 stats, then 1,373); each part is written straight under its result'"'"'s name in the job'"'"'s folders (428 renames, then 214), so one rename a part is left, the placing'
target pdf30-split-bytes 'out<=1.05' 'the document information each part keeps from its source, which qpdf --split-pages drops: 142 bytes a part of 752 as plain objects (1.19), 82 once packed with the part'"'"'s other objects into a compressed stream (834 bytes a part, 1.11; neither the compression level nor the order of the objects takes a byte off: levels 1-3 give 842 bytes a part, 4-9 835); it holds the source'"'"'s two entries and nothing else, and without it the parts weigh what qpdf'"'"'s do (22,598 against 22,568 bytes)'
target pdf-merge-20 'cpu<=1.2' 'CPU 1.16x at load 20 (1.58x quiet before): reading the 20 files took qpdf'"'"'s stdio input 156,642 lseeks and 15,567 reads, now 1,200 preads: system time 78-100 ms against the peer'"'"'s 81-85 (122-135 before), and 1,036 M instructions against qpdf'"'"'s 1,021 M (1,098 M before); what is left is glibc'"'"'s: freeing the documents leaves millions of fast-bin chunks that the next allocation of a KiB or more gathers in one walk (12 % of the samples; GLIBC_TUNABLES=glibc.malloc.mxfast=0 gives 0.97x), and the job thread'"'"'s heap grows a page per mprotect (10,647 calls; with arena_max=1 too, 0.91x)'
target pdf214-text 'cpu<=1.15' 'CPU 1.11x at load 20 (1.17x before: the page-tree survey read the file through qpdf'"'"'s stdio input, 10,563 lseeks, now none); 1,723 M instructions against pdftotext'"'"'s 1,578 M (1.09; 1,731 M before): poppler'"'"'s page text 1,570 M, the work of the whole peer; ours the page text'"'"'s UTF-8 (66 M, 42 M of it the allocator gathering the page'"'"'s freed objects), opening poppler'"'"'s C++ front and the document (48 M) and the fixed start'
target pdf-compress 'cpu<=1.15'
target pdf50-png 'peak<=2' "the image module's floor (a 16×16 PNG → JPEG peaks at 40.5 MiB, 32 MiB of it the 110 libraries vips brings; 42.9 MiB and 116 while libheif was linked) and a glibc arena a vips worker (MALLOC_ARENA_MAX=1: 92 → 70 MiB); pages are drawn, written and let go one by one"
target tiff50-pdf 'cpu<=1.2' "the deflate is the peer's (libdeflate 22.6 k against 22.3 k perf samples); the LZW strips read row by row through the image library take 1.6x the peer's strip reads (libtiff 8.2 k against 5.2 k samples), and each page is copied out of the image library's fresh memory image (libc 1.6 k against 0.2 k, kernel 5.3 k against 3.1 k); the page and deflate buffers are kept from page to page (kernel 1.9 → 1.3 s)"
target tiff-bind-100 'cpu<=1.2 peak<=2' "15.3 MiB against tiffcp's 16.5, 0.93x, CPU 0.98x (median of 5, load 28-35): scans that libtiff reads alone (8- and 16-bit grey and RGB, alpha, bilevel; strips or tiles; no colour profile or turn) are bound by kestrand-tiff.so, which maps no vips, a line of each scan at a time into 64 KiB strips; before, through the image module, 45.1 MiB (2.73x), its floor of mapped libraries (vips and the ~110 it brings, exiv2, ICU, libqpdf, libcurl and GnuTLS under vips's FITS reader) and vips's 5.2 MiB line cache; the scans are read, not mapped (libtiff's m flag): mapped, the binding peaked at 49.9 MiB"
target pdf100-cbz 'cpu<=1.2 peak<=2' "the image module's floor (a 16×16 PNG → JPEG peaks at 40.5 MiB, 32 MiB of it the 110 libraries vips brings; 42.9 MiB and 116 while libheif was linked) and a glibc arena a vips worker (MALLOC_ARENA_MAX=1: 91 → 71 MiB); each page is packed as it is drawn"
# Drawings, sheets, documents and mail.
target graph-svg-png 'psnr>=35 out<=1.05'
target csv-xlsx 'peak<=1.5 out<=1.02'
target xlsx-csv 'peak<=1.5'
target md20-docx 'cpu<=1.25' 'the two pandoc runs a file that keep the unsandboxed writer away from references out of the folder (a sandboxed reader writes the document tree, the tree is checked, then the writer runs): by hand the two runs alone take 1.65x one direct run (4.5 against 2.7 s CPU for the 20 files, load 6-14); Kestrand is level with the two runs'
target eml-zip 'cpu<=1.2 K-peak<=10.7' 'the conversion floor (13.4 MiB, see convert-floor) is above the target; on it one attachment at a time, read encoded (5 MiB) and decoded (3.75 MiB) before it is added, and the glibc arena of the job thread keeping those pages (heap peak 14.1 MiB under massif); the message itself is no longer held'
target eml-html-1.8mb 'K-cpu<=0.2'
# Media and archives.
target mp4-mp3 'cpu<=1.1' 'the one ffprobe run per input: 0.11 s CPU of 0.39 (ffmpeg 0.24, Kestrand itself 0.04)'
target zip-7z 'cpu<=1.0 wall<=1.0' 'libarchive writes 7z through one liblzma stream (one thread: the wall); liblzma'"'"'s encoder takes 1.3x the CPU of 7-Zip'"'"'s own on one thread on this tree (xz -5 49.9 s, 7z -mmt1 37.9 s, Kestrand 51.8 s)'

# Quick actions: at most 1.2 the time and 1.5 the memory of the usual tool.
target qa-json-format 'wall<=1.2 peak<=1.5'
target qa-csv-json 'wall<=1.2 peak<=1.5'
target qa-pdf-render-200 'wall<=1.2 peak<=1.5' "the road's floor: one page alone peaks at 55 MiB (the image module's 40.5 MiB floor, poppler and cairo) against pdftocairo's 21.5 MiB, and the glibc arenas of the page threads (MALLOC_ARENA_MAX=1: 106 → 65 MiB); pages are drawn, written and let go one by one, 3.3x faster than the peer"

# ---- Checks: does the peer's output say the same? ----
# Each prints a short verdict for the folders $1 (Kestrand) and $2 (peer).
outputs() { find "$1" -type f ! -name '*.v' | LC_ALL=C sort; }
firstOf() { outputs "$1" | grep -iE "\\.($2)\$" | head -n 1; }
check_files() { echo "files $(outputs "$1" | wc -l)/$(outputs "$2" | wc -l)"; }
check_pages() {
  local a b
  a=$(pagesIn "$1"); b=$(pagesIn "$2")
  [[ "$a" == "$b" ]] && echo "same pages ($a)" || echo "pages $a/$b DIFFER"
}
pagesIn() {
  local total=0 n f
  while IFS= read -r f; do
    case "${f,,}" in
      *.pdf) n=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }') ;;
      *.tif | *.tiff) n=$(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory') ;;
      *) n=0 ;;
    esac
    total=$((total + ${n:-0}))
  done < <(outputs "$1")
  echo "$total"
}
check_pixels() {
  local a b
  a=$(firstOf "$1" 'png|jpe?g|webp|gif|tiff?|heic|avif') b=$(firstOf "$2" 'png|jpe?g|webp|gif|tiff?|heic|avif')
  [[ -n "$a" && -n "$b" ]] || { echo "no picture to compare"; return; }
  local sa sb
  sa=$(vipsheader -f width "$a")x$(vipsheader -f height "$a"); sb=$(vipsheader -f width "$b")x$(vipsheader -f height "$b")
  local psnr note=""
  if [[ "$sa" != "$sb" ]]; then
    # A page rounded a pixel apart: compare what both hold.
    local w h
    w=$(( $(vipsheader -f width "$a") < $(vipsheader -f width "$b") ? $(vipsheader -f width "$a") : $(vipsheader -f width "$b") ))
    h=$(( $(vipsheader -f height "$a") < $(vipsheader -f height "$b") ? $(vipsheader -f height "$a") : $(vipsheader -f height "$b") ))
    convert "$a" -crop "${w}x${h}+0+0" +repage "$R/a.png" && convert "$b" -crop "${w}x${h}+0+0" +repage "$R/b.png"
    a="$R/a.png" b="$R/b.png" note="size $sa/$sb, over ${w}x$h: "
  fi
  psnr=$(compare -metric PSNR "$a" "$b" null: 2>&1 | awk '{ print $1 }')
  [[ "$psnr" == inf ]] && psnr="same pixels" || psnr="PSNR $psnr dB"
  echo "$note$psnr, $(check_files "$1" "$2")"
}
check_webpframes() {
  local a b
  a=$(firstOf "$1" webp); b=$(firstOf "$2" webp)
  frames() { webpmux -info "$1" 2>/dev/null | awk -F': *' '/Number of frames/ { print $2; f = 1 } END { if (!f) print 1 }'; }
  echo "frames $(frames "$a")/$(frames "$b") (source 24)"
}
check_frames() {
  local a b
  a=$(firstOf "$1" 'mp4|mov|webm|mkv|gif|mp3|m4a|ogg|opus|wav')
  b=$(firstOf "$2" 'mp4|mov|webm|mkv|gif|mp3|m4a|ogg|opus|wav')
  [[ -n "$a" && -n "$b" ]] || { echo "no clip to compare"; return; }
  probe() {
    local d n
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")
    n=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1")
    printf '%s frames %.2f s' "${n:-no}" "${d:-0}"
  }
  echo "$(probe "$a") / $(probe "$b")"
}
check_text() {
  "$PY" - "$1" "$2" <<'PY'
import collections, os, re, subprocess, sys
def words(root):
    out = collections.Counter()
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            ext = name.rsplit(".", 1)[-1].lower()
            if ext == "pdf":
                text = subprocess.run(["pdftotext", path, "-"], capture_output=True).stdout.decode("utf-8", "replace")
            elif ext in ("txt", "md", "csv", "tsv", "html", "htm"):
                text = open(path, encoding="utf-8", errors="replace").read()
                if ext in ("html", "htm"):
                    text = re.sub(r"<[^>]*>", " ", text)
            else:
                continue
            out.update(re.findall(r"\w+", text))
    return out
a, b = words(sys.argv[1]), words(sys.argv[2])
total = max(sum(a.values()), sum(b.values()))
common = sum((a & b).values())
print("same words" if a == b else f"words {100 * common / total if total else 0:.1f}% alike ({sum(a.values())}/{sum(b.values())})")
PY
}
check_data() {
  "$PY" - "$1" "$2" <<'PY'
import json, os, sys
def load(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.endswith(".json"):
                return json.load(open(path))
            if name.endswith((".yaml", ".yml")):
                import yaml
                return yaml.load(open(path), Loader=yaml.CSafeLoader)
a, b = load(sys.argv[1]), load(sys.argv[2])
def norm(v):  # numbers as floats: 1 and 1.0 say the same
    if isinstance(v, dict): return {k: norm(x) for k, x in v.items()}
    if isinstance(v, list): return [norm(x) for x in v]
    if isinstance(v, (int, float)) and not isinstance(v, bool): return float(v)
    return v
print("same data" if norm(a) == norm(b) else "data DIFFER")
PY
}
check_rows() {
  local a b
  a=$(outputs "$1" | grep -iE '\.(csv|tsv)$' | xargs -r cat | wc -l); b=$(outputs "$2" | grep -iE '\.(csv|tsv)$' | xargs -r cat | wc -l)
  [[ "$a" == "$b" ]] && echo "same rows ($a)" || echo "rows $a/$b DIFFER"
}
check_bytes() {
  local a b
  a=$(outputs "$1" | head -n 1); b=$(outputs "$2" | head -n 1)
  cmp -s "$a" "$b" && echo "same bytes" || echo "bytes DIFFER"
}
check_zlib() {
  "$PY" -c 'import sys, zlib; r = [zlib.decompress(open(p, "rb").read()) for p in sys.argv[1:]]; print("same stream content" if r[0] == r[1] else "content DIFFERS")' \
    "$(outputs "$1" | head -n 1)" "$(outputs "$2" | head -n 1)"
}
check_artist() {
  echo "Artist $(exiftool -s3 -Artist "$(outputs "$1" | head -n 1)")/$(exiftool -s3 -Artist "$(outputs "$2" | head -n 1)")"
}
# Members: an archive's file list, or an unpacked folder's files with their
# checksums; a folder that holds one folder alone is looked into.
members() {
  local root="$1" only archive
  while only=$(find "$root" -mindepth 1 -maxdepth 1); [[ $(printf '%s\n' "$only" | wc -l) == 1 && -d "$only" ]]; do root="$only"; done
  archive=$(find "$root" -maxdepth 1 -type f \( -iname '*.zip' -o -iname '*.7z' -o -iname '*.tar*' -o -iname '*.t?z' \
    -o -iname '*.iso' -o -iname '*.cbz' \) | head -n 1)
  if [[ -n "$archive" ]]; then
    bsdtar -tvf "$archive" 2>/dev/null |
      awk '$1 !~ /^d/ { size = $5; $1 = $2 = $3 = $4 = $5 = $6 = $7 = $8 = ""; sub(/^ +/, ""); sub(/^\.\//, ""); print $0 "\t" size }' |
      "$PY" -c '
import sys
rows = [line.rstrip("\n").split("\t") for line in sys.stdin if line.strip()]
# One folder over everything says nothing: strip it, as the unpacked side is looked into.
while rows and all("/" in r[0] for r in rows) and len({r[0].split("/")[0] for r in rows}) == 1:
    rows = [[r[0].split("/", 1)[1]] + r[1:] for r in rows]
print("\n".join(sorted("\t".join(r) for r in rows)))'
  else
    (cd "$root" && find . -type f -exec md5sum {} + | awk '{ h = $1; $1 = ""; sub(/^ \.\//, ""); print $0 "\t" h }' | LC_ALL=C sort)
  fi
}
check_members() {
  local a b
  a=$(members "$1"); b=$(members "$2")
  local na nb
  na=$(printf '%s' "$a" | grep -c .); nb=$(printf '%s' "$b" | grep -c .)
  if [[ "$a" == "$b" ]]; then echo "same members ($na)"
  elif [[ "$(cut -f1 <<<"$a" | sed 's#.*/##' | LC_ALL=C sort)" == "$(cut -f1 <<<"$b" | sed 's#.*/##' | LC_ALL=C sort)" ]]; then
    echo "same names ($na), other paths or content"
  elif ((na == nb)); then echo "members $na/$nb, other names"
  else echo "members $na/$nb DIFFER"; fi
}

# ---- Targets judged ----
for n in "${!targetOf[@]}"; do
  [[ " ${names[*]} " == *" $n "* ]] || { echo "vs-peers: a target for $n, which is no case" >&2; exit 2; }
done
# The figure a metric names, from a case's medians; "-" when the case has none.
figure() {  # metric
  case "$1" in
    wall) ratio "$kw" "$pw" ;;
    cpu) ratio "$kc" "$pc" ;;
    peak) ratio "$km" "$pm" ;;
    out) ratio "$ks" "$ps" ;;
    K-wall) echo "$kw" ;;
    K-cpu) echo "$kc" ;;
    K-peak) echo "$km" ;;
    psnr)
      if [[ "$verdict" == "same pixels"* ]]; then echo inf
      elif [[ "$verdict" =~ PSNR\ ([0-9.]+) ]]; then echo "${BASH_REMATCH[1]}"
      else echo -; fi ;;
    *) echo "?" ;;
  esac
}
# "ok", or "MISS" and each limit that failed with its figure.
judge() {  # limits
  local limit have missed=""
  for limit in $1; do
    [[ "$limit" =~ ^([A-Za-z-]+)(<=|>=)([0-9.]+)$ ]] || { missed+=" $limit?"; continue; }
    have=$(figure "${BASH_REMATCH[1]}")
    if [[ "$have" == - || "$have" == "?" ]] ||
      ! awk -v h="$have" -v w="${BASH_REMATCH[3]}" -v op="${BASH_REMATCH[2]}" \
        'BEGIN { if (h == "inf") h = 1e9; exit !(op == "<=" ? h + 0 <= w + 0 : h + 0 >= w + 0) }'; then
      missed+=" ${BASH_REMATCH[1]} $have"
    fi
  done
  # Faster but wrong is no pass: a failed run or outputs that disagree miss whatever the figures.
  [[ "$verdict" == *failed* || "$verdict" == *DIFFER* ]] && missed+=" check '$verdict'"
  [[ -z "$missed" ]] && echo ok || echo "MISS$missed"
}

# ---- Running ----
if [[ "${1:-}" == "--list" ]]; then
  printf '%-24s %-11s %-15s %-11s %s\n' case inputs peer-needs check target
  for i in "${!names[@]}"; do
    printf '%-24s %-11s %-15s %-11s %s\n' "${names[$i]}" "${inputs[$i]}" "${needs[$i]}" "${checks[$i]}" "${targetOf[${names[$i]}]:--}"
  done
  exit 0
fi
checking=0
if [[ "${1:-}" == "--check" ]]; then checking=1; shift; fi
[[ -x /usr/bin/time ]] || { echo "needs GNU time at /usr/bin/time (Debian package time)" >&2; exit 1; }
[[ -x "$K" ]] || { echo "no Kestrand in $B" >&2; exit 1; }
selected=()
for i in "${!names[@]}"; do
  if (($# == 0)); then
    ((checking)) && [[ -z "${targetOf[${names[$i]}]:-}" ]] && continue
    selected+=("$i")
    continue
  fi
  for pattern in "$@"; do
    # shellcheck disable=SC2053
    [[ "${names[$i]}" == $pattern ]] && { selected+=("$i"); break; }
  done
done
((${#selected[@]})) || { echo "no case matches: $* (see --list)" >&2; exit 2; }

mkdir -p "$I" "$W/home"
export HOME="$W/home" XDG_DATA_HOME="$W/home/data" XDG_CONFIG_HOME="$W/home/config" XDG_CACHE_HOME="$W/home/cache"
export LANGUAGE=en LC_ALL=C.UTF-8
mkdir -p "$XDG_DATA_HOME/Kestrand" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# The command line has no size, tag, scale or cut option; library presets have.
cat >"$XDG_DATA_HOME/Kestrand/library.json" <<'JSON'
{"schemaVersion": 1, "presets": [
 {"id": "bench-1600", "name": "1600", "target": "jpg",
  "options": {"image": {"resize": "longEdge", "longEdge": 1600, "unit": "px", "rotate": 0, "quality": 80,
   "flipH": false, "flipV": false, "grayscale": false, "trimTransparent": false,
   "removeBackground": false, "stripMetadata": false, "keepColorProfile": true,
   "pngMaxCompression": false, "losslessWebP": false}}},
 {"id": "bench-artist", "name": "artist", "mode": "metadata",
  "options": {"metadata": {"removeAll": false, "removeLocation": false, "edits": [{"tag": "Artist", "value": "x"}]}}},
 {"id": "bench-upscale-4", "name": "x4", "target": "png", "mode": "upscale", "options": {"upscale": {"scale": 4}}},
 {"id": "bench-trim", "name": "10 s at 5:00", "target": "mp4",
  "options": {"media": {"hardware": true, "removeAudio": false, "copyAudio": false, "stripMetadata": false, "crop": "none",
   "target": "none", "closeGaps": true, "loopMusic": false, "removeSilence": false, "askRingtone": false,
   "parts": [{"start": 300, "end": 310, "speed": 1, "volume": 1}]}}}]}
JSON

# This call's own scratch: several calls may share the inputs.
R="$W/run.$$"
export R
mkdir -p "$R"
trap 'rm -rf "$R"' EXIT
declare -A made=()
makeInputs() {  # set: prints why it cannot, or nothing
  local set="$1" why
  # A set whose sizes follow SCALE is made again at another SCALE.
  local scale=1
  [[ " archives data sheets grid records mail fonts media package qarchives qdata " == *" $set "* ]] && scale="${SCALE:-1}"
  [[ "$set" == - || "$(cat "$I/.$set.done" 2>/dev/null)" == "$scale" ]] && return 0
  [[ -n "${made[$set]:-}" ]] && { echo "${made[$set]}"; return 1; }
  echo "making the $set inputs in $I/$set …" >&2
  rm -rf "${I:?}/$set"
  if why=$( (set -e; "in_$set") 2>"$W/make-$set.log" | tail -n 1) && [[ "$why" != needs* ]]; then
    echo "$scale" >"$I/.$set.done"
    return 0
  fi
  made[$set]="${why:-input maker failed, see $W/make-$set.log}"
  echo "${made[$set]}"
  return 1
}
peerReady() {
  local n
  [[ "$1" == - ]] && return 0
  for n in ${1//:/ }; do
    case "$n" in
      py.*) needPython "${n#py.}" || return 1 ;;
      *) need "$n" || return 1 ;;
    esac
  done
}

# One timed run: appends "wall-s cpu-s peak-KiB exit" to $3. Times are the
# kernel's own accounting of the reaped command (its waited-for processes
# included) to the microsecond: a start-up of 10 ms is one tick of GNU time's
# CPU figure. The peak, the largest of those processes, still comes from GNU
# time, started in between: a process keeps the peak of what it was forked
# from, and the timer's 10 MiB would hide a smaller one.
timed() {  # command folder file
  local rc
  (cd "$2" && exec "$PY" -c '
import os, sys, time
start = time.monotonic()
pid = os.posix_spawn("/usr/bin/time", ["time", "-f", "%M", "-o", sys.argv[3], "bash", "-c", sys.argv[1]], os.environ)
_, status, use = os.wait4(pid, 0)
wall = time.monotonic() - start
peak = open(sys.argv[3]).read().split()[-1]
with open(sys.argv[2], "a") as out:
    out.write("%.4f %.4f %s %d\n" % (wall, use.ru_utime + use.ru_stime, peak, os.waitstatus_to_exitcode(status)))
sys.exit(os.waitstatus_to_exitcode(status) != 0)' "$1" "$3" "$R/peak" >/dev/null 2>"$R/stderr")
  rc=$?
  ((rc == 0)) || grep -v '^Command exited with non-zero status' "$R/stderr" | tail -n 1 >"$3.why"
}
median() {  # column file
  [[ -s "$2" ]] || { echo -; return; }
  cut -d' ' -f"$1" "$2" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b <= 0) print "-"; else printf "%.2f", a / b }'; }
bytesIn() { find "$1" -type f ! -name '*.v' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
human() { awk -v s="$1" 'BEGIN { if (s == "-") print "-"; else if (s >= 1048576) printf "%.1fM", s / 1048576; else if (s >= 10240) printf "%.0fK", s / 1024; else printf "%dB", s }'; }

printf 'vs-peers: %d runs a side, %s cores, load %s, %s\n' "$runs" "$NPROC" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(date -u '+%F %H:%M UTC')"
printf '%-22s %8s %8s %5s | %7s %7s %5s | %7s %7s %5s | %7s %7s %5s | %s\n' case K-wall P-wall × K-cpu P-cpu × K-MiB P-MiB × K-out P-out × check
within=() missing=()
for i in "${selected[@]}"; do
  name="${names[$i]}" ourCmd="${ours[$i]}" peerCmd="${peers[$i]}"
  if ! why=$(makeInputs "${inputs[$i]}"); then printf '%-22s skipped: %s\n' "$name" "$why"; missing+=("$name"); continue; fi
  if [[ "$peerCmd" != - ]] && ! why=$(peerReady "${needs[$i]}"); then
    printf '%-22s skipped: peer %s\n' "$name" "$why"; missing+=("$name"); continue
  fi
  KO="$R/k" PO="$R/p"
  export KO PO
  rm -f "$R/k.runs" "$R/p.runs" "$R/k.runs.why" "$R/p.runs.why"
  for ((r = 0; r < runs; r++)); do
    if [[ "$ourCmd" != - ]]; then rm -rf "$KO"; mkdir -p "$KO"; timed "$ourCmd" "$KO" "$R/k.runs"; fi
    if [[ "$peerCmd" != - ]]; then
      rm -rf "$PO"; mkdir -p "$PO"
      [[ -n "${setups[$i]}" ]] && (cd "$PO" && bash -c "${setups[$i]}")
      timed "$peerCmd" "$PO" "$R/p.runs"
    fi
  done
  kw=$(median 1 "$R/k.runs"); pw=$(median 1 "$R/p.runs"); kc=$(median 2 "$R/k.runs"); pc=$(median 2 "$R/p.runs")
  km=$(median 3 "$R/k.runs"); pm=$(median 3 "$R/p.runs")
  [[ "$km" != - ]] && km=$(awk -v k="$km" 'BEGIN { printf "%.1f", k / 1024 }')
  [[ "$pm" != - ]] && pm=$(awk -v k="$pm" 'BEGIN { printf "%.1f", k / 1024 }')
  ks=-; ps=-
  [[ "$ourCmd" != - ]] && ks=$(bytesIn "$KO")
  [[ "$peerCmd" != - ]] && ps=$(bytesIn "$PO")
  if [[ -e "$R/k.runs.why" ]]; then verdict="Kestrand failed: $(cat "$R/k.runs.why")"
  elif [[ -e "$R/p.runs.why" ]]; then verdict="peer failed: $(cat "$R/p.runs.why")"
  elif [[ "${checks[$i]}" == - || "$ourCmd" == - || "$peerCmd" == - ]]; then verdict=-
  else verdict=$("check_${checks[$i]}" "$KO" "$PO" 2>&1 | tail -n 1)
  fi
  printf '%-22s %8s %8s %5s | %7s %7s %5s | %7s %7s %5s | %7s %7s %5s | %s\n' "$name" "$kw" "$pw" "$(ratio "$kw" "$pw")" \
    "$kc" "$pc" "$(ratio "$kc" "$pc")" "$km" "$pm" "$(ratio "$km" "$pm")" "$(human "$ks")" "$(human "$ps")" \
    "$(ratio "$ks" "$ps")" "$verdict"
  if ((checking)) && [[ -n "${targetOf[$name]:-}" ]]; then
    judged=$(judge "${targetOf[$name]}")
    printf '%-22s target %s: %s\n' "" "${targetOf[$name]}" "$judged"
    if [[ "$judged" == ok ]]; then within+=("$name")
    else
      missing+=("$name")
      [[ -n "${boundOf[$name]}" ]] && printf '%-22s bound: %s\n' "" "${boundOf[$name]}"
    fi
  fi
done
rm -rf "$R"
if ((checking)); then
  printf 'within target: %d%s\n' "${#within[@]}" "$( ((${#within[@]})) && printf ' (%s)' "${within[*]}")"
  printf 'missed: %d%s\n' "${#missing[@]}" "$( ((${#missing[@]})) && printf ' (%s)' "${missing[*]}")"
fi
printf 'medians of %d runs; wall and CPU in s, peak in MiB (largest process); × is Kestrand ÷ peer; load at the end %s\n' \
  "$runs" "$(cut -d' ' -f1-3 /proc/loadavg)"
