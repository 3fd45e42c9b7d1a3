/*
 * Streams an archive through a checking sink into a folder and turns low-level faults into
 * WorkError sentences for the user. The reader passes each entry to CheckedSink::begin, which vets
 * the raw name and type and hands a cleaned copy to the disk sink, then data arrives through
 * write. Cancellation is polled along the way, so a long extraction can stop inside a file. Reader
 * errors are worded by failure, while refusals raised by the sink already carry their final text.
 */
#include "KestCore/Recipes/Unpack.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

namespace KestCore::Unpack {

namespace {

constexpr const char* unreadableEntry = "압축 항목을 읽지 못했어요.";
constexpr const char* unsafeEntry = "안전하게 풀 수 없는 압축 항목이 있어요.";
constexpr const char* specialEntry = "특수 파일을 포함한 압축이에요.";
constexpr const char* takenName = "파일 이름이 중복되거나 저장 권한이 없어요.";
constexpr const char* badData = "압축 데이터 오류 또는 해제 크기 초과(2GB)";

// The name's pieces without empty and "." ones, joined again by "/".
std::string cleaned(const std::string& name, bool& parentStep) {
    std::string out;
    std::size_t start = 0;
    // Running up to and including size() handles the last piece, which has no slash after it.
    // "a/./b//c" becomes "a/b/c", and "./" becomes an empty string. A ".." is only reported
    // through the flag, and the caller must refuse it.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string_view piece(name.data() + start, slash - start);
        if (piece == "..") parentStep = true;
        if (!piece.empty() && piece != ".") {
            if (!out.empty()) out += '/';
            out += piece;
        }
        start = slash + 1;
    }
    return out;
}

// Checks each entry in the fixed order, then hands a clean name to the disk sink.
class CheckedSink : public ArchiveReader::Sink {
public:
    CheckedSink(const fs::path& destination, const CancelQuery& cancelled, const Options& options)
        : disk_(diskOptions(destination, options)), cancelled_(cancelled) {}

    bool begin(const ArchiveReader::Entry& entry) override {
        if (!Unicode::isValidUTF8(entry.name)) throw WorkError(unreadableEntry);
        ++count_;
        bool parentStep = false;
        ArchiveReader::Entry clean = entry;
        clean.name = cleaned(entry.name, parentStep);
        using Type = ArchiveReader::EntryType;
        // The raw name is tested for the leading slash because cleaning has already dropped it
        // from the copy. Entry 50,000 still passes and 50,001 is refused; entries skipped below
        // count too. Links are refused before the empty-name test, so a link named "./" is an
        // error and not a skip.
        if (count_ > maxEntries || entry.name.starts_with('/') || parentStep || entry.type == Type::symlink ||
            entry.type == Type::hardlink)
            throw WorkError(unsafeEntry);
        // An entry for the archive root itself, such as "./", leaves nothing to create and is
        // passed over without an error.
        if (clean.name.empty()) return false;
        if (entry.type != Type::directory && entry.type != Type::regular) throw WorkError(specialEntry);
        if (entry.type == Type::regular) checkCancelled();
        try {
            // A folder is made here and reads no data.
            return disk_.begin(clean);
        } catch (const ArchiveReader::DiskError& error) {
            // Only a failure to create the target blames the name or permissions; the other disk
            // faults count as an entry that cannot be unpacked.
            throw WorkError(error.fault() == ArchiveReader::DiskFault::cannotCreate ? takenName : unsafeEntry);
        }
    }

    void write(std::string_view chunk) override {
        disk_.write(chunk);
        // Polled after each chunk, so a cancel during a large file does not have to wait for the
        // next entry.
        checkCancelled();
    }

    bool end() override { return disk_.end(); }

private:
    static ArchiveReader::DiskSinkOptions diskOptions(const fs::path& destination, const Options& unpack) {
        ArchiveReader::DiskSinkOptions options;
        options.destination = destination;
        // By default files get 0600 and the executable mode is 0, so the owner's execute bit in
        // the archive has no effect.
        options.fileMode = unpack.keepOwnerExec ? 0644 : fileMode;
        options.executableMode = unpack.keepOwnerExec ? 0755 : 0;
        // Folders get what the umask leaves.
        options.folderMode = 0777;
        options.refuseLinks = true;
        return options;
    }

    void checkCancelled() {
        if (cancelled_ && cancelled_()) throw CancelledError();
    }

    ArchiveReader::DiskSink disk_;
    // Held by reference, so the query must outlive the sink; into keeps both within one call.
    const CancelQuery& cancelled_;
    std::uint64_t count_ = 0;
};

} // namespace

WorkError failure(const ArchiveReader::Error& error) {
    using Reason = ArchiveReader::Reason;
    switch (error.reason()) {
    case Reason::noReader: return WorkError("압축 읽기 실패");
    case Reason::cannotOpen: return WorkError("지원하지 않는 압축 파일이에요.");
    case Reason::badHeader:
    case Reason::noName: return WorkError(unreadableEntry);
    case Reason::tooManyEntries: return WorkError(unsafeEntry);
    case Reason::badData:
    // Both reasons leave the switch and share the sentence below, which names damaged data and the
    // size limit together.
    case Reason::tooLarge: break;
    }
    return WorkError(badData);
}

void into(const fs::path& destination, const fs::path& archive, const CancelQuery& cancelled) {
    into(destination, archive, cancelled, Options{});
}

void into(const fs::path& destination, const fs::path& archive, const CancelQuery& cancelled, const Options& unpack) {
    ArchiveReader::Options options;
    options.limits.totalBytes = maxTotalBytes;
    options.acceptWarnings = false;
    CheckedSink sink(destination, cancelled, unpack);
    try {
        ArchiveReader::read(archive, options, sink);
    } catch (const ArchiveReader::Error& error) {
        throw failure(error);
    }
}

} // namespace KestCore::Unpack
