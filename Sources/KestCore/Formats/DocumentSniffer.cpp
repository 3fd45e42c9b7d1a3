#include "KestCore/Formats/DocumentSniffer.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"

namespace KestCore::DocumentSniffer {

namespace {

constexpr std::string_view zipEntry("PK\x03\x04", 4);
constexpr std::string_view zipEnd("PK\x05\x06", 4);
constexpr std::string_view compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::string_view rtfOpening = "{\\rtf";
constexpr std::string_view pdfHeader = "%PDF-";

} // namespace

Container sniff(std::string_view head) {
    head = head.substr(0, headLength);
    // A signature at the very start wins over a PDF header further in: a ZIP
    // that stores a PDF as its first entry holds "%PDF-" within its first
    // kilobyte too.
    if (head.starts_with(zipEntry)) return Container::zip;
    if (head.starts_with(zipEnd)) return Container::emptyZip;
    if (head.starts_with(compound)) return Container::compoundFile;
    if (head.starts_with(rtfOpening)) return Container::rtf;
    if (head.find(pdfHeader) != std::string_view::npos) return Container::pdf;
    return Container::unknown;
}

Container sniffFile(const std::filesystem::path& file) {
    const FileIO::OpenedFile opened(file);
    if (opened.fd() < 0) return Container::unknown;
    return sniff(FileIO::readAt(opened.fd(), 0, headLength));
}

} // namespace KestCore::DocumentSniffer
