#pragma once
// The state of one metadata window on the shared batch (ToolBatch.hpp): the edited fields
// of the file in hand, the search, the save switch, the add sheet and, for files no photo
// reader takes, what can be offered instead (a clean through exiftool).
#include "KestCore/Engines/Visual/Raster/MetadataEngine.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"
#include "KestCore/ToolKit/Metadata/MetadataDocument.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// What the window offers for a file it cannot read as a photo.
struct MetadataFallback {
    enum class Kind {
        none,            // readable: the fields are edited
        unreadableImage, // empty, unsized, or an image type exiftool does not take
        exifTool,        // exiftool takes the format and is installed: clean only
        needsExifTool,   // exiftool would take it but is missing; `message` says how to install it
        unsupported,     // nothing here handles the file
    };
    Kind kind = Kind::none;
    std::string message;

    bool operator==(const MetadataFallback&) const = default;

    static constexpr const char* neededText = "설치 필요: ExifTool";
    static constexpr const char* notCleanedText = "메타데이터를 정리하지 못했어요.";
    // The folder names of the clean's work folders.
    static constexpr const char* workPrefix = "kestrand-meta-";

    // Never answers none. Any thread.
    static MetadataFallback for_(const std::filesystem::path& file,
                                 const ExifToolEngine& engine = *ExifToolEngine::shared());
    // A copy of `file` beside it under the next " (n)" name with all metadata
    // (removeAll) or the location removed by exiftool; the file itself is
    // never touched. Blocks; any thread. Throws UserError.
    static std::filesystem::path clean(const std::filesystem::path& file, bool removeAll,
                                       const ExifToolEngine& engine = *ExifToolEngine::shared());
    // Where the clean's work folders go: $XDG_RUNTIME_DIR, else our cache folder.
    static std::filesystem::path workRoot();
};

class MetadataEditor : public ToolEditor<MetadataEditor> {
public:
    struct Loaded {
        std::optional<std::vector<MetadataField>> fields;
        bool writable = false;
        ToolImage thumbnail;
        MetadataFallback fallback;
    };
    struct Services {
        // Everything a load shows (fields, write test, thumbnail, fallback); on a worker.
        std::function<Loaded(const std::filesystem::path& file)> read;
        // MetadataFallback::clean; on a worker.
        std::function<std::filesystem::path(const std::filesystem::path& file, bool removeAll)> clean;
        // MetadataIO::write; on a worker. Answers where the result went.
        std::function<std::filesystem::path(const MetadataDocument& doc, const std::filesystem::path& source,
                                            const std::filesystem::path& destination)>
            write;
        ToolWork::Background background;
    };
    static constexpr int thumbnailPixels = 360;
    // The standard load: MetadataIO::read and writable, a thumbnail, MetadataFallback::for_.
    static Loaded readFile(const std::filesystem::path& file);

    static std::shared_ptr<MetadataEditor> make(Services services = {},
                                                std::shared_ptr<MainQueue> queue = MainQueue::main());

    // Published.
    const MetadataDocument& doc() const { return doc_; }
    const std::string& query() const { return query_; }
    bool readable() const { return readable_; }
    bool writable() const { return writable_; }
    bool inPlace() const { return inPlace_; }
    bool busy() const { return saving(); }
    const ToolImage& thumbnail() const { return thumbnail_; }
    bool adding() const { return adding_; }
    MetadataGroup newGroup() const { return newGroup_; }
    const std::string& newKey() const { return newKey_; }
    const std::string& newValue() const { return newValue_; }
    const MetadataFallback& fallback() const { return fallback_; }
    const std::optional<std::string>& notice() const { return notice_; }

    // The window's writes.
    void edit(const std::function<void(MetadataDocument& doc)>& change);
    void setQuery(std::string query);
    void setInPlace(bool on);
    void setAdding(bool on);
    void setNewGroup(MetadataGroup group);
    void setNewKey(std::string key);
    void setNewValue(std::string value);

    // Starts reading the file (not the one loaded last) and returns at once.
    void load(const std::filesystem::path& file);
    // Starts the clean-only run; `done` gets the copy once it is placed. The batch stays on the file.
    void clean(const std::filesystem::path& file, bool removeAll,
               std::function<void(const std::filesystem::path& copy)> done);
    // Writes the document as it is now of the context's current file into `destination` (the
    // source itself, or a copy's name) on the batch: the written file counts and the batch moves
    // on; a failure becomes the error and keeps the edits.
    void save(const std::shared_ptr<ToolContext>& context, const std::filesystem::path& destination);

private:
    MetadataEditor(Services services, std::shared_ptr<MainQueue> queue);
    void arrived(Loaded result);

    Services services_;

    MetadataDocument doc_;
    std::string query_;
    bool readable_ = true;
    bool writable_ = true;
    bool inPlace_ = false;
    ToolImage thumbnail_;
    bool adding_ = false;
    MetadataGroup newGroup_ = MetadataGroup::exif;
    std::string newKey_;
    std::string newValue_;
    MetadataFallback fallback_;
    std::optional<std::string> notice_;
};

} // namespace KestCore
