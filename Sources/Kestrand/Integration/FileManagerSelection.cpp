/*
 * Answers the selection reader's questions from the window manager and the clipboard, and turns a
 * failed read into an exception. desktop() only packs closures: nothing is asked until one is
 * called, so an answer reflects that moment and not the time of packing.
 */
#include "Kestrand/Integration/FileManagerSelection.hpp"

#include "Kestrand/Integration/Pasteboard.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/SystemKit/Gestures/WindowProbe.hpp"

#include <algorithm>

namespace Kestrand::FileManagerSelection {

using KestCore::FinderSelection::Failure;

KestCore::FinderSelection::Desktop desktop(Windows windows, std::function<const QMimeData*()> clipboard) {
    KestCore::FinderSelection::Desktop out;
    out.fileManagerRunning = [classes = windows.classes] {
        const std::optional<std::vector<std::string>> all = classes ? classes() : std::nullopt;
        // A missing closure and an unreadable list both end here; a list that was read but is
        // empty goes on and gives false.
        if (!all) return true;
        return std::any_of(all->begin(), all->end(),
                           [](const std::string& name) { return KestCore::WindowProbe::isFileManagerClass(name); });
    };
    out.fileManagerFrontmost = [frontmost = windows.frontmost] {
        const std::optional<std::string> name = frontmost ? frontmost() : std::nullopt;
        // The opposite default to the one above: an unknown active window does not count as a file
        // manager.
        return name && KestCore::WindowProbe::isFileManagerClass(*name);
    };
    // The copied files written as the selection reader takes them: one path a line.
    out.copiedFiles = [clipboard = std::move(clipboard)]() -> std::variant<std::string, Failure> {
        const QMimeData* data = clipboard ? clipboard() : nullptr;
        std::string lines;
        // No data is the empty string, a selection of nothing, and not a Failure.
        if (!data) return lines;
        for (const std::filesystem::path& file : Pasteboard(*data).fileURLs()) lines += file.string() + "\n";
        return lines;
    };
    return out;
}

std::vector<std::filesystem::path> read(bool requireFrontmost, const KestCore::FinderSelection::Desktop& desktop) {
    KestCore::FinderSelection::Result result = KestCore::FinderSelection::read(requireFrontmost, desktop);
    if (const Failure* failure = std::get_if<Failure>(&result)) throw KestCore::UserError(failure->errorDescription());
    return std::get<std::vector<std::filesystem::path>>(std::move(result));
}

} // namespace Kestrand::FileManagerSelection
