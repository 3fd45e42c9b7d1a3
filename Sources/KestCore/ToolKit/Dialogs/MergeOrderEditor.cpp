/*
 * Holds the list of files to be merged while the user sorts, moves and removes entries, and writes
 * the outcome into preset options. setUp() comes first: it stores the order given, takes over
 * earlier settings, sorts, and then starts the thumbnails. Worker threads take files from shared
 * lanes, make the pictures and post them to the queue, where they are stored in the editor. The
 * workers hold the editor weakly, so it must be owned by a shared_ptr for thumbnails to appear,
 * and it may go away while they run.
 */
#include "KestCore/ToolKit/Dialogs/MergeOrderEditor.hpp"

#include "KestCore/Engines/Media/Video/MediaThumbnail.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Platform/Files/MimeLookup.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Text/HexChannels.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/ByteCountText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace KestCore {

// Both orders are the merge engines' own, so the list shown is the one they would make.
std::vector<fs::path> MergeOrderSort::byName(const std::vector<fs::path>& files) {
    return VisualBatchKit::sorted(files, MergeSort::name);
}

std::vector<fs::path> MergeOrderSort::byDate(const std::vector<fs::path>& files) {
    return VisualBatchKit::sorted(files, MergeSort::date);
}

std::vector<fs::path> MergeOrderSort::move(std::vector<fs::path> files, int from, int by) {
    if (from < 0 || from >= static_cast<int>(files.size())) return files;
    fs::path entry = std::move(files[static_cast<std::size_t>(from)]);
    files.erase(files.begin() + from);
    // The target counts positions after the removal, so the shortened size is a valid index and
    // means the end: in [a, b, c], moving 0 by 5 clamps to 2 and gives [b, c, a].
    const long target = std::clamp(static_cast<long>(from) + by, 0L, static_cast<long>(files.size()));
    files.insert(files.begin() + target, std::move(entry));
    return files;
}

namespace {

bool isPDF(const fs::path& file) { return Unicode::lowercase(file.extension().string()) == ".pdf"; }

// Files waiting for a thumbnail, taken by a few workers.
struct Lane {
    // Guards the deque, which is filled before the first worker starts and only shrinks
    // afterwards, so an empty lane means the work is done.
    std::mutex lock;
    std::deque<fs::path> files;
};

void work(const std::shared_ptr<Lane>& lane, const std::weak_ptr<MergeOrderEditor>& editor,
          const MergeOrderEditor::Thumbnailer& make, const std::shared_ptr<MainQueue>& queue) {
    for (;;) {
        fs::path file;
        {
            // The lock covers just the taking of a file; held during make(), it would let one
            // worker run at a time.
            std::lock_guard guard(lane->lock);
            if (lane->files.empty()) return;
            file = std::move(lane->files.front());
            lane->files.pop_front();
        }
        // A closed dialog wants no more pictures.
        if (editor.expired()) return;
        ToolImage image;
        try {
            image = make(file);
        } catch (...) {
            image = nullptr;
        }
        if (!image) continue;
        // Captures the weak pointer, so a waiting post does not keep a closed editor alive. The
        // thumbnail map is written here, on the queue, and not by the worker, so it needs no lock.
        queue->post([editor, file, image] {
            const auto owner = editor.lock();
            if (!owner) return;
            owner->thumbs[file] = image;
            if (owner->onThumb) owner->onThumb(file);
        });
    }
}

void startLane(std::deque<fs::path> files, int workers, const std::weak_ptr<MergeOrderEditor>& editor,
               const MergeOrderEditor::Thumbnailer& make, const std::shared_ptr<MainQueue>& queue) {
    if (files.empty()) return;
    workers = std::min(workers, static_cast<int>(files.size()));
    auto lane = std::make_shared<Lane>();
    lane->files = std::move(files);
    for (int i = 0; i < workers; ++i) {
        try {
            // Captured by value because the threads outlive this call. If a later start fails, the
            // workers already running empty the whole lane between them.
            startThread([lane, editor, make, queue] { work(lane, editor, make, queue); });
        } catch (const std::system_error&) {
            if (i == 0) return; // no thread at all: rows keep their placeholder
            break;
        }
    }
}

} // namespace

