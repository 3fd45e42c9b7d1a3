/*
 * Holds the logic of a rule that watches a folder: where it reads and writes, which files it picks
 * up, how it adapts a preset, and how a source file is put away. Paths are made absolute and
 * standardized before being compared as text, and the checks for files inside a folder rely on
 * that. shouldConsider goes from location to name and ends with the user's filters. The output and
 * originals folders may lie inside the watched one, so they are left out, or the rule would pick
 * up its own results.
 */
#include "KestCore/Kernel/Library/WatchRule.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Output/NameReserver.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Files/StandardPath.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fnmatch.h>

namespace KestCore {

namespace {

// A relative path is resolved against the current directory of the process, so its meaning depends
// on where the program runs.
fs::path standardizedAbsolute(fs::path path) {
    if (path.is_relative()) {
        std::error_code ignored;
        path = fs::absolute(path, ignored);
    }
    return standardizedPath(path);
}

fs::path standardizedFolder(const std::string& text) { return standardizedAbsolute(Paths::expandTilde(text)); }

// The text after the last dot of a name, as file managers show it; none for
// a name without one or a name that only starts with one.
std::string extensionOf(std::string_view name) {
    std::string ext = fs::path(std::string(name)).extension().string();
    // Drops the dot: "a.tar.gz" gives "gz". A name that ends in a dot gives an empty text too.
    return ext.empty() ? ext : ext.substr(1);
}

bool isTemporaryExtension(const std::string& ext) {
    static constexpr std::array<std::string_view, 5> list{"download", "crdownload", "part", "partial", "tmp"};
    std::string lower = Unicode::lowercase(ext);
    return std::find(list.begin(), list.end(), lower) != list.end();
}

// The name must already be in lower case; only the pattern is lowered here. A pattern is tried as
// a wildcard, then as an ending, then as a format.
bool matchesOne(std::string pattern, const std::string& name) {
    pattern = Unicode::lowercase(pattern);
    // A wildcard pattern has to match the whole name, and its answer is final. fnmatch returns 0
    // for a match.
    if (pattern.find_first_of("*?[") != std::string::npos) return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
    if (!pattern.empty() && pattern[0] == '.') pattern.erase(0, 1);
    // The dot is put back so that only a whole extension fits: "jpg" or ".jpg" matches "a.jpg" but
    // not "ajpg", and "tar.gz" matches "x.tar.gz".
    const std::string suffix = "." + pattern;
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    const auto& registry = FormatRegistry::shared();
    // Lets another spelling of the same format match, when the registry gives both extensions the
    // same canonical format.
    auto wanted = registry.canonical(pattern);
    if (!wanted) return false;
    auto actual = registry.canonical(extensionOf(name));
    return actual && *actual == *wanted;
}

} // namespace

fs::path WatchRule::root() const { return standardizedFolder(folder); }

// A blank setting falls back to "converted", which also makes reading the first character valid. A
// text starting with "/" or "~" stands on its own; anything else lies under the watched folder, so
// "jpg/small" in "/in" becomes "/in/jpg/small".
fs::path WatchRule::outputDirectory() const {
    std::string text = Unicode::trimSpaces(outputFolder);
    if (text.empty()) text = "converted";
    if (text[0] == '/' || text[0] == '~') return standardizedFolder(text);
    return standardizedPath(root() / text);
}

fs::path WatchRule::originalsDirectory() const { return root() / std::string(originalsName); }

// The path must already be standardized; only the folder is standardized here. The folder counts
// as inside itself.
bool WatchRule::isInside(const std::string& path, const fs::path& folder) {
    std::string base = standardizedPath(folder).string();
    if (path == base) return true;
    // The closing slash keeps "/in-old/a.png" from counting as inside "/in". A folder that already
    // ends in one, such as "/", gets no second.
    if (base.empty() || base.back() != '/') base.push_back('/');
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0;
}

bool WatchRule::shouldConsider(const fs::path& url) const {
    const fs::path rootPath = root();
    const std::string rootText = rootPath.string();
    const fs::path standardized = standardizedAbsolute(url);
    const std::string path = standardized.string();
    // isInside accepts the root itself, so it is ruled out separately.
    if (!isInside(path, rootPath) || path == rootText) return false;
    if (isInside(path, outputDirectory()) || isInside(path, originalsDirectory())) return false;
    if (!includeSubfolders && standardized.parent_path().string() != rootText) return false;
    // Only the part below the root is searched for hidden names, so a watched folder that itself
    // lies in a hidden one still works. In "/sub/.x/a.png" the piece starting at index 5 begins
    // with a dot and the file is refused.
    std::string_view rest = std::string_view(path).substr(rootText.size());
    for (size_t start = 0; start < rest.size();) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start && rest[start] == '.') return false;
        start = end + 1;
    }
    const std::string name = standardized.filename().string();
    if (name.find(".kestrand-") != std::string::npos) return false;
    if (isTemporaryExtension(extensionOf(name))) return false;
    // Searching backwards from position 0 tests the start of the name only. Office programs give
    // this prefix to the lock files of open documents.
    if (name.rfind("~$", 0) == 0) return false;
    return matchesFilters(name);
}

