/*
 * Shows one small tool window in which the user picks an action for a set of files. The window is
 * built on the first showing and kept, while the widget inside it is deleted and made again by
 * `content_` each time. That widget answers through two callbacks, which lead to `choose` or
 * `hide`. They reach the palette through the weak cell `self_`, so either may be called after the
 * palette is gone.
 */
#include "Kestrand/Shell/CommandPalette.hpp"

#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace Kestrand {

CommandPalette::CommandPalette(KestCore::Desk& desk, DeskActions& actions, Content content)
    : desk_(desk), actions_(actions), content_(std::move(content)), self_(std::make_shared<CommandPalette*>(this)) {}

// A callback that has already locked the cell still finds null here, which is why both callbacks
// test the pointer as well as the lock.
CommandPalette::~CommandPalette() { *self_ = nullptr; }

void CommandPalette::toggle() {
    if (panel_ && panel_->isVisible()) {
        hide();
        return;
    }
    presentActions(desk_.files());
}

void CommandPalette::presentActions(const Files& files) {
    if (!panel_) {
        panel_ = std::make_unique<Shelf>(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                      Qt::WindowStaysOnTopHint);
        panel_->setObjectName(QStringLiteral("commandPalette"));
        panel_->setFixedSize(width, height);
        auto* layout = new QVBoxLayout(panel_.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    panel_->setWindowTitle(QString::fromStdString(KestCore::L10n::t("shell.palette.title")));
    // Light unless the user chose otherwise; "시스템" follows the desktop.
    const std::string appearance = AppDelegate::storedAppearance();
    panel_->setPalette(ColorScheme::palette(appearance.empty() ? ColorScheme::Scheme::light
                                                               : ColorScheme::resolve(appearance)));
    // Each showing searches afresh for the files it was given.
    if (shown_) delete shown_.data();
    if (content_) {
        const std::weak_ptr<CommandPalette*> weak = self_;
        // `files` is copied into the callback, so the action runs on the files of this showing
        // even if the desk's change meanwhile.
        Choose choose = [weak, files](const KestCore::DropAction& action) {
            if (auto self = weak.lock(); self && *self) (*self)->choose(action, files);
        };
        Cancel cancel = [weak] {
            if (auto self = weak.lock(); self && *self) (*self)->hide();
        };
        shown_ = content_(panel_.get(), desk_, files, std::move(choose), std::move(cancel));
        if (shown_) panel_->layout()->addWidget(shown_);
    }
    KestCore::InteractionLog::event([&] { return "palette show files=" + std::to_string(files.size()); });
    // An available area of 1920×1040 at the origin puts the 458×398 panel at (731, 321). Without a
    // primary screen the position is left alone.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), panel_->size());
        frame.moveCenter(screen->availableGeometry().center());
        panel_->move(frame.topLeft());
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void CommandPalette::hide() {
    if (panel_) panel_->hide();
}

void CommandPalette::choose(const KestCore::DropAction& action, const Files& files) {
    hide();
    if (!files.empty()) {
        actions_.runDrop(action, files);
        return;
    }
    // Without files the action becomes the desk's, and the chooser asks for files to run it on.
    if (action.profile) desk_.apply(*action.profile);
    else desk_.useRecipe(action.recipe);
    // `pickFiles` takes its name patterns from the desk's current recipe, so the action has to be
    // on the desk before this call.
    actions_.pickFiles(true);
}

} // namespace Kestrand
