#!/bin/bash
# Installs one outside program that Kestrand's engines run, from the
# distribution's signed package repositories only. Nothing is downloaded
# from anywhere else and nothing downloaded is run.
# Usage: install-engine.sh <engine>; exits 0 only when the program is then
# where Kestrand looks for it.
set -euo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export DEBIAN_FRONTEND=noninteractive

if [[ $# -ne 1 ]]; then
  echo "usage: install-engine.sh <engine>" >&2
  exit 2
fi

case "$1" in
  ffmpeg)        packages=(ffmpeg);                 program=ffmpeg ;;
  pandoc)        packages=(pandoc);                 program=pandoc ;;
  soffice)       packages=(libreoffice-writer libreoffice-calc libreoffice-impress); program=soffice ;;
  ebook-convert) packages=(calibre);                program=ebook-convert ;;
  exiftool)      packages=(libimage-exiftool-perl); program=exiftool ;;
  tesseract)     packages=(tesseract-ocr tesseract-ocr-kor tesseract-ocr-jpn); program=tesseract ;;
  gdal)          packages=(gdal-bin);               program=ogr2ogr ;;
  ghostscript)   packages=(ghostscript);            program=gs ;;
  assimp)        packages=(assimp-utils);           program=assimp ;;
  webp)          packages=(webp);                   program=cwebp ;;
  qpdf)          packages=(qpdf);                   program=qpdf ;;
  woff2)         packages=(woff2);                  program=woff2_compress ;;
  librsvg2-bin)  packages=(librsvg2-bin);           program=rsvg-convert ;;
  *)
    echo "install-engine.sh: no installer for \"$1\"" >&2
    exit 2
    ;;
esac

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif [[ -t 0 ]] && [[ -x /usr/bin/sudo ]]; then
  as_root=(/usr/bin/sudo)
elif [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && [[ -x /usr/bin/pkexec ]]; then
  as_root=(/usr/bin/pkexec)
else
  echo "install-engine.sh: installing needs administrator rights; run: sudo apt install ${packages[*]}" >&2
  exit 1
fi

echo "Installing ${packages[*]} ..." >&2
# One elevated call, so the password is asked once; pkexec clears the
# environment, so the quiet front end is set inside it.
"${as_root[@]}" /bin/sh -c 'export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
  apt-get install -y --no-install-recommends "$@"' install-engine "${packages[@]}"

for folder in /usr/local/bin /usr/bin /bin /usr/lib/libreoffice/program; do
  if [[ -f "$folder/$program" && -x "$folder/$program" ]]; then
    echo "Installed: $folder/$program" >&2
    exit 0
  fi
done
echo "install-engine.sh: $program was not found after installing" >&2
exit 1
