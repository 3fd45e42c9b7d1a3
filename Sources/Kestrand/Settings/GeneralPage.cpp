/*
 * Builds the general settings as a column of cards and keeps them in step with the settings store.
 * A control's handler writes one field through bind(), and the store's subscription brings the
 * result back through sync(), or through build() when the interface language has changed. System
 * work such as login entries, file dialogs and the reset question goes through the functions in
 * Parts, and library work through SettingsActions. Errors from these end up as footnotes on the
 * startup and library cards, which showMessages() finds by their position.
 */
#include "Kestrand/Settings/GeneralPage.hpp"

#include "Kestrand/Integration/ServiceFiles.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FilePicker.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/AppLanguage.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <charconv>
#include <exception>

namespace Kestrand {

namespace fs = std::filesystem;
using KestCore::L10n::t;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The picker's names are made by looping over this table, so a chosen index leads straight back to
// its language.
constexpr KestCore::AppLanguage languages[] = {KestCore::AppLanguage::auto_, KestCore::AppLanguage::ko,
                                               KestCore::AppLanguage::en, KestCore::AppLanguage::ja};
// The labels for this table and for proxyModes are written out by hand in build(). They must stay
// in the same order, because the picker hands back just an index: 2 here means quit.
constexpr KestCore::CloseAction closeActions[] = {KestCore::CloseAction::ask, KestCore::CloseAction::tray,
                                                  KestCore::CloseAction::quit};
constexpr KestCore::ProxyMode proxyModes[] = {KestCore::ProxyMode::system, KestCore::ProxyMode::none,
                                              KestCore::ProxyMode::custom};

// Gives the picker row for a stored value. A value the table lacks gives 0, so the picker still
// gets a valid row, the first one.
template <class Value, std::size_t N> int indexOf(const Value (&values)[N], Value value) {
    for (std::size_t i = 0; i < N; ++i)
        if (values[i] == value) return static_cast<int>(i);
    return 0;
}

// Puts widgets in one row without margins. The stretch goes before the widget with the given
// zero-based index and pushes it and those after it to the right: with three buttons and 2, the
// third stands alone at the right edge. The default of -1 matches no index, so no stretch is
// added.
QWidget* line(std::initializer_list<QWidget*> widgets, int stretchBefore = -1) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    int at = 0;
    for (QWidget* widget : widgets) {
        if (at++ == stretchBefore) layout->addStretch(1);
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    }
    return row;
}

QString historyText(int limit) { return qtext(t("general.historyLimit", limit)); }

} // namespace

