/*
 * Keeps the library in memory in step with its JSON file. open() reads and migrates the file for
 * the constructor, for the static readers that keep no store, and for a retry after a blocked
 * file. The changing methods hand a closure to apply(), which runs it on a copy under the lock,
 * writes the result and then makes it current; a throw on the way leaves the current value
 * unchanged by the closure. What open() learned about the file is kept in blockedBy_ and
 * keepNewerCopy_ until the next write acts on it.
 */
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/LibraryText.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SetAside.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>

namespace KestCore {

namespace {

Library decode(const std::string& bytes) { return Library::fromJson(JsonText::parse(bytes)); }

// Shared by the store's own text and by write(), so an export is formatted with the same options
// as the stored file.
JsonText::WriteOptions fileOptions() {
    JsonText::WriteOptions options;
    options.escapeSlash = true;
    return options;
}

// Thrown from inside a change closure, this leaves apply() before anything is written.
[[noreturn]] void refuse(const char* key) { throw WorkError(L10n::t(key)); }

bool names(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

std::filesystem::path LibraryStore::defaultFile() { return Paths::applicationFolder() / "library.json"; }

LibraryStore::Opened LibraryStore::open(const std::filesystem::path& file) {
    Opened opened;
    std::optional<Library> read;
    // Decoding happens inside the callback, so a tree that is valid JSON but no library is also
    // handled as a file that failed to open.
    const StoredFile::Opened stored = StoredFile::open(
        file, "library.broken-", StoredFile::libraryLimits, [&](const Json& tree) { read = Library::fromJson(tree); },
        SetAside::unixSeconds(), StoredFile::Links::follow);
    if (stored.state == StoredFile::Opened::State::held) opened.blockedBy = stored.error;
    if (!read) return opened;
    // A newer version's keys would be lost by the next write: keep a copy first.
    opened.newer = read->schemaVersion > Library::currentSchema;
    // Must follow the version check: migrate() sets the version to 1, and a file of version 2
    // would no longer count as newer.
    read->migrate();
    opened.library = std::move(read);
    return opened;
}

LibraryStore::LibraryStore(std::filesystem::path file)
    : file_(std::move(file)), text_(std::make_unique<LibraryText>(fileOptions())) {
    Opened opened = open(file_);
    // The migrated library is only in memory here; the file receives it with the next change or
    // save().
    value_ = opened.library ? std::move(*opened.library) : Library::defaults();
    blockedBy_ = opened.blockedBy;
    keepNewerCopy_ = opened.newer;
}


LibraryStore::~LibraryStore() = default;

// The blocked and newer findings are dropped, since they only matter to someone who writes.
Library LibraryStore::read(const std::filesystem::path& file) {
    Opened opened = open(file);
    return opened.library ? std::move(*opened.library) : Library::defaults();
}

std::shared_ptr<const Library> LibraryStore::readShared(const std::filesystem::path& file) {
    Opened opened = open(file);
    if (!opened.library) return Library::sharedDefaults();
    return std::make_shared<const Library>(std::move(*opened.library));
}

LibraryStore::PresetRead LibraryStore::readPreset(const std::filesystem::path& file, const std::string& id) {
    Opened opened = open(file);
    PresetRead read;
    if (opened.library) {
        auto library = std::make_shared<const Library>(std::move(*opened.library));
        read.preset = library->preset(id);
        read.library = std::move(library);
    } else if (auto builtIn = BuiltInPresets::preset(id); builtIn && builtIn->id == id) {
        // The defaults hold the built-ins in the order preset() looks; the
        // library compares ids exactly, without composing them.
        read.preset = std::move(builtIn);
    }
    return read;
}

void LibraryStore::write(const Library& library, const std::filesystem::path& url) {
    FileIO::writeAtomically(url, JsonText::write(library.toJson(), fileOptions()));
}

Library LibraryStore::library() const {
    std::lock_guard guard(lock_);
    return value_;
}

// Runs before the change, so that the change applies to what the file holds now and not to the
// defaults shown while it was blocked. Throws if the file is still blocked, which ends the change.
bool LibraryStore::reopenIfBlocked() {
    if (!blockedBy_) return false;
    Opened opened = open(file_);
    value_ = opened.library ? std::move(*opened.library) : Library::defaults();
    blockedBy_ = opened.blockedBy;
    keepNewerCopy_ = opened.newer;
    if (blockedBy_) throw FileError(FileIO::describe(file_, blockedBy_), blockedBy_);
    return true;
}

void LibraryStore::writeCurrentFile(const Library& library) {
    if (keepNewerCopy_) {
        int error = 0;
        // ENOENT is let through: a file that is gone has nothing to preserve. Any other failure
        // stops the write, and the flag stays set so that the next write tries the copy again.
        if (!SetAside::keepCopyOf(file_, StoredFile::resolve(file_), "library.newer-", SetAside::unixSeconds(),
                                  error) &&
            error != ENOENT)
            throw FileError(FileIO::describe(file_, error), error);
        keepNewerCopy_ = false;
    }
    StoredFile::write(file_, text_->write(library));
}

// Failures are caught and rethrown after the lock is released, because listeners may have to be
// told first. The mutex is not recursive, so a closure that called back into the store would lock
// it twice.
void LibraryStore::apply(const std::function<void(Library&)>& change, bool notify) {
    std::optional<Library> changed;
    std::exception_ptr failure;
    {
        std::lock_guard guard(lock_);
        bool reloaded = false;
        try {
            reloaded = reopenIfBlocked();
            Library copy = value_;
            change(copy);
            writeCurrentFile(copy);
            // Reached only once the file is written.
            value_ = std::move(copy);
            // The copy for onChange only when someone listens: the library is not small.
            if ((notify || reloaded) && onChange) changed = value_;
        } catch (...) {
            failure = std::current_exception();
            // The change failed, but reopening had already replaced value_, so listeners still
            // need the reloaded library.
            if (reloaded && onChange) changed = value_;
        }
    }
    if (changed && onChange) onChange(*changed);
    if (failure) std::rethrow_exception(failure);
}

void LibraryStore::update(const std::function<void(Library&)>& change) { apply(change, true); }

// An empty change rewrites the file from memory; listeners hear of it only if a blocked file was
// reloaded on the way.
void LibraryStore::save() {
    apply([](Library&) {}, false);
}

void LibraryStore::savePreset(const Preset& preset, const std::optional<Preset>& replacing) {
    apply(
        [&](Library& copy) {
            // Compares whole presets, including absence. A new preset passes nothing and needs a
            // free id; an edit passes what it loaded and is refused if the stored one has since
            // changed or gone.
            if (copy.preset(preset.id) != replacing) refuse("preset.conflict");
            Preset tidy = preset;
            tidy.name = Unicode::trimWhitespace(tidy.name);
            tidy.shortName = Unicode::trimWhitespace(tidy.shortName);
            // Filled in before validate(), which therefore judges the values that will be stored.
            if (tidy.shortName.empty()) tidy.shortName = tidy.name;
            if (auto problems = tidy.validate(copy.presetsByID()); !problems.empty()) throw WorkError(problems.front());
            if (tidy.kind == PresetKind::group)
                for (const auto& child : tidy.children)
                    if (!copy.preset(child)) refuse("preset.conflict");
            // An edited preset keeps its place in the list, a new one goes to the front.
            auto found = std::find_if(copy.presets.begin(), copy.presets.end(),
                                      [&](const Preset& p) { return p.id == tidy.id; });
            if (found != copy.presets.end()) *found = std::move(tidy);
            else copy.presets.insert(copy.presets.begin(), std::move(tidy));
        },
        true);
}

void LibraryStore::removePreset(const Preset& preset) {
    apply(
        [&](Library& copy) {
            auto stored = copy.preset(preset.id);
            if (!stored || *stored != preset) refuse("preset.conflict");
            // The id is checked besides the flag, since migrate() would bring back a preset with a
            // built-in id.
            if (preset.builtIn || BuiltInPresets::preset(preset.id)) refuse("preset.builtin");
            const std::string& id = preset.id;
            // A preset still used by a ring, a group or a watch rule is kept, so the user has to
            // remove the reference first.
            for (const auto& profile : copy.profiles)
                if (names(profile.front, id) || names(profile.back, id)) refuse("preset.referenced");
            for (const auto& p : copy.presets)
                if (names(p.children, id)) refuse("preset.referenced");
            for (const auto& rule : copy.watchRules)
                if (rule.presetID == id) refuse("preset.referenced");
            // Takes out all presets of the id, so no later duplicate steps into its place.
            std::erase_if(copy.presets, [&](const Preset& p) { return p.id == id; });
        },
        true);
}

void LibraryStore::reset() {
    // Watch rules and disabled families are emptied too, unlike in resetProfiles(), which keeps
    // them.
    apply([](Library& copy) { copy = Library::defaults(); }, true);
}

void LibraryStore::resetProfiles() {
    apply(
        [](Library& copy) {
            copy.profiles = BuiltInProfiles::all();
            copy.migrate();
        },
        true);
}

// Exports the value in memory; the lock is held only while it is copied, not during the write.
void LibraryStore::exportTo(const std::filesystem::path& url) const { write(library(), url); }

void LibraryStore::importLibrary(const std::filesystem::path& url, LibraryImportMode mode) {
    FileIO::ReadResult read = FileIO::read(url);
    if (read.status != FileIO::ReadStatus::ok) {
        // A failed read that carries no errno is reported as EIO, so the error is never 0.
        int error = read.status == FileIO::ReadStatus::missing ? ENOENT : (read.error ? read.error : EIO);
        throw FileError(FileIO::describe(url, error), error);
    }
    Library incoming;
    try {
        incoming = decode(read.bytes);
    } catch (const JsonError&) {
        throw WorkError("라이브러리 파일을 읽을 수 없어요.");
    }
    // Checked before migrate() overwrites the version. Version 2 is refused here, whereas the
    // store's own file of that version is opened and copied aside before the first write.
    if (incoming.schemaVersion > Library::currentSchema)
        throw WorkError("더 새로운 버전에서 만든 라이브러리예요. 앱을 업데이트하세요.");
    incoming.migrate();
    apply(
        [&](Library& copy) {
            // Matched with ==, not by id, and before anything is merged: a rule with a known id
            // but different contents is switched off, and in a merge replaces the stored one in
            // that state.
            for (auto& rule : incoming.watchRules)
                if (std::find(copy.watchRules.begin(), copy.watchRules.end(), rule) == copy.watchRules.end())
                    rule.enabled = false;
            if (mode == LibraryImportMode::replace) {
                copy = incoming;
                return;
            }
            copy.presets = merge(std::move(copy.presets), incoming.presets);
            copy.profiles = merge(std::move(copy.profiles), incoming.profiles);
            copy.watchRules = merge(std::move(copy.watchRules), incoming.watchRules);
            // Merging can break references that were valid on both sides: an incoming preset may
            // turn a stored group's child into a group, and that child is then dropped. Replacing
            // needs no second pass, as incoming is already migrated.
            copy.migrate();
        },
        true);
}

} // namespace KestCore
