#pragma once
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// One piece of the edit as the player's edit list holds it: pieces back to back, no gaps.
struct EdlEntry {
    int piece = 0; // index into the edit's pieces
    double sourceStart = 0;
    double sourceLength = 0;
    double edlStart = 0; // where it begins on the list's own timeline
    bool operator==(const EdlEntry&) const = default;
};

// What the preview does at one output second.
struct PreviewMoment {
    std::optional<int> piece; // none in a gap or past the last piece
    double edlTime = 0;       // in a gap, where the next piece begins
    double speed = 1;
    double gain = 0;                 // the source's sound, linear, with the fades
    double black = 0;                // opacity of the black over the picture, 0…1
    std::optional<double> musicTime; // none while the music is silent
    double musicGain = 0;
    bool operator==(const PreviewMoment&) const = default;
};

// Output time against the edit list's time, and the gains and fades the export applies, so
// that the preview sounds like the export.
class PreviewClock {
public:
    // `musicDuration` 0 without music.
    explicit PreviewClock(const ClipEdit& edit, double musicDuration = 0);

    const std::vector<EdlEntry>& entries() const { return entries_; }
    double duration() const { return duration_; }
    PreviewMoment at(double output) const;
    // The output second of a time on the list, within `piece` when given (the list's time
    // alone is ambiguous only at a boundary).
    double outputAt(double edlTime, std::optional<int> piece = std::nullopt) const;
    // The linear fade-in × fade-out envelope at an output second.
    double fade(double output) const;

private:
    ClipEdit edit_;
    std::vector<ClipSegment> segments_;
    std::vector<EdlEntry> entries_;
    double duration_ = 0;
    double musicDuration_ = 0;
    double musicLength_ = 0; // of all chunks together
    double fadeIn_ = 0, fadeOut_ = 0;
};

// The player's edit list of a clock's entries.
namespace EdlBuilder {

// "# mpv EDL v0", then one "%len%path,start,length" line per entry; every path in the
// byte-length form so that no character of a file name can start a field or an entry.
std::string text(const fs::path& source, const std::vector<EdlEntry>& entries);
// "%len%" and the bytes.
std::string field(std::string_view bytes);

} // namespace EdlBuilder

} // namespace KestCore
