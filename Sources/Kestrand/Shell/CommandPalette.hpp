#pragma once
#include "Kestrand/Shell/DeskActions.hpp"
#include "Kestrand/ViewKit/Shelf.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DropAction.hpp"

#include <QPointer>

#include <functional>
#include <memory>

namespace Kestrand {

// The command palette's panel: shown for the desk's files by the hot key,
// hidden by it again. The panel's content, the action search, is made by
// `content`; until that view exists the panel stays empty.
class CommandPalette {
public:
    using Files = DeskActions::Files;
    using Choose = std::function<void(const KestCore::DropAction& action)>;
    using Cancel = std::function<void()>;
    using Content = std::function<QWidget*(QWidget* parent, KestCore::Desk& desk, const Files& files, Choose choose,
                                           Cancel cancel)>;

    static constexpr int width = 458;
    static constexpr int height = 398;

    CommandPalette(KestCore::Desk& desk, DeskActions& actions, Content content = {});
    ~CommandPalette();
    CommandPalette(const CommandPalette&) = delete;
    CommandPalette& operator=(const CommandPalette&) = delete;

    // Hides the panel when it shows, else shows it for the files on the desk.
    void toggle();
    // A fresh search over the actions for these files, centred and in front.
    void presentActions(const Files& files);

    Shelf* panel() const { return panel_.get(); }

private:
    void choose(const KestCore::DropAction& action, const Files& files);
    void hide();

    KestCore::Desk& desk_;
    DeskActions& actions_;
    Content content_;
    std::unique_ptr<Shelf> panel_;
    QPointer<QWidget> shown_;
    std::shared_ptr<CommandPalette*> self_;
};

} // namespace Kestrand
