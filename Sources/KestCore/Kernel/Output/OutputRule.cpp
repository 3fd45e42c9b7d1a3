/*
 * Works out which folder a result goes to and what it is called, carries those rules to and from
 * JSON, and supplies file operations for sizing, dating and zipping. Folder and name are resolved
 * independently: the folder comes from the rule's own location or the context's app default, the
 * name from the pattern and rename steps. Both depend only on the rule and the arguments passed
 * in, so clashes with existing names are not considered here. The file operations are static
 * helpers, apart from the replaceable trash function.
 */
#include "KestCore/Kernel/Output/OutputRule.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Archives/ZipWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Files/Trash.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore {

using LocationKind = OutputLocation::Kind;

OutputLocation OutputLocation::subfolder(std::string name, bool onlyWhenMany) {
    OutputLocation location = of(Kind::subfolder);
    location.name = std::move(name);
    location.onlyWhenMany = onlyWhenMany;
    return location;
}

OutputLocation OutputLocation::custom(std::string path, bool keepTree) {
    OutputLocation location = of(Kind::custom);
    location.path = std::move(path);
    location.keepTree = keepTree;
    return location;
}

// The kind's raw name is the single outer key, and its value holds just the fields that kind uses:
// a custom location gives {"custom":{"path":"~/Out","keepTree":false}}, while same gives
// {"same":{}}.
Json OutputLocation::toJson() const {
    Json inner = Json::object();
    if (kind == Kind::subfolder) {
        inner["name"] = name;
        inner["onlyWhenMany"] = onlyWhenMany;
    } else if (kind == Kind::custom) {
        inner["path"] = path;
        inner["keepTree"] = keepTree;
    }
    Json out = Json::object();
    out[std::string(rawValue(kind))] = std::move(inner);
    return out;
}

OutputLocation OutputLocation::fromJson(const Json& value, const std::string& path) {
    JsonReader outer(value, path);
    Kind found = Kind::default_;
    int count = 0;
    for (const auto& [kind, raw] : RawEnum<Kind>::cases) {
        if (outer.contains(raw)) {
            found = kind;
            ++count;
        }
    }
    // Zero recognised kinds and two at once are both refused, since neither says which location
    // was meant. The count also guarantees that the find below has a key to return.
    if (count != 1) throw JsonError("Invalid number of keys found, expected one.", path);
    JsonReader inner(*outer.find(rawValue(found)), outer.pathOf(rawValue(found)));
    switch (found) {
    case Kind::subfolder: return subfolder(inner.required<std::string>("name"), inner.required<bool>("onlyWhenMany"));
    case Kind::custom: return custom(inner.required<std::string>("path"), inner.required<bool>("keepTree"));
    default: return of(found);
    }
}

namespace {

std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> out;
    // A trailing slash yields an empty last part; dropping it makes "/in/" and "/in" compare
    // alike.
    for (const auto& part : path.lexically_normal())
        if (!part.empty()) out.push_back(part.string());
    return out;
}

} // namespace

fs::path OutputRule::mirror(const fs::path& folder, const std::optional<fs::path>& root, const fs::path& base) {
    if (!root) return base;
    std::vector<std::string> inner = components(folder);
    std::vector<std::string> outer = components(*root);
    // A shorter path cannot lie inside the root, and the check keeps inner[i] in range below.
    if (inner.size() < outer.size()) return base;
    // Bytes are compared first, so composition runs only for parts that differ. Comparing whole
    // parts keeps "/input" from counting as inside "/in".
    for (size_t i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i] && Unicode::nfc(inner[i]) != Unicode::nfc(outer[i])) return base;
    fs::path out = base;
    // With folder /in/a/b, root /in and base /out, the parts left over are a and b, giving
    // /out/a/b. A folder equal to the root leaves the base unchanged.
    for (size_t i = outer.size(); i < inner.size(); ++i) out /= inner[i];
    return out;
}