// Blank entries are dropped first, so a list of nothing but blanks lets every name through, as an
// empty list does.
bool WatchRule::matchesFilters(std::string_view name) const {
    std::vector<std::string> patterns;
    for (const auto& entry : include)
        if (std::string trimmed = Unicode::trimSpaces(entry); !trimmed.empty()) patterns.push_back(std::move(trimmed));
    if (patterns.empty()) return true;
    const std::string lower = Unicode::lowercase(name);
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return matchesOne(p, lower); });
}

// Works on a copy, so the library's preset stays as it was. The rule's folder, pattern and rename
// steps replace the preset's, and the three flags that affect the original are turned off whatever
// the preset says.
Preset WatchRule::applying(const Preset& preset) const {
    Preset out = preset;
    out.output.location = OutputLocation::custom(outputDirectory().string(), includeSubfolders);
    out.output.pattern = pattern;
    out.output.renameSteps = renameSteps;
    out.output.replaceOriginal = false;
    out.output.trashOriginal = false;
    out.output.moveInsteadOfCopy = false;
    return out;
}

fs::path WatchRule::moveToOriginals(const fs::path& url) const {
    const fs::path target = OutputRule::mirror(url.parent_path(), root(), originalsDirectory());
    FileIO::makeFolders(target);
    NameReserver reserver;
    // Splits at the last dot: "a.tar.gz" gives "a.tar" and "gz", while ".env" stays whole with no
    // extension.
    const std::string stem = url.filename().stem().string();
    const std::string ext = extensionOf(url.filename().string());
    // The reserver sees the folder as it was; a name taken since then is
    // refused by the no-replace move and the next free name is tried.
    for (int attempt = 0; attempt < NameReserver::maxNumber; ++attempt) {
        auto outcome = reserver.reserve(target, stem, ext, ConflictPolicy::rename);
        if (outcome.kind == NameReserver::Outcome::Kind::skip) break;
        try {
            SafeMove::move(url, outcome.url);
            return outcome.url;
        } catch (const FileError& e) {
            // Only a name that is already taken leads to another try; any other error goes
            // straight to the caller.
            if (e.code != EEXIST) throw;
        }
    }
    // Reached when the reserver gives no name or every attempt found its name taken.
    throw WorkError("원본을 옮길 이름을 정하지 못했어요.");
}

Json WatchRule::toJson() const {
    Json steps = Json::array();
    for (const auto& step : renameSteps) steps.push_back(step.toJson());
    return Json{{"id", id},
                {"folder", folder},
                {"presetID", presetID},
                {"includeSubfolders", includeSubfolders},
                {"outputFolder", outputFolder},
                {"include", include},
                {"pattern", pattern},
                {"renameSteps", steps},
                {"after", rawValueJson(after)},
                {"enabled", enabled}};
}

WatchRule WatchRule::fromJson(const Json& value, const std::string& path) {
    JsonReader reader(value, path);
    WatchRule rule;
    // A record without an id gets a new one on each read, so the id stays stable only once the
    // rule has been written back. A given id is put in upper case, so that spellings differing
    // only in case compare equal.
    if (auto id = reader.optional<std::string>("id")) {
        if (!isUUID(*id)) throw JsonError("expected a UUID", reader.pathOf("id"));
        rule.id = Unicode::uppercase(*id);
    } else {
        rule.id = makeUUID();
    }
    rule.folder = reader.required<std::string>("folder");
    rule.presetID = reader.required<std::string>("presetID");
    rule.includeSubfolders = reader.optional<bool>("includeSubfolders").value_or(false);
    rule.outputFolder = reader.optional<std::string>("outputFolder").value_or("converted");
    rule.include = reader.optional<std::vector<std::string>>("include").value_or(std::vector<std::string>{});
    rule.pattern = reader.optional<std::string>("pattern").value_or("{name}");
    rule.renameSteps = reader.optional<std::vector<RenameStep>>("renameSteps").value_or(std::vector<RenameStep>{});
    // When the field is absent, the rule keeps the default it was created with.
    if (reader.hasValue("after"))
        rule.after = decodeRawValue<WatchAfter>(*reader.find("after"), reader.pathOf("after"));
    rule.enabled = reader.optional<bool>("enabled").value_or(true);
    return rule;
}

} // namespace KestCore
