#pragma once
#include "KestCore/Formats/Packages/ZipPackage.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace KestCore {

// Streams a document package (DOCX, EPUB, CBZ and the like) to a file, one
// entry at a time. Names are normalised member paths, the first entry under a
// name wins; every entry carries the stamp taken when the writer is made.
// The archive is built under a temporary name beside `path` and replaces
// `path` only when `close` succeeds. Refusals are DocError.
class DocZipWriter {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `judged`: large entries are deflated only when a sample of them shrinks (Profile::judgeBySample).
    explicit DocZipWriter(const std::filesystem::path& path, const Clock& clock = {}, bool judged = false);
    // `compress`: deflated when longer than 64 bytes and smaller for it.
    void add(std::string_view name, std::string_view data, bool compress);
    // An entry written in pieces, deflated as they come (ZipPackage::Writer::begin).
    bool begin(std::string_view name) { return writer_.begin(name); }
    void append(std::string_view piece) { writer_.append(piece); }
    void end() { writer_.end(); }
    void close();

    static ZipPackage::Profile profile(ZipPackage::DosStamp stamp);

private:
    ZipPackage::Writer writer_;
};

} // namespace KestCore
