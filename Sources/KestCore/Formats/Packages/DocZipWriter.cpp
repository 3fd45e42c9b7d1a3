/*
 * Sets the general ZIP writer up for document packages: a profile fixes the header values, the
 * name rule and the messages, and a file sink takes the bytes. Once constructed, the calls here
 * pass straight through to that writer.
 */
#include "KestCore/Formats/Packages/DocZipWriter.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

namespace KestCore {

namespace {

// Translates only a FileError raised while the sink is made, so callers meet a DocError for an
// output that cannot be created.
std::unique_ptr<ZipPackage::Sink> openSink(const std::filesystem::path& path) {
    try {
        return std::make_unique<ZipPackage::FileSink>(path);
    } catch (const FileError&) {
        throw DocError("결과 파일을 만들 수 없어요.");
    }
}

} // namespace

ZipPackage::Profile DocZipWriter::profile(ZipPackage::DosStamp stamp) {
    ZipPackage::Profile profile;
    profile.madeBy = 0x031E;                 // Unix, format version 3.0
    profile.externalAttributes = 0x81A40000; // regular file, rw-r--r--
    profile.stamp = stamp;
    profile.names = ZipPackage::NameRule::normalizedFirstWins;
    profile.tooLarge = "4GB를 넘는 ZIP은 만들 수 없어요.";
    profile.tooManyEntries = "항목이 너무 많아요.";
    profile.nameTooLong = "항목 이름이 너무 길어요.";
    // Throws itself, so the writer's own Refusal is not reached.
    profile.refuse = [](const std::string& message) { throw DocError(message); };
    return profile;
}

namespace {

ZipPackage::Profile judgedIf(ZipPackage::Profile profile, bool judged) {
    profile.judgeBySample = judged;
    return profile;
}

} // namespace

DocZipWriter::DocZipWriter(const std::filesystem::path& path, const Clock& clock, bool judged)
    : writer_(judgedIf(profile(ZipPackage::dosStamp(clock ? clock() : std::chrono::system_clock::now())), judged),
              openSink(path)) {}

void DocZipWriter::add(std::string_view name, std::string_view data, bool compress) {
    writer_.add(name, data, compress);
}

void DocZipWriter::close() { writer_.close(); }

} // namespace KestCore
