#include "Kestrand/Settings/ShortcutsPage.hpp"

#include "Kestrand/Settings/SettingsRoot.hpp"

#include <QVBoxLayout>

namespace Kestrand {

ShortcutsPage::ShortcutsPage(KestCore::SettingsStore&, KestCore::GestureMonitor&, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slotPlaceholder(this));
}

} // namespace Kestrand