ToolImage MergeThumbnails::pdfFirstPage(const fs::path& file, int side) {
    try {
        const auto preview = PdfModule::openPreview(file);
        if (preview->state() != PdfModule::PdfPreview::State::open || preview->pageCount() < 1) return nullptr;
        const auto page = preview->thumbnail(0, side, side);
        if (!page) return nullptr;
        auto out = std::make_shared<VisualKit::PixelBuffer>();
        out->width = page->width;
        out->height = page->height;
        out->data.resize(page->pixels.size() * 4);
        for (std::size_t i = 0; i < page->pixels.size(); ++i) {
            // Each word holds red, green and blue from bit 16 down; the top byte is dropped and
            // the pixel made opaque. 0x00FF8040 becomes the bytes 255, 128, 64, 255.
            const std::uint32_t word = page->pixels[i];
            out->data[i * 4] = static_cast<std::uint8_t>(word >> 16);
            out->data[i * 4 + 1] = static_cast<std::uint8_t>(word >> 8);
            out->data[i * 4 + 2] = static_cast<std::uint8_t>(word);
            out->data[i * 4 + 3] = 255;
        }
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

ToolImage MergeThumbnails::make(const fs::path& file) {
    if (isPDF(file)) return pdfFirstPage(file, pdfSide);
    if (toolIsMovie(file)) {
        auto frame = MediaProbe::frame(file, frameTime, pictureSide);
        return frame ? frame->image : nullptr;
    }
    if (toolIsImage(file)) return ToolImageIO::load(file, pictureSide);
    return nullptr;
}

bool MergeOrderEditor::allImages() const {
    // The empty check is needed because all_of is true for an empty list.
    return !files.empty() && std::all_of(files.begin(), files.end(), MimeLookup::isImage);
}

bool MergeOrderEditor::allMedia() const {
    return !files.empty() && std::all_of(files.begin(), files.end(), [](const fs::path& file) {
        return MimeLookup::isVideo(file) || MimeLookup::isAudio(file);
    });
}

bool MergeOrderEditor::allPDFs() const { return !files.empty() && std::all_of(files.begin(), files.end(), isPDF); }

void MergeOrderEditor::changed() { notifyChanged(); }

void MergeOrderEditor::setUp(const std::vector<fs::path>& list, const std::optional<PresetOptions>& initial) {
    given_ = list;
    files = list;
    if (initial) {
        if (initial->merge) {
            merge = *initial->merge;
            // Text that color() cannot read leaves the background as it was.
            if (merge.background)
                if (auto colour = color(*merge.background)) background = *colour;
        }
        if (initial->media && initial->media->music) music = fs::path(*initial->media->music);
        loopMusic = initial->media ? initial->media->loopMusic : false;
    } else {
        loopMusic = false;
    }
    // Sorting needs the merge settings from above and comes before the thumbnails, so that these
    // are queued in the order shown.
    apply(merge.sort);
    loadThumbs();
}

void MergeOrderEditor::loadThumbs() {
    if (!queue || !thumbnailer) return;
    // Frame grabs are ffmpeg processes: a few at a time, in a lane of their own
    // so that pages and pictures do not wait behind them.
    std::deque<fs::path> frames, others;
    std::set<fs::path> seen;
    for (const fs::path& file : files) {
        // Thumbnails are stored by path, so a file listed twice is made once. The PDF test comes
        // first, as in MergeThumbnails::make(), so the lane matches the way the picture is made.
        if (!seen.insert(file).second) continue;
        (!isPDF(file) && toolIsMovie(file) ? frames : others).push_back(file);
    }
    const std::weak_ptr<MergeOrderEditor> self = weak_from_this();
    if (self.expired()) return; // not held by a shared_ptr: nothing could store the results
    startLane(std::move(frames), MergeThumbnails::frameGrabs, self, thumbnailer, queue);
    startLane(std::move(others), std::max(2, activeProcessorCount()), self, thumbnailer, queue);
}

void MergeOrderEditor::apply(MergeSort chosen) {
    sort = chosen;
    switch (chosen) {
    case MergeSort::name: files = MergeOrderSort::byName(files); break;
    case MergeSort::date: files = MergeOrderSort::byDate(files); break;
    case MergeSort::asGiven: {
        // Rebuilt from the list first given, less what was removed since: given [c, a, b] with a
        // removed, [b, c] becomes [c, b].
        const std::set<fs::path> present(files.begin(), files.end());
        std::vector<fs::path> out;
        for (const fs::path& file : given_)
            if (present.contains(file)) out.push_back(file);
        files = std::move(out);
        break;
    }
    }
    changed();
}

void MergeOrderEditor::move(int by) {
    if (!selection) return;
    // The selection is a path and not an index, so it stays on the file as it moves and repeated
    // calls carry it further. A selection no longer listed moves nothing.
    const auto at = std::find(files.begin(), files.end(), *selection);
    if (at == files.end()) return;
    files = MergeOrderSort::move(std::move(files), static_cast<int>(at - files.begin()), by);
    changed();
}

void MergeOrderEditor::remove(const fs::path& file) {
    // Takes out every entry with this path. The argument may be the selection itself, as from
    // handleKey(), so it must not be read after the reset.
    std::erase(files, file);
    if (selection == file) selection.reset();
    changed();
}

PresetOptions MergeOrderEditor::options(const std::optional<PresetOptions>& base) const {
    PresetOptions out = base.value_or(PresetOptions());
    MergeOptions m = merge;
    // The list is already in its final order, and the engines order by this field.
    m.sort = MergeSort::asGiven;
    m.background = hex(background);
    out.merge = m;
    // For other lists the base's media options pass through untouched. Here a missing music choice
    // clears the one in the base.
    if (allMedia()) {
        MediaOptions media = out.media.value_or(MediaOptions());
        media.music = music ? std::optional<std::string>(music->string()) : std::nullopt;
        media.loopMusic = loopMusic;
        out.media = media;
    }
    return out;
}

void MergeOrderEditor::dropped(int from, int to) {
    if (from < 0 || from >= static_cast<int>(files.size())) return;
    // The drop position is a gap in the list before removal, so moving down loses one place: in
    // [a, b, c, d], dropping 0 at 3 gives target 2 and [b, c, a, d].
    const int target = to > from ? to - 1 : to;
    files = MergeOrderSort::move(std::move(files), from, target - from);
    sort = MergeSort::asGiven;
    changed();
}

bool MergeOrderEditor::canRemove() const {
    // More than two files are required so that at least two remain to merge. remove() does not
    // check this itself, so callers ask here first.
    return selection && files.size() > 2 && std::find(files.begin(), files.end(), *selection) != files.end();
}

bool MergeOrderEditor::handleKey(const ToolKey& key) {
    constexpr std::uint16_t up = KeyCode::up, down = KeyCode::down, backspace = KeyCode::deleteBackward,
                            forwardDelete = KeyCode::deleteForward;
    if (key.has(ToolKey::alt) && (key.keyCode == up || key.keyCode == down)) {
        // Counts as handled even when nothing can move, for instance at either end of the list.
        move(key.keyCode == up ? -1 : 1);
        return true;
    }
    if (key.keyCode == backspace || key.keyCode == forwardDelete) {
        // Returning false leaves the key unhandled for the caller.
        if (!canRemove()) return false;
        remove(*selection);
        return true;
    }
    return false;
}

std::string MergeOrderEditor::detail(const fs::path& file, const DateText& date) {
    struct stat info {};
    // A file that cannot be read gives an empty text, without size or date.
    if (::stat(file.c_str(), &info) != 0) return {};
    std::string out = byteCountText(static_cast<std::int64_t>(info.st_size));
    if (date) {
        const auto when =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        const std::string text = date(when);
        if (!text.empty()) out += " · " + text;
    }
    return out;
}

std::optional<MergeOrderEditor::Colour> MergeOrderEditor::color(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    // Just six digits pass, so "#FFF" is refused. "#FF8040" gives 1, 0.502 and 0.251, with alpha
    // set to 1 whatever the channels say.
    if (text.size() != 6) return std::nullopt;
    const auto channels = hexChannels(text);
    if (!channels) return std::nullopt;
    const auto [red, green, blue, alpha] = *channels;
    return Colour{red / 255.0, green / 255.0, blue / 255.0, 1};
}

std::string MergeOrderEditor::hex(const Colour& colour) {
    // Clamped so that color() always reads the text back.
    const auto component = [](double v) {
        // Written as a negated test so that NaN also ends up as 0 and never reaches the cast.
        // Fractions are cut off: 0.5 gives 127, or 7F.
        if (!(v > 0)) return 0;
        return std::min(255, static_cast<int>(v * 255));
    };
    // Room for the hash, six digits and the terminating zero; the clamp to 255 keeps each
    // component at two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", component(colour.red), component(colour.green),
                  component(colour.blue));
    return text;
}

} // namespace KestCore
