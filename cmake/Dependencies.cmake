# Every library comes from a Debian package that scripts/setup installs.
# Adding one: one kest_pkg line here (and its package in scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
# Standalone asio (libasio-dev) is headers only; the phone server includes it.
find_path(KEST_ASIO_INCLUDE asio.hpp REQUIRED)

function(kest_pkg name)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${ARGN})
endfunction()

kest_pkg(ICU icu-uc icu-i18n)
kest_pkg(VIPS vips-cpp)
kest_pkg(RAW libraw)
kest_pkg(LCMS lcms2)
kest_pkg(ZLIB zlib)
# The deflate the project writes itself (packages, PDF streams); zlib reads.
kest_pkg(DEFLATE libdeflate)
kest_pkg(XML2 libxml-2.0)
kest_pkg(BROTLI libbrotlienc libbrotlidec)
kest_pkg(GLIB glib-2.0)
# Headers only: the Trash opens GIO at its first use.
kest_pkg(GIO gio-2.0)
# vips modules are loaded one at a time, when a file needs one.
kest_pkg(GMODULE gmodule-2.0)
kest_pkg(ARCHIVE libarchive)
kest_pkg(TIFF libtiff-4)
kest_pkg(CAIRO cairo)
kest_pkg(PANGOCAIRO pangocairo)
# Headers only: the media probe opens libavformat at its first use.
kest_pkg(AVFORMAT libavformat libavutil)
# Only the kestrand-webp program links the WebP encoder, and the small
# decoders it reads its inputs with; the vector module writes its PNGs with libpng.
kest_pkg(WEBP libwebp)
kest_pkg(WEBPDEMUX libwebpdemux)
kest_pkg(JPEG libjpeg)
kest_pkg(PNG libpng)
# Headers only: the signed-file engine opens libcrypto at its first use.
kest_pkg(CRYPTO libcrypto)
# The application reads the font configuration on a thread of its own at start (Qt draws through it).
kest_pkg(FONTCONFIG fontconfig)
# The phone connect window's QR code.
kest_pkg(QRENCODE libqrencode)
# The PDF layer: qpdf is linked into the PDF module; poppler-glib's headers
# only, as the PDF layer opens the library at its first use.
kest_pkg(QPDF libqpdf)
# HEIC writing asks libheif itself whether it has an HEVC encoder.
kest_pkg(HEIF libheif)
# Metadata rewrites without re-encoding, linked into the image module.
kest_pkg(EXIV2 exiv2)
kest_pkg(POPPLER poppler-glib)
# poppler's C++ front maps poppler alone: the text module links it.
kest_pkg(POPPLERCPP poppler-cpp)
# The clip editor's preview plays through libmpv; only its Qt folder links it.
kest_pkg(MPV mpv)
# Headers only: the HTTP clients open libcurl at their first transfer.
kest_pkg(CURL libcurl)
