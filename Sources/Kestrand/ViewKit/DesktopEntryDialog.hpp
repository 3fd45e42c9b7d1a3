#pragma once
#include <QString>

#include <filesystem>
#include <functional>

class QWidget;

namespace Kestrand {

// Asks for an application's desktop entry among the desktop's application folders. Returns at
// once: the dialog is window-modal over `parent`, and `chosen` hears the file when the user
// confirms one (never on cancel).
void chooseDesktopEntry(QWidget* parent, const QString& title, std::function<void(const std::filesystem::path&)> chosen);

} // namespace Kestrand
