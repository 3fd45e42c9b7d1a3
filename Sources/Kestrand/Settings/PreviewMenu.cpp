/*
 * Shows a working DragMenu that fills the widget. show() builds one when the identity strings
 * differ from the last or no menu stands yet, and its callbacks translate a picked index or a
 * search into the functions given in the inputs. Size and palette changes are handed on to the
 * standing menu without a rebuild.
 */
#include "Kestrand/Settings/PreviewMenu.hpp"

#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <QEvent>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Kestrand {

namespace fs = std::filesystem;
using KestCore::DropAction;
using KestCore::MenuEntry;

PreviewMenu::PreviewMenu(fs::path defaults, QWidget* parent) : QWidget(parent), defaults_(std::move(defaults)) {}

int PreviewMenu::storedQuality(const fs::path& defaults) {
    constexpr int fallback = 90;
    std::optional<KestCore::Json> stored;
    try {
        stored = defaults.empty() ? KestCore::UserDefaults::value("quality")
                                  : KestCore::UserDefaults::value("quality", defaults);
    } catch (const std::exception&) {
        return fallback;
    }
    // Signed and unsigned numbers are handled apart, since reading a huge unsigned one as signed
    // could turn it negative. With a 32-bit int, 3000000000 becomes 2147483647.
    if (!stored || !stored->is_number_integer()) return fallback;
    // A whole number beyond an int is shown at the nearest one rather than wrapped round.
    if (stored->is_number_unsigned()) return int(std::min<std::uint64_t>(stored->get<std::uint64_t>(), INT_MAX));
    return int(std::clamp<std::int64_t>(stored->get<std::int64_t>(), INT_MIN, INT_MAX));
}

std::vector<MenuEntry> PreviewMenu::entries(const std::vector<DropAction>& actions, int quality) {
    std::vector<MenuEntry> out;
    out.reserve(actions.size());
    // Entry and action share their position, which lets the choose callback in show() find the
    // action by the picked index.
    for (const DropAction& action : actions)
        out.push_back({action.profile ? action.profile->name : KestCore::QuickMenu::label(action.recipe),
                       action.menuDetail(quality), action});
    return out;
}

void PreviewMenu::show(const std::vector<std::string>& identity, Inputs inputs) {
    // Inputs that change under the same identity are dropped, so the identity has to cover
    // whatever should rebuild the menu.
    if (identity_ == identity && host_) return;
    identity_ = identity;
    ++builds_;
    KestCore::MenuKit::CursorPages pages(inputs.layout, int(inputs.actions.size()), inputs.slots, inputs.gridCols,
                                         inputs.gridRows);
    const KestCore::QuickMenu::Colour c = KestCore::QuickMenu::color(inputs.accent);
    DragMenu::Files files;
    for (const fs::path& file : inputs.files) files.push_back(file.string());
    // The callbacks keep their own copies: the menu lives as long as this identity.
    auto choose = [actions = inputs.actions, chosen = inputs.choose](std::optional<int> index, const DragMenu::Files&) {
        // No index, one outside the actions, or no function to call: the pick does nothing.
        if (!index || *index < 0 || std::size_t(*index) >= actions.size() || !chosen) return;
        const DropAction& action = actions[std::size_t(*index)];
        chosen(action.profile ? action.profile->name : action.recipe.name);
    };
    auto search = [searched = inputs.search](const DragMenu::Files&) {
        if (searched) searched();
    };
    auto* menu = new DragMenu(std::move(pages), entries(inputs.actions, storedQuality(defaults_)), std::move(files),
                              {c.red, c.green, c.blue, 1}, DragMenu::State::Mode::preview, std::move(choose),
                              std::move(search));
    menu->dark = studioDark(*this);
    // The old menu may be inside its own click now: it goes once the event is done.
    if (host_) {
        host_->hide();
        host_->deleteLater();
    }
    host_ = new Host(menu);
    // A child added to a widget already on screen stays hidden until show() is called, so it gets
    // its geometry first and appears at full size.
    host_->setParent(this);
    host_->setGeometry(rect());
    host_->show();
}

void PreviewMenu::resizeEvent(QResizeEvent*) {
    if (host_) host_->setGeometry(rect());
}

void PreviewMenu::changeEvent(QEvent* event) {
    // The menu keeps its darkness as a plain flag, set when it was built, so a new palette has to
    // be carried over by hand.
    if (event->type() == QEvent::PaletteChange && menu()) {
        menu()->dark = studioDark(*this);
        menu()->update();
    }
    QWidget::changeEvent(event);
}

} // namespace Kestrand