// The page tests these functions before it calls them, so a caller can leave one empty to switch
// that piece of system work off.
GeneralPage::Parts GeneralPage::Parts::standard() {
    Parts parts;
    parts.setLaunchAtLogin = [](bool on) { AppPresence::setLaunchAtLogin(on); };
    parts.loginStatus = [] { return AppPresence::loginStatus(); };
    // Returns the text to show, or nothing when all went well. Just the first failed outcome is
    // reported, and removing the entry reports none.
    parts.setFileManagerEntry = [](bool on) -> std::optional<std::string> {
        if (!on) {
            ServiceFiles::remove();
            return std::nullopt;
        }
        for (const auto& outcome : ServiceFiles::install())
            if (outcome.kind == ActionFiles::Outcome::Kind::failed) return outcome.message;
        return std::nullopt;
    };
    parts.chooseImport = [](QWidget* parent) -> std::optional<fs::path> {
        const std::optional<QString> file = FilePicker::chooseFile(parent, QStringLiteral("JSON (*.json)"));
        // Cancelling and an empty name both become nullopt, so the caller has a single case to
        // test.
        if (!file || file->isEmpty()) return std::nullopt;
        return fs::path(file->toStdString());
    };
    parts.chooseExport = [](QWidget* parent, const std::string& proposed) -> std::optional<fs::path> {
        const std::optional<QString> file =
            FilePicker::chooseFile(parent, QStringLiteral("JSON (*.json)"), qtext(proposed));
        if (!file || file->isEmpty()) return std::nullopt;
        return fs::path(file->toStdString());
    };
    parts.confirmReset = [](QWidget* parent) {
        QMessageBox box(QMessageBox::Warning, qtext(t("general.library.resetConfirm")),
                        qtext(t("general.library.resetConfirm")), QMessageBox::NoButton, parent);
        box.setInformativeText(qtext(t("general.library.resetDetail")));
        QPushButton* reset = box.addButton(qtext(t("common.reset")), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(qtext(t("common.cancel")), QMessageBox::RejectRole);
        // Cancel is the default, so pressing Return does not reset. The result compares with the
        // reset button itself, which makes closing the box count as a no.
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == reset;
    };
    parts.reveal = [](const fs::path& folder) { KestCore::DesktopOpen::revealInBackground({folder}); };
    return parts;
}

GeneralPage::GeneralPage(KestCore::SettingsStore& settings, SettingsActions actions, Parts parts, QWidget* parent)
    : QScrollArea(parent), settings_(settings), actions_(std::move(actions)), parts_(std::move(parts)) {
    scrollingPage(*this, true);
    // Has to come before the subscription, since the callback's sync() uses the control pointers
    // that build() fills in.
    build();
    token_ = settings_.subscribe([this] {
        // A new language means new texts everywhere: the cards are made again (the old ones
        // go once the control that chose it has finished telling).
        if (KestCore::L10n::language() != builtLanguage_) build();
        else sync();
    });
}

// The callback holds this page's address, so the store must drop it before the page is gone.
GeneralPage::~GeneralPage() { settings_.unsubscribe(token_); }

// Changes one field by taking a fresh copy of the whole record and handing it back to the store.
// Reading the record at the moment of the write, not when the handler was made, keeps changes made
// in between by other controls.
template <class Value> void GeneralPage::bind(Value KestCore::AppSettings::*field, Value value) {
    KestCore::AppSettings record = settings_.settings();
    record.*field = std::move(value);
    settings_.setSettings(std::move(record));
}

// The proxy is a record inside the settings, and a member pointer reaches just the outer field. So
// the whole proxy is copied, changed and written back: a new host keeps the stored mode and port.
void GeneralPage::bindProxy(const std::function<void(KestCore::ProxySettings&)>& change) {
    KestCore::ProxySettings proxy = settings_.settings().proxy;
    change(proxy);
    bind(&KestCore::AppSettings::proxy, proxy);
}

// Makes all the cards from the current settings, both at the start and after a change of language.
// The handlers read the store again when they run, so none of them relies on the reference taken
// here.
void GeneralPage::build() {
    using KestCore::AppSettings;
    builtLanguage_ = KestCore::L10n::language();
    const AppSettings& now = settings_.settings();
    // Also empties the list of cards. Without this a second build would append to the old list,
    // and the positions used in showMessages() would point at cards about to be deleted.
    controls_ = Controls();
    auto* content = new QWidget;
    auto* stack = vbox(content, 18, {22, 22, 22, 22});
    // The order of the calls to card() fixes each card's index in controls_.cards. The startup and
    // library cards pass an empty footnote instead of nullopt because showMessages() writes into
    // theirs later.
    auto card = [&](const char* title, std::optional<std::string> footnote) {
        auto* made = new SettingsCard(t(title), std::move(footnote));
        controls_.cards.push_back(made);
        stack->addWidget(made);
        return made;
    };

    SettingsCard* startup = card("general.startup", std::string());
    controls_.login = new SwitchRow(t("general.login"), now.launchAtLogin);
    controls_.login->onToggled([this](bool on) { setLogin(on); });
    startup->addRow(controls_.login);
    controls_.fileManager = new SwitchRow(t("general.contextMenu"), now.servicesMenu, t("general.contextMenu.note"));
    // Unlike setLogin(), this stores the choice before it asks the system, and a failure leaves
    // the stored choice in place with the error below the card. The message shares loginMessage_
    // with the login switch, so the later of the two results is the one shown.
    controls_.fileManager->onToggled([this](bool on) {
        bind(&AppSettings::servicesMenu, on);
        if (!parts_.setFileManagerEntry) return;
        const std::optional<std::string> error = parts_.setFileManagerEntry(on);
        loginMessage_ = error.value_or(std::string());
        showMessages();
    });
    startup->addRow(controls_.fileManager);
    std::vector<std::string> names;
    for (auto language : languages) names.push_back(KestCore::AppLanguages::nativeName(language));
    controls_.language = new PickerRow(t("general.language"), names, indexOf(languages, now.language));
    controls_.language->onChosen([this](int index) { bind(&AppSettings::language, languages[index]); });
    startup->addRow(controls_.language);

    SettingsCard* icons = card("general.icons", t("general.icons.note"));
    controls_.dockIcon = new SwitchRow(t("general.dockIcon"), now.showDockIcon);
    controls_.dockIcon->onToggled([this](bool on) { bind(&AppSettings::showDockIcon, on); });
    icons->addRow(controls_.dockIcon);
    controls_.menuBarIcon = new SwitchRow(t("general.menuBarIcon"), now.showMenuBarIcon);
    controls_.menuBarIcon->onToggled([this](bool on) { bind(&AppSettings::showMenuBarIcon, on); });
    icons->addRow(controls_.menuBarIcon);
    controls_.closeAction = new PickerRow(t("general.closeAction"),
                                          {t("general.close.ask"), t("general.close.tray"), t("general.close.quit")},
                                          indexOf(closeActions, now.closeAction));
    controls_.closeAction->onChosen([this](int index) { bind(&AppSettings::closeAction, closeActions[index]); });
    icons->addRow(controls_.closeAction);

    SettingsCard* output = card("general.output", std::nullopt);
    output->addRow(new QLabel(qtext(t("general.defaultOutput"))));
    auto* modes = new QWidget;
    auto* modeLayout = new QVBoxLayout(modes);
    modeLayout->setContentsMargins(2, 0, 0, 0);
    // A button's id is the number of its OutputMode. The click handler casts the id back to the
    // mode, and sync() uses the same number to find the button to check.
    controls_.outputMode = new QButtonGroup(modes);
    for (auto [mode, key] : {std::pair{KestCore::OutputMode::same, "general.output.same"},
                             std::pair{KestCore::OutputMode::folder, "general.output.folder"}}) {
        auto* radio = new QRadioButton(qtext(t(key)));
        controls_.outputMode->addButton(radio, static_cast<int>(mode));
        modeLayout->addWidget(radio);
    }
    // idClicked comes from clicks and not from setChecked(), so sync() can check a button without
    // writing to the store.
    QObject::connect(controls_.outputMode, &QButtonGroup::idClicked, this,
                     [this](int id) { bind(&AppSettings::outputMode, static_cast<KestCore::OutputMode>(id)); });
    output->addRow(modes);
    controls_.outputFolder = new FolderField(now.outputFolder, parts_.chooseFolder);
    // Called for a folder the user picks and not for setPath(), so sync() can refresh the field
    // without causing another write.
    controls_.outputFolder->onChanged([this](const std::string& path) { bind(&AppSettings::outputFolder, path); });
    output->addRow(controls_.outputFolder);
    controls_.keepDates = new SwitchRow(t("general.keepDates"), now.keepDates);
    controls_.keepDates->onToggled([this](bool on) { bind(&AppSettings::keepDates, on); });
    output->addRow(controls_.keepDates);
    controls_.collect = new SwitchRow(t("general.collect"), now.collectMode);
    controls_.collect->onToggled([this](bool on) { bind(&AppSettings::collectMode, on); });
    output->addRow(controls_.collect);

    SettingsCard* browser = card("general.browser", t("general.lan.note"));
    controls_.browserFolder = new FolderField(now.browserFolder, parts_.chooseFolder);
    controls_.browserFolder->onChanged([this](const std::string& path) { bind(&AppSettings::browserFolder, path); });
    browser->addRow(line({new QLabel(qtext(t("general.browserFolder"))), controls_.browserFolder}, 1));
    controls_.localNetwork = new SwitchRow(t("general.lan"), now.allowLocalNetwork);
    controls_.localNetwork->onToggled([this](bool on) { bind(&AppSettings::allowLocalNetwork, on); });
    browser->addRow(controls_.localNetwork);

    SettingsCard* history = card("general.history", std::nullopt);
    controls_.historyLabel = new QLabel(historyText(now.historyLimit));
    controls_.history = new QSpinBox;
    // Range and value are set before the signal is connected, so filling in the box does not count
    // as a change by the user.
    controls_.history->setRange(20, 2000);
    controls_.history->setSingleStep(50);
    controls_.history->setValue(now.historyLimit);
    controls_.history->setAccessibleName(controls_.historyLabel->text());
    QObject::connect(controls_.history, &QSpinBox::valueChanged, this,
                     [this](int value) { bind(&AppSettings::historyLimit, value); });
    history->addRow(line({controls_.historyLabel, controls_.history}, 1));

    SettingsCard* proxy = card("general.proxy", std::nullopt);
    controls_.proxyMode = new PickerRow(t("general.proxy.mode"),
                                        {t("general.proxy.system"), t("general.proxy.none"), t("general.proxy.custom")},
                                        indexOf(proxyModes, now.proxy.mode));
    controls_.proxyMode->onChosen(
        [this](int index) { bindProxy([index](KestCore::ProxySettings& proxy) { proxy.mode = proxyModes[index]; }); });
    proxy->addRow(controls_.proxyMode);
    controls_.proxyHost = new QLineEdit(qtext(now.proxy.host));
    controls_.proxyHost->setPlaceholderText(qtext(t("general.proxy.host")));
    // textEdited is sent for typing but not for setText(), so the text that sync() puts in is not
    // written back.
    QObject::connect(controls_.proxyHost, &QLineEdit::textEdited, this, [this](const QString& text) {
        bindProxy([host = text.toStdString()](KestCore::ProxySettings& proxy) { proxy.host = host; });
    });
    controls_.proxyPort = new QLineEdit(QString::number(now.proxy.port));
    controls_.proxyPort->setPlaceholderText(qtext(t("general.proxy.port")));
    controls_.proxyPort->setFixedWidth(80);
    // Nine digits at most keep the number within an int. The empty text is allowed too, because
    // QLineEdit holds back editingFinished while its validator finds the text unacceptable, and
    // the handler below deals with an empty field.
    controls_.proxyPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), controls_.proxyPort));
    // Written when the user is done with the field: the store keeps the port within 1…65535,
    // and a clamp while typing would fight the next digit.
    QObject::connect(controls_.proxyPort, &QLineEdit::editingFinished, this, [this] {
        const std::string digits = controls_.proxyPort->text().toStdString();
        long long port = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // A port that is too large is passed on for the store to limit: 70000 goes in as 70000,
        // comes back as 65535, and the sync() at the end shows that number.
        const int value = static_cast<int>(std::min<long long>(port, 1'000'000));
        // An emptied field writes nothing; sync() puts the stored port back.
        if (digits.empty()) {
            sync();
            return;
        }
        bindProxy([value](KestCore::ProxySettings& proxy) { proxy.port = value; });
        // Called directly so that the field shows the port as stored even if the store reports no
        // change, for instance when the limited value equals the old one.
        sync();
    });
    controls_.proxyRow = line({controls_.proxyHost, controls_.proxyPort});
    proxy->addRow(controls_.proxyRow);

    SettingsCard* libraryCard = card("general.library", std::string());
    controls_.importButton = new QPushButton(qtext(t("general.library.import")));
    controls_.exportButton = new QPushButton(qtext(t("general.library.export")));
    controls_.resetButton = new QPushButton(qtext(t("general.library.reset")));
    // Starts from the button's own palette so that just the text colour differs from the other
    // buttons.
    QPalette destructive = controls_.resetButton->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xE5, 0x48, 0x4D));
    controls_.resetButton->setPalette(destructive);
    QObject::connect(controls_.importButton, &QPushButton::clicked, this, [this] { importLibrary(); });
    QObject::connect(controls_.exportButton, &QPushButton::clicked, this, [this] { exportLibrary(); });
    QObject::connect(controls_.resetButton, &QPushButton::clicked, this, [this] { resetLibrary(); });
    libraryCard->addRow(line({controls_.importButton, controls_.exportButton, controls_.resetButton}, 2));

    SettingsCard* data = card("general.data", std::nullopt);
    const QString folder = qtext(settings_.fileURL().parent_path().string());
    controls_.dataPath = new QLabel;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Adding 0.5 before the cast rounds to the nearest pixel: a zoom of 1.25 gives 12.5 and so 13.
    mono.setPixelSize(static_cast<int>(10 * themeOf(this).uiZoom + 0.5));
    controls_.dataPath->setFont(mono);
    // Measured with the same font the label has just been given. The tooltip keeps the full path.
    controls_.dataPath->setText(QFontMetrics(mono).elidedText(folder, Qt::ElideMiddle, 320));
    controls_.dataPath->setToolTip(folder);
    setTextColour(*controls_.dataPath, secondaryInk(themeOf(this)));
    controls_.revealButton = new QPushButton(qtext(t("general.data.reveal")));
    QObject::connect(controls_.revealButton, &QPushButton::clicked, this, [this] { revealDataFolder(); });
    data->addRow(line({controls_.dataPath, controls_.revealButton}, 1));
    stack->addStretch(1);

    // setWidget() would delete the old content at once, perhaps while its language picker is still
    // inside its handler. Taking the widget out first and using deleteLater() puts the deletion
    // off until control is back in the event loop.
    if (QWidget* old = takeWidget()) old->deleteLater();
    setWidget(content);
    // Sets what the steps above leave open: the checked output mode, which rows are visible, and
    // the messages, which outlive a rebuild because they are kept in the page and not in
    // controls_.
    sync();
}

