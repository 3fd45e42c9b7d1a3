#pragma once
// qpdf documents that keep their warnings to themselves: every repair and
// oddity of a file is the caller's to report, once.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDF.hh>

#include <filesystem>
#include <memory>

namespace KestCore::PdfQuiet {

std::unique_ptr<QPDF> document();
std::shared_ptr<QPDFLogger> logger();
// A file read into a quiet document. Throws PdfLocked for a file that needs a
// password, PdfUnreadable for one that cannot be read or whose page tree is damaged.
std::unique_ptr<QPDF> read(const std::filesystem::path& file);

} // namespace KestCore::PdfQuiet
