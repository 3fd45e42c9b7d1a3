/*
 * Wires the phone feature together: a connect model gets the main queue, server sessions, a clock
 * and the desktop clipboard, and a window controller is then built on that model. The model has to
 * exist before the window, which takes it by reference. Two static factories supply what the model
 * needs from the desktop side, the ZIP closure and the clipboard adapter.
 */
#include "Kestrand/Phone/PhoneLink.hpp"

#include "Kestrand/ViewKit/FilePicker.hpp"

#include "KestCore/Formats/Packages/StoreZipWriter.hpp"
#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace Kestrand {

namespace {

class QtClipboard final : public KestCore::PhoneClipboard {
public:
    // An absent clipboard and one without text give the same answer, nullopt, so a caller never
    // receives an empty string.
    std::optional<std::string> text() const override {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return std::nullopt;
        const QString text = clipboard->text();
        if (text.isEmpty()) return std::nullopt;
        return text.toStdString();
    }
    void setText(const std::string& text) override {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(QString::fromStdString(text));
        }
    }
};

} // namespace

KestCore::PhoneTransfers::Zipper PhoneLink::storedZip() {
    return [](const std::filesystem::path& folder, const std::filesystem::path& to,
              const std::function<bool(const std::filesystem::path&)>& skip) {
        // The last argument is called by the writer with a message, which is dropped here: the
        // throw leaves through zip() and reaches the caller as a tooLarge error.
        KestCore::StoreZipWriter::zip(folder, to, skip, [](const std::string&) {
            throw KestCore::SharedFolderError(KestCore::SharedFolderError::Kind::tooLarge);
        });
    };
}

std::shared_ptr<KestCore::PhoneClipboard> PhoneLink::desktopClipboard() { return std::make_shared<QtClipboard>(); }

PhoneLink::PhoneLink(std::filesystem::path sharedFolder, std::function<KestCore::ThemeSettings()> theme) {
    KestCore::PhoneConnectModel::Setup setup;
    setup.sharedFolder = std::move(sharedFolder);
    setup.main = KestCore::MainQueue::main();
    // Reads setup.main, as the clock below does, so the queue must be assigned before both.
    setup.sessions = KestCore::PhoneConnectModel::serverSessions(setup.main, storedZip());
    setup.clock = KestCore::Clock::system(setup.main);
    setup.clipboard = desktopClipboard();
    model_ = std::make_unique<KestCore::PhoneConnectModel>(std::move(setup));
    ConnectView::Parts parts;
    // Uses window_, which is assigned only at the end of this constructor, so the closure must not
    // run before then.
    parts.chooseFolder = [this]() -> std::optional<std::filesystem::path> {
        const std::optional<QString> chosen =
            FilePicker::chooseFolder(window_->window(), QString::fromStdString(KestCore::L10n::t("phone.folder.choose")),
                                     QString::fromStdString(model_->sharedFolder().string()));
        // A cancelled dialog and an empty path both mean that no folder was chosen.
        if (!chosen || chosen->isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen->toStdString());
    };
    parts.reveal = [](const std::filesystem::path& folder) { KestCore::DesktopOpen::revealInBackground({folder}); };
    window_ = std::make_unique<ConnectWindowController>(*model_, std::move(theme), std::move(parts));
}

PhoneLink::~PhoneLink() {
    // The window holds a reference to the model, so it has to go first.
    window_.reset();
    model_.reset();
}

} // namespace Kestrand