// Copies the store's values into the controls, one way. It runs after the page's own writes as
// well, so a control must not answer this refresh with another write.
void GeneralPage::sync() {
    const KestCore::AppSettings& now = settings_.settings();
    controls_.login->setOn(now.launchAtLogin);
    controls_.fileManager->setOn(now.servicesMenu);
    controls_.language->setCurrent(indexOf(languages, now.language));
    controls_.dockIcon->setOn(now.showDockIcon);
    controls_.menuBarIcon->setOn(now.showMenuBarIcon);
    controls_.closeAction->setCurrent(indexOf(closeActions, now.closeAction));
    // A stored mode without a radio button leaves the present choice alone.
    if (QAbstractButton* mode = controls_.outputMode->button(static_cast<int>(now.outputMode))) mode->setChecked(true);
    controls_.outputFolder->setPath(now.outputFolder);
    // The folder matters just when files go to a fixed folder, so the field is hidden in the other
    // mode.
    controls_.outputFolder->setVisible(now.outputMode == KestCore::OutputMode::folder);
    controls_.keepDates->setOn(now.keepDates);
    controls_.collect->setOn(now.collectMode);
    controls_.browserFolder->setPath(now.browserFolder);
    controls_.localNetwork->setOn(now.allowLocalNetwork);
    controls_.historyLabel->setText(historyText(now.historyLimit));
    if (controls_.history->value() != now.historyLimit) {
        // The box limits what it is given to 20…2000. With signals blocked, a stored limit of 5000
        // shows as 2000 here without that number being written to the store.
        const QSignalBlocker quiet(controls_.history);
        controls_.history->setValue(now.historyLimit);
    }
    controls_.proxyMode->setCurrent(indexOf(proxyModes, now.proxy.mode));
    controls_.proxyRow->setVisible(now.proxy.mode == KestCore::ProxyMode::custom);
    // Typing a host writes it on every keystroke and leads back here. Setting equal text again
    // would move the cursor to the end in the middle of an edit, hence the comparison.
    if (controls_.proxyHost->text().toStdString() != now.proxy.host) controls_.proxyHost->setText(qtext(now.proxy.host));
    if (!controls_.proxyPort->hasFocus() || controls_.proxyPort->text() != QString::number(now.proxy.port))
        controls_.proxyPort->setText(QString::number(now.proxy.port));
    showMessages();
}

