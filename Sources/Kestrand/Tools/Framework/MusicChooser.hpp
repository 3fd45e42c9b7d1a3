#pragma once
// The panel that asks for a music file, over the tool window that wants one.
#include <filesystem>
#include <optional>

class QWidget;

namespace Kestrand {

// Any file of an audio type the system knows; none when the user cancels.
std::optional<std::filesystem::path> chooseMusicFile(QWidget* over);

} // namespace Kestrand
