#pragma once
#include "KestCore/Kernel/Library/Library.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace KestCore {

class LibraryText;

// Owns the current library of the process and its file. Every change is made
// on a copy, written, and only then made current, so memory never runs ahead
// of the file. Any thread may call it; onChange runs after the lock is freed.
//
// The file is read once, through StoredFile::open: one that cannot be read,
// is no regular file, passes StoredFile::libraryLimits or does not decode is
// set aside and the store starts from the defaults. One that cannot even be
// set aside is never written over: the store shows the defaults and every
// change throws the file's error until a later attempt can set it aside.
// A symbolic link to the user's own regular file is read and written
// through: the link stays, its target is replaced.
class LibraryStore {
public:
    explicit LibraryStore(std::filesystem::path file);
    ~LibraryStore();

    // applicationFolder()/library.json
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }
    // Set before the store is shared between threads; told after every successful change.
    std::function<void(const Library&)> onChange;

    Library library() const;
    // What a store of the file would hold at its start, for a reader that
    // keeps no store (the file is set aside as a store would).
    static Library read(const std::filesystem::path& file);
    // The same for a reader that only looks: without a stored library, the
    // process's one copy of the defaults.
    static std::shared_ptr<const Library> readShared(const std::filesystem::path& file);
    // For a command that runs one preset: the one Library::preset would find
    // in what read() gives, without making the other built-ins when nothing
    // is stored. `library` is the stored library, null when none is.
    struct PresetRead {
        std::optional<Preset> preset;
        std::shared_ptr<const Library> library;
    };
    static PresetRead readPreset(const std::filesystem::path& file, const std::string& id);

    // The closure must not call the store.
    void update(const std::function<void(Library&)>& change);
    void save();
    // `replacing` is the preset as the editor loaded it, nothing for a new one.
    void savePreset(const Preset& preset, const std::optional<Preset>& replacing);
    void removePreset(const Preset& preset);
    void reset();
    void resetProfiles();
    void exportTo(const std::filesystem::path& url) const;
    // Imported watch rules that are not already stored as they are arrive
    // switched off, so a foreign library never starts converting on its own.
    void importLibrary(const std::filesystem::path& url, LibraryImportMode mode);

    // The current list with each incoming element replacing, in place, the
    // first of the same id, or appended when the id is new.
    template <class T> static std::vector<T> merge(std::vector<T> current, const std::vector<T>& incoming) {
        for (const auto& item : incoming) {
            auto found = std::find_if(current.begin(), current.end(), [&](const T& c) { return c.id == item.id; });
            if (found != current.end()) *found = item;
            else current.push_back(item);
        }
        return current;
    }

private:
    struct Opened {
        std::optional<Library> library; // none: the defaults stand
        int blockedBy = 0; // errno that keeps the file from being written
        bool newer = false;
    };
    static Opened open(const std::filesystem::path& file);
    static void write(const Library& library, const std::filesystem::path& url);

    // The change pattern; `notify` is false only for save().
    void apply(const std::function<void(Library&)>& change, bool notify);
    // Under the lock. True when a blocked file was read again (the library changed).
    bool reopenIfBlocked();
    void writeCurrentFile(const Library& library);

    const std::filesystem::path file_;
    mutable std::mutex lock_;
    Library value_;
    int blockedBy_ = 0;
    bool keepNewerCopy_ = false;
    // The file's text, made again only for the parts of the library that changed.
    std::unique_ptr<LibraryText> text_;
};

} // namespace KestCore