// The indexes follow the order in which build() makes the cards: startup is 0, then icons, output,
// browser, history and proxy, which makes library 6. Adding or moving a card before these means
// changing the numbers here. An empty message hides its footnote.
void GeneralPage::showMessages() {
    const std::pair<SettingsCard*, const std::string*> notes[] = {{controls_.cards[0], &loginMessage_},
                                                                  {controls_.cards[6], &libraryMessage_}};
    for (auto [card, message] : notes) {
        card->footnote()->setText(qtext(*message));
        card->footnote()->setVisible(!message->empty());
    }
}

// Asks the system first and stores the setting after that succeeds. If the call throws, the store
// still has the old value, and sync() puts the switch back to it and shows the error.
void GeneralPage::setLogin(bool on) {
    try {
        if (parts_.setLaunchAtLogin) parts_.setLaunchAtLogin(on);
    } catch (const std::exception& error) {
        loginMessage_ = t("general.login.error", std::string(error.what()));
        sync();
        return;
    }
    loginMessage_.clear();
    bind(&KestCore::AppSettings::launchAtLogin, on);
    sync();
}

void GeneralPage::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (!parts_.loginStatus) return;
    // The user may have removed the entry (or added one) behind the page's back.
    std::optional<bool> actual;
    // When the status is notFound, actual stays empty and the stored setting is kept, as there is
    // nothing definite to compare it with.
    switch (parts_.loginStatus()) {
    case AppPresence::LoginStatus::enabled: actual = true; break;
    case AppPresence::LoginStatus::notRegistered: actual = false; break;
    case AppPresence::LoginStatus::notFound: break;
    }
    // Writes the setting directly and not through setLogin(), because the system is already in
    // that state. The comparison avoids a write each time the page is shown.
    if (actual && *actual != settings_.settings().launchAtLogin) bind(&KestCore::AppSettings::launchAtLogin, *actual);
}

