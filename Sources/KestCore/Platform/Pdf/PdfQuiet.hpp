#pragma once
// qpdf documents that keep their warnings to themselves: every repair and
// oddity of a file is the caller's to report, once. Also the readings of
// qpdf objects that the layer's files share.
#define POINTERHOLDER_TRANSITION 4

#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <filesystem>
#include <memory>

namespace KestCore::PdfQuiet {

std::unique_ptr<QPDF> document();
std::shared_ptr<QPDFLogger> logger();
// A file read into a quiet document. Throws PdfLocked for a file that needs a
// password, PdfUnreadable for one that cannot be read or whose page tree is damaged.
std::unique_ptr<QPDF> read(const std::filesystem::path& file);
// Degrees as the quarter turn a page shows: 0, 90, 180 or 270.
int quarterTurn(long long degrees);
// The page's own or inherited /Rotate, so.
int turnOf(QPDFPageObjectHelper page);
// A new information dictionary of exactly these text entries.
QPDFObjectHandle infoDictionary(QPDF& q, const PdfInfo& info);

} // namespace KestCore::PdfQuiet
