#pragma once
// The gestures page of the settings window. Until its cards exist it shows
// the "coming soon" placeholder.
#include <QWidget>

namespace KestCore {
class GestureMonitor;
class SettingsStore;
} // namespace KestCore

namespace Kestrand {

class ShortcutsPage final : public QWidget {
public:
    ShortcutsPage(KestCore::SettingsStore& settings, KestCore::GestureMonitor& monitor, QWidget* parent = nullptr);
};

} // namespace Kestrand