// Runs one library action and turns a thrown exception into the library card's message. Success
// clears the message of an earlier failure.
void GeneralPage::library(const std::function<void()>& action) {
    try {
        action();
        libraryMessage_.clear();
    } catch (const std::exception& error) {
        libraryMessage_ = error.what();
    }
    showMessages();
}

void GeneralPage::importLibrary() {
    if (!parts_.chooseImport) return;
    const std::optional<fs::path> file = parts_.chooseImport(this);
    // Cancelling returns before library() is called, so an earlier message stays on the card.
    if (!file || !actions_.importLibrary) return;
    library([&] { actions_.importLibrary(*file); });
}

void GeneralPage::exportLibrary() {
    if (!parts_.chooseExport) return;
    // exportName is the file name the dialog proposes.
    const std::optional<fs::path> file = parts_.chooseExport(this, exportName);
    if (!file || !actions_.exportLibrary) return;
    library([&] { actions_.exportLibrary(*file); });
}

void GeneralPage::resetLibrary() {
    // The tests run from left to right and stop at the first that fails: without a function to ask
    // with, or without a yes, nothing is reset.
    if (!parts_.confirmReset || !parts_.confirmReset(this) || !actions_.resetLibrary) return;
    library([&] { actions_.resetLibrary(); });
}

void GeneralPage::revealDataFolder() {
    const fs::path folder = settings_.fileURL().parent_path();
    std::error_code ignored;
    // The folder may not exist yet, and there would be nothing to reveal. This overload reports
    // failure through the error code instead of throwing, and the reveal is tried either way.
    fs::create_directories(folder, ignored);
    if (parts_.reveal) parts_.reveal(folder);
}

} // namespace Kestrand
