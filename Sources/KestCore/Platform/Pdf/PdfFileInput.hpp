#pragma once
// A PDF file as qpdf reads it. qpdf's own file input goes through stdio,
// whose every position query is an lseek and every jump a fresh read: a
// 20-file merge made 156,000 lseeks. Here the position is ours and the
// bytes come by pread into a few small blocks, so a jump within them costs
// nothing, and the file is never held whole.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/InputSource.hh>

#include <filesystem>
#include <memory>
#include <string>

class QPDF;

namespace KestCore::PdfFileInput {

// The file opened for reading; std::runtime_error when it cannot be.
std::shared_ptr<InputSource> open(const std::filesystem::path& file);

// `q` read from the file, as QPDF::processFile would, `password` null for none.
void process(QPDF& q, const std::filesystem::path& file, const char* password = nullptr);

} // namespace KestCore::PdfFileInput
