/*
 * Connects the menu panel's drop hooks to BrowserDrop, turning its file paths into the strings the
 * panel submits.
 */
#include "Kestrand/Integration/MenuDropIntake.hpp"

#include <QMimeData>

namespace Kestrand::MenuDropIntake {

bool accepts(const QMimeData& data) { return BrowserDrop::offers(data); }

MenuPanel::DropReceiver receiver(std::function<BrowserDrop::Desk()> desk) {
    return [desk = std::move(desk)](const KestCore::MenuKit::MenuDrop& drop, MenuPanel::Submit submit) {
        // Without the toolkit's data only the files the view read are there.
        if (!drop.native) {
            // False tells the caller the drop was not taken, and `submit` is not called.
            if (drop.paths.empty()) return false;
            submit(drop.paths);
            return true;
        }
        // The cast is unchecked: whoever fills `native` must store a QMimeData there. The result
        // shares its ownership.
        const auto data = std::static_pointer_cast<const QMimeData>(drop.native);
        const auto toStrings = [submit](BrowserDrop::Files files) {
            MenuPanel::Files paths;
            for (const auto& file : files) paths.push_back(file.string());
            submit(std::move(paths));
        };
        return BrowserDrop::receiveQueued(*data, toStrings, desk(), [submit] { submit(std::nullopt); });
    };
}

void install(MenuPanel& panel) {
    panel.dropFilter = accepts;
    panel.dropReceiver = receiver();
}

} // namespace Kestrand::MenuDropIntake
