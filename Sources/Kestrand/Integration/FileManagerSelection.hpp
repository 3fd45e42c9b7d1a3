#pragma once
#include "KestCore/SystemKit/Gestures/FinderSelection.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace Kestrand::FileManagerSelection {

// What the window manager tells: the classes of every managed window (none
// when it keeps no list), and the class of the active one.
struct Windows {
    std::function<std::optional<std::vector<std::string>>()> classes;
    std::function<std::optional<std::string>()> frontmost;
};

// The reader's desktop: a file manager runs while one of its windows is
// managed (an unreadable list counts as one, as for gestures); it is in front
// when the active window is one of its; the selection is the files copied last
// (`clipboard`; null: none).
KestCore::FinderSelection::Desktop desktop(Windows windows, std::function<const QMimeData*()> clipboard);

// FinderSelection::read over that desktop: the files, or a UserError with the
// failure's text.
std::vector<std::filesystem::path> read(bool requireFrontmost, const KestCore::FinderSelection::Desktop& desktop);

} // namespace Kestrand::FileManagerSelection
