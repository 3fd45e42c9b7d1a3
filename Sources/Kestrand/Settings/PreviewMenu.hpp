#pragma once
// The interface page's live preview of the cursor menu: the sample actions in a paged drag
// menu, clickable, in the configured layout, item count, grid and accent.
#include "Kestrand/Menu/Glass/MenuMaterialHost.hpp"
#include "Kestrand/Menu/Surface/DragMenu.hpp"

#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Desk/MenuEntry.hpp"
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Kestrand {

class PreviewMenu final : public QWidget {
public:
    using Host = MenuGlass::MenuMaterialHost<DragMenu>;

    struct Inputs {
        KestCore::MenuKit::CursorLayout layout = KestCore::MenuKit::CursorLayout::radial;
        std::optional<int> slots, gridCols, gridRows;
        std::vector<KestCore::DropAction> actions;
        std::vector<std::filesystem::path> files;
        std::string accent;
        // The chosen action's profile name, else its recipe's full name.
        std::function<void(const std::string&)> choose;
        // The page bar's middle was used; no files are passed on.
        std::function<void()> search;
    };

    // `defaults`: the user defaults file the "quality" is read from; empty, the standard one.
    explicit PreviewMenu(std::filesystem::path defaults = {}, QWidget* parent = nullptr);

    // Shows a menu made from the inputs when the identity differs from the shown one's;
    // the same identity keeps the shown menu, its page and hover, whatever else changed.
    void show(const std::vector<std::string>& identity, Inputs inputs);
    // How many menus have been made so far.
    int builds() const { return builds_; }
    Host* host() const { return host_; }
    DragMenu* menu() const { return host_ ? host_->surface() : nullptr; }

    // One entry per action, in order: the profile's name or the recipe's short label, and
    // the action's detail line at that quality.
    static std::vector<KestCore::MenuEntry> entries(const std::vector<KestCore::DropAction>& actions, int quality);
    // The stored "quality" when it is a whole JSON number, else 90.
    static int storedQuality(const std::filesystem::path& defaults);

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    std::filesystem::path defaults_;
    std::optional<std::vector<std::string>> identity_;
    Host* host_ = nullptr;
    int builds_ = 0;
};

} // namespace Kestrand
