#pragma once
// The general settings page: start-up, icons, output, browser intake, history,
// proxy, the library file and the data folder, as eight cards over the store.
// Main thread only.
#include "Kestrand/Integration/AppPresence.hpp"
#include "Kestrand/Settings/FolderField.hpp"
#include "Kestrand/Settings/SettingsPageParts.hpp"

#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <QScrollArea>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace KestCore {
class SettingsStore;
}

namespace Kestrand {

class GeneralPage final : public QScrollArea {
public:
    // What the page asks of the system, passed by its host so that tests never block.
    struct Parts {
        std::function<void(bool on)> setLaunchAtLogin; // throws with the system's description
        std::function<AppPresence::LoginStatus()> loginStatus;
        // Installs or removes the file-manager entries; the error text, if any.
        std::function<std::optional<std::string>(bool on)> setFileManagerEntry;
        std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseImport;
        std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::string& proposed)> chooseExport;
        std::function<bool(QWidget* parent)> confirmReset;
        std::function<void(const std::filesystem::path& folder)> reveal;
        FolderField::Chooser chooseFolder = FolderField::standardChooser();

        // The running system's: autostart entry, action files, file dialogs, a message box,
        // the file manager.
        static Parts standard();
    };

    GeneralPage(KestCore::SettingsStore& settings, SettingsActions actions, Parts parts, QWidget* parent = nullptr);
    ~GeneralPage() override;

    // Turns the login item on or off; the field is written only when that worked.
    void setLogin(bool on);
    void importLibrary();
    void exportLibrary();
    void resetLibrary();
    void revealDataFolder();

    // Footnotes of the start-up and library cards; empty when none shows.
    const std::string& loginMessage() const { return loginMessage_; }
    const std::string& libraryMessage() const { return libraryMessage_; }

    // The controls, for the tests and the demo's coordinates.
    struct Controls {
        SwitchRow* login = nullptr;
        SwitchRow* fileManager = nullptr;
        PickerRow* language = nullptr;
        SwitchRow* dockIcon = nullptr;
        SwitchRow* menuBarIcon = nullptr;
        PickerRow* closeAction = nullptr;
        QButtonGroup* outputMode = nullptr;
        FolderField* outputFolder = nullptr;
        SwitchRow* keepDates = nullptr;
        SwitchRow* collect = nullptr;
        FolderField* browserFolder = nullptr;
        SwitchRow* localNetwork = nullptr;
        QLabel* historyLabel = nullptr;
        QSpinBox* history = nullptr;
        PickerRow* proxyMode = nullptr;
        QWidget* proxyRow = nullptr;
        QLineEdit* proxyHost = nullptr;
        QLineEdit* proxyPort = nullptr;
        QPushButton* importButton = nullptr;
        QPushButton* exportButton = nullptr;
        QPushButton* resetButton = nullptr;
        QLabel* dataPath = nullptr;
        QPushButton* revealButton = nullptr;
        std::vector<SettingsCard*> cards;
    };
    const Controls& controls() const { return controls_; }

    static constexpr const char* exportName = "Kestrand Library.json";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void sync();
    void showMessages();
    // Assigns the whole record with one field changed, so the store's rules run on every change.
    template <class Value> void bind(Value KestCore::AppSettings::*field, Value value);
    void bindProxy(const std::function<void(KestCore::ProxySettings&)>& change);
    void library(const std::function<void()>& action);

    KestCore::SettingsStore& settings_;
    SettingsActions actions_;
    Parts parts_;
    Controls controls_;
    std::string builtLanguage_;
    std::string loginMessage_;
    std::string libraryMessage_;
    KestCore::Observable::Token token_ = 0;
};

} // namespace Kestrand
