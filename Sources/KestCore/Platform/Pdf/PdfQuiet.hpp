#pragma once
// qpdf documents that keep their warnings to themselves: every repair and
// oddity of a file is the caller's to report, once.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDF.hh>

#include <memory>

namespace KestCore::PdfQuiet {

std::unique_ptr<QPDF> document();
std::shared_ptr<QPDFLogger> logger();

} // namespace KestCore::PdfQuiet
