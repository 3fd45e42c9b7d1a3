#pragma once
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// Orders over lists of files; each returns a new list.
namespace MergeOrderSort {

// Natural name order of the last path component; ties keep their order.
std::vector<fs::path> byName(const std::vector<fs::path>& files);
// Oldest modification first, a file whose date cannot be read before all;
// each date is read once, ties keep their order.
std::vector<fs::path> byDate(const std::vector<fs::path>& files);
// The entry at `from` taken out and put back at from + by, clamped to the
// ends; an index outside the list changes nothing.
std::vector<fs::path> move(std::vector<fs::path> files, int from, int by);

} // namespace MergeOrderSort

// A picture for one row, made off the main thread: page 1 of a PDF within
// 96 × 96, a video's frame at 0.5 s or an image, both within 160 × 160.
// Null for anything else (the view shows the desktop's icon) and for a file
// that cannot be read.
namespace MergeThumbnails {

inline constexpr int pdfSide = 96;
inline constexpr int pictureSide = 160;
inline constexpr double frameTime = 0.5;
// Video frames being grabbed at once for one list, each an ffmpeg process.
inline constexpr int frameGrabs = 4;

ToolImage make(const fs::path& file);
// Page 1 on white, fitted inside side × side; null for a file that does not
// open, is locked or has no pages, or when the PDF module is missing.
ToolImage pdfFirstPage(const fs::path& file, int side);

} // namespace MergeThumbnails

// The merge order dialog's model: the list, its selection, the thumbnails
// and the settings of the merge. Main thread only; hold it in a shared_ptr,
// thumbnail workers reach it weakly and stop when it is gone.
class MergeOrderEditor : public std::enable_shared_from_this<MergeOrderEditor>, public Observable {
public:
    using Colour = VisualKit::Colour;
    using Thumbnailer = std::function<ToolImage(const fs::path& file)>;

    std::vector<fs::path> files;
    std::optional<fs::path> selection;
    std::map<fs::path, ToolImage> thumbs; // by file, so a file listed twice shares one
    MergeSort sort = MergeSort::asGiven;
    MergeOptions merge;
    Colour background{1, 1, 1, 1};
    std::optional<fs::path> music;
    bool loopMusic = false;

    // The editor's own operations tell the subscribers; a view that writes a
    // field itself redraws on its own. onThumb names the file whose
    // thumbnail arrived.
    std::function<void(const fs::path& file)> onThumb;

    // Where thumbnails are made and where they are stored; without a queue
    // setUp starts no workers.
    Thumbnailer thumbnailer = MergeThumbnails::make;
    std::shared_ptr<MainQueue> queue = MainQueue::main();

    // The list as received: the asGiven order.
    const std::vector<fs::path>& given() const { return given_; }

    // Every file an image, by its name's MIME type; no for an empty list.
    bool allImages() const;
    // Every file a video or an audio file; no for an empty list.
    bool allMedia() const;
    // Every file named ".pdf" in any case; no for an empty list.
    bool allPDFs() const;

    void setUp(const std::vector<fs::path>& files, const std::optional<PresetOptions>& initial);
    void apply(MergeSort sort);
    void move(int by);
    void remove(const fs::path& file);
    PresetOptions options(const std::optional<PresetOptions>& base) const;
    // A row dragged from `from` to before the row at `to` (counted before the
    // move): the manual order is then shown as the received one.
    void dropped(int from, int to);
    // Removal as the list offers it: a row selected and more than two left.
    bool canRemove() const;
    // Alt with up or down moves the selection, consumed even with none;
    // delete or backspace removes it while removal is offered.
    bool handleKey(const ToolKey& key);

    // "#12AB34" with any number of "#" around it, either case; nothing else.
    static std::optional<Colour> color(std::string_view text);
    // "#RRGGBB", each component clamped to 0…1 first; opacity left out.
    static std::string hex(const Colour& colour);

    // A row's second line: size and modification date from one stat, each
    // only when it could be read, joined by " · ".
    using DateText = std::function<std::string(std::chrono::system_clock::time_point)>;
    static std::string detail(const fs::path& file, const DateText& date);

private:
    std::vector<fs::path> given_;
    void changed();
    void loadThumbs();
};

} // namespace KestCore