fs::path OutputRule::directory(const fs::path& input, const OutputContext& context) const {
    fs::path base = input.parent_path();
    // The app default is consulted once: if it is itself default_, the switch ends at the input's
    // own folder.
    OutputLocation effective = location.kind == LocationKind::default_ ? context.appDefault : location;
    switch (effective.kind) {
    case LocationKind::subfolder: {
        // A lone result stays beside its input; the subfolder starts at two results.
        if (effective.onlyWhenMany && context.resultCount <= 1) return base;
        std::string name = NamePattern::sanitize(effective.name);
        // Sanitizing can leave nothing, and an empty name would put results straight into the base
        // folder.
        return base / (name.empty() ? std::string("converted") : name);
    }
    case LocationKind::askEveryTime:
        if (!context.askedFolder) throw OutputError::needsFolder();
        return *context.askedFolder;
    case LocationKind::custom: {
        fs::path folder = Paths::expandTilde(effective.path);
        // The input's parent is mirrored, not the input, so no file name ends up in the folder
        // path.
        return effective.keepTree ? mirror(base, context.root, folder) : folder;
    }
    case LocationKind::same:
    case LocationKind::default_: return base;
    }
    return base;
}

std::string OutputRule::stem(const fs::path& input, const std::string& ext, const std::string& preset,
                             std::int64_t index, std::int64_t count, std::chrono::system_clock::time_point date) const {
    // Only the last extension is removed: "a.tar.gz" gives "a.tar", and a dot file such as
    // ".profile" keeps its whole name.
    NameTokens tokens{input.filename().stem().string(), ext, preset, date, index, count};
    return NamePattern::render(pattern, tokens, renameSteps);
}

bool OutputRule::canReplace(const fs::path& input, std::string_view outputExt) const {
    if (!replaceOriginal) return false;
    const FormatRegistry& formats = FormatRegistry::shared();
    // Both sides pass through the same normalization, so different spellings that the registry
    // maps to one value count as the same format.
    return formats.normalize(input.extension().string()) == formats.normalize(outputExt);
}

namespace {

constexpr auto outputRuleFields() {
    using R = OutputRule;
    using namespace Record;
    // Encoding and decoding share this list, so changing a key here changes both what is written
    // and what is accepted.
    return std::tuple{
        required("location", &R::location),
        required("conflict", &R::conflict),
        required("pattern", &R::pattern),
        required("renameSteps", &R::renameSteps),
        required("keepDates", &R::keepDates),
        required("zipResult", &R::zipResult),
        required("onlyIfSmaller", &R::onlyIfSmaller),
        required("replaceOriginal", &R::replaceOriginal),
        required("trashOriginal", &R::trashOriginal),
        required("moveInsteadOfCopy", &R::moveInsteadOfCopy),
    };
}

} // namespace

Json OutputRule::toJson() const { return Record::encode(*this, outputRuleFields()); }

OutputRule OutputRule::fromJson(const Json& value, const std::string& path) {
    return Record::decode<OutputRule>(value, path, outputRuleFields(),
                                      {Record::Mode::defaulted, Record::Wording::reader});
}

const FileOps& FileOps::system() {
    // Built on the first call; the language makes that initialization run once even when threads
    // race for it.
    static const FileOps shared([](const fs::path& path) { Trash::moveToTrash(path); });
    return shared;
}

std::int64_t FileOps::size(const fs::path& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return 0;
    if (!S_ISDIR(info.st_mode)) return static_cast<std::int64_t>(info.st_size);
    std::int64_t total = 0;
    // A link loop or a link out of the folder is counted as the link itself.
    walkFolder(path, {}, [&](const FolderEntry& entry) {
        // Folder entries' own sizes are left out: files of 100 and 50 bytes in nested folders give
        // 150.
        if (entry.kind != FolderEntry::Kind::folder) total += static_cast<std::int64_t>(entry.info.st_size);
    });
    return total;
}

void FileOps::copyDates(const fs::path& from, const fs::path& to) {
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0) return;
    // UTIME_OMIT leaves the access time of the target untouched, and the no-follow flag below
    // dates a link itself rather than what it points to.
    struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void FileOps::zip(const std::vector<fs::path>& files, const fs::path& archive, const fs::path& staging,
                  const CancelToken* token) {
    FileIO::makeFolders(staging);
    std::vector<std::string> names;
    for (const auto& file : files) {
        std::string name = file.filename().string();
        fs::path entry = staging / name;
        // A hard link avoids duplicating the data but fails across file systems, for instance,
        // where the copy takes over.
        if (::link(file.c_str(), entry.c_str()) != 0) SafeMove::copy(file, entry);
        names.push_back(std::move(name));
    }
    ProcessSafety::ignoreBrokenPipes();
    // Only the writer's own error is reworded; other exceptions, cancellation among them, pass
    // through unchanged.
    try {
        ZipWriter::write(archive, staging, names, token);
    } catch (const ZipWriter::Error&) {
        throw WorkError("ZIP을 만들지 못했어요.");
    }
}

} // namespace KestCore
