// test-label: one-look
// Every control, hint and pop-up readable in both schemes, measured on the pictures the windows
// draw with the application's look: an empty radio button and check box show their indicator,
// a text field its edge, the compression question's hints their words, all at least 3:1
// against what they stand on; menus, pickers' lists and message boxes take the scheme of the
// window that opens them, and so does the settings window's close question. Pictures go to build/test-artefacts/one-look/.
#include "Kestrand/Phone/ConnectWindowController.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/SettingsRoot.hpp"
#include "Kestrand/Settings/SettingsWindowController.hpp"
#include "Kestrand/Settings/ShortcutsPage.hpp"
#include "Kestrand/Settings/WatchPage.hpp"
#include "Kestrand/Tools/Dialogs/AskCompressionToolView.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/ViewKit/ApplicationLook.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/PhoneConnectBed.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include <cmath>

using namespace Kestrand;
namespace fs = std::filesystem;

namespace {

// Refuses to install, so the gesture monitor that the shortcuts page needs never listens to real
// input during the test.
class NoTap final : public KestCore::GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye finds it. Black gives 0 and white 1; a channel at 0.5 counts for only about 0.21.
double luminance(const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The strongest contrast any pixel of `area` has against `paper`.
double strongest(const QImage& picture, const QRect& area, const QColor& paper) {
    // Starts at 1, the lowest ratio there is, which is also the answer when the area lies wholly
    // outside the picture. The best pixel counts, not the average, so the soft edges of thin lines
    // and letters do not pull the result down.
    double best = 1;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrast(picture.pixelColor(x, y), paper));
    return best;
}

// Where a widget lies in a picture of its window.
QRect placed(QWidget* widget, QWidget* window) {
    // `window` must be an ancestor of the widget. The result is in widget units and is used
    // directly as picture pixels, which agree at a device pixel ratio of 1.
    return QRect(widget->mapTo(window, QPoint()), widget->size());
}

// The scheme the settings fix, for the application's palette and the tool windows.
struct FixedScheme {
    // The policy is in place before the change is announced, so whoever reacts to the announcement
    // already reads the new scheme.
    explicit FixedScheme(ColorScheme::Scheme scheme) {
        ColorScheme::setSchemePolicy([scheme]() -> std::optional<ColorScheme::Scheme> { return scheme; });
        ColorScheme::schemePolicyChanged();
    }
    // Leaves no policy at all, not the one that was there before. Two of these must therefore not
    // overlap: the first has to be gone before the next is made.
    ~FixedScheme() {
        ColorScheme::setSchemePolicy(nullptr);
        ColorScheme::schemePolicyChanged();
    }
};

// Several turns, because handling one event can post another, such as a layout followed by a
// repaint. The number is fixed, so this cannot hang, but slower work needs pumpUntil with a
// condition.
void settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

struct Settings {
    // Declared before the store, so the folder is made first and removed last, and the store's
    // file has a place for as long as the store lives.
    KestTest::TempFolder temp;
    std::unique_ptr<KestCore::SettingsStore> store;
    explicit Settings(bool dark) {
        KestCore::AppSettings first;
        // The store sets the interface language: the one the test speaks.
        first.language = KestCore::fromRawValue<KestCore::AppLanguage>(KestCore::L10n::language())
                             .value_or(KestCore::AppLanguage::ko);
        first.theme.mode = dark ? KestCore::ThemeMode::dark : KestCore::ThemeMode::light;
        // The file is written before the store is made, as the store takes its language and theme
        // from it.
        KestCore::AppSettingsFile::save(first, temp / "settings.json");
        store = std::make_unique<KestCore::SettingsStore>(temp / "settings.json",
                                                          [] { return KestCore::Json::object(); });
    }
};

// Compares the words on show with the key's text in the current language, so the language must not
// change between building the window and searching it. Gives the first match, or null. Labels work
// too, as anything with text() will do.
template <class Button> Button* withText(QWidget* root, const std::string& key) {
    for (Button* each : root->findChildren<Button*>())
        if (each->text() == QString::fromStdString(KestCore::L10n::t(key))) return each;
    return nullptr;
}

// The indicator of an empty radio button or check box against the card under it.
double indicatorContrast(QAbstractButton* button, QWidget* window, QStyle::SubElement element) {
    // The style works out the indicator's place from the button's state and size, which initFrom
    // copies. The answer is in the button's own coordinates and is moved to the window's before it
    // is used on the picture.
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(element, &option, button);
    // The whole window is drawn, not the button alone, so that the card behind it is in the
    // picture as well.
    const QImage picture = window->grab().toImage();
    const QRect at = indicator.translated(button->mapTo(window, QPoint()));
    // The card beside the text's end, where nothing is drawn.
    const QPoint beside = button->mapTo(window, QPoint(button->width() - 2, button->height() / 2));
    return strongest(picture, at, picture.pixelColor(beside));
}

} // namespace

TEST(SchemeContrast, EmptyIndicatorsFieldsAndHintsReadInBothSchemes) {
    useApplicationLook();
    // A static initialiser runs once per process, so the tool view is registered a single time by
    // this test. The main queue is installed only when no earlier test has done it.
    static bool ready = [] {
        if (!KestCore::MainQueue::main()) KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        registerAskCompressionToolView();
        return true;
    }();
    (void)ready;
    KestTest::IsolatedHome home;
    KestTest::TempFolder files;
    const fs::path photo = files / "photo.png";
    QImage pixels(640, 480, QImage::Format_RGB32);
    pixels.fill(QColor(40, 120, 200));
    ASSERT_TRUE(pixels.save(QString::fromStdString(photo.string())));
    auto clock = std::make_shared<KestCore::ManualClock>();
    KestCore::GestureMonitor monitor(clock, std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; }),
                                     std::make_unique<NoTap>(), KestCore::GestureMonitor::Probe{});
    for (const char* language : KestTest::interfaceLanguages)
        for (const bool dark : {false, true}) {
            const std::string name = std::string(language) + (dark ? "-dark" : "");
            SCOPED_TRACE(name);
            // Language and scheme are fixed before the settings and windows are made: Settings
            // copies the current language into its file, and the windows are then built with both
            // in force. Each round starts over with new ones.
            const KestTest::InterfaceLanguage speaking(language);
            const FixedScheme scheme(dark ? ColorScheme::Scheme::dark : ColorScheme::Scheme::light);
            Settings settings(dark);

            // The general page's "A chosen folder", empty while the output goes beside the original.
            GeneralPage::Parts generalParts;
            // Fixed answers in place of the desktop, so the page neither reads nor changes whether
            // the program starts at login or appears in the file manager.
            generalParts.loginStatus = [] { return AppPresence::LoginStatus::notRegistered; };
            generalParts.setLaunchAtLogin = [](bool) {};
            generalParts.setFileManagerEntry = [](bool) { return std::optional<std::string>(); };
            auto* general = new GeneralPage(*settings.store, {}, generalParts);
            Themed generalWindow(settings.store->settings().theme, general);
            generalWindow.resize(669, 900);
            generalWindow.show();
            // The window must be laid out and painted before it is measured; until then positions
            // and colours may still change.
            settle();
            auto* folder = withText<QRadioButton>(general, "general.output.folder");
            ASSERT_NE(folder, nullptr);
            // Only the empty state is of interest: a chosen button has a filled mark that could
            // reach the contrast by itself and hide a faint ring.
            ASSERT_FALSE(folder->isChecked());
            EXPECT_GE(indicatorContrast(folder, &generalWindow, QStyle::SE_RadioButtonIndicator), 3.0);
            generalWindow.grab().save(
                QString::fromStdString(KestTest::artefact("one-look", "contrast-general-" + name + ".png").string()));

            // The gestures page's "Use the clipboard contents", off for the key chord.
            ShortcutsPage::Parts shortcutParts;
            // As on the general page, the lists of running and installed applications are given
            // here, so the result does not depend on the machine.
            shortcutParts.running = [] {
                return std::optional<std::vector<KestCore::GesturePageRules::RunningApplication>>();
            };
            shortcutParts.installed = [] { return std::vector<KestCore::DesktopOpen::DesktopApplication>(); };
            auto* shortcuts = new ShortcutsPage(*settings.store, monitor, shortcutParts);
            Themed shortcutsWindow(settings.store->settings().theme, shortcuts);
            shortcutsWindow.resize(669, 1400);
            shortcutsWindow.show();
            settle();
            auto* clipboard = withText<QCheckBox>(shortcuts, "shortcuts.clipboard");
            ASSERT_NE(clipboard, nullptr);
            // A ticked box would be measured by its tick and not by its outline.
            ASSERT_FALSE(clipboard->isChecked());
            EXPECT_GE(indicatorContrast(clipboard, &shortcutsWindow, QStyle::SE_CheckBoxIndicator), 3.0);

            // The watch page's "Move to the originals folder", empty for a rule that leaves them.
            auto libraryStore = std::make_shared<KestCore::LibraryStore>(settings.temp / "library.json");
            {
                // The rule is saved before the model and the page are made, so the page starts
                // with it. Only its id and folder are set; the check below confirms that the
                // default is not to move the originals.
                KestCore::WatchRule rule;
                rule.id = KestCore::makeUUID();
                rule.folder = (settings.temp / "Inbox").string();
                libraryStore->update([&](KestCore::Library& library) { library.watchRules = {rule}; });
            }
            KestCore::LibraryModel library(libraryStore);
            auto* watch = new WatchPage(library, {});
            Themed watchWindow(settings.store->settings().theme, watch);
            watchWindow.resize(669, 700);
            watchWindow.show();
            settle();
            auto* move = withText<QRadioButton>(watch, "watch.after.move");
            ASSERT_NE(move, nullptr);
            ASSERT_FALSE(move->isChecked());
            EXPECT_GE(indicatorContrast(move, &watchWindow, QStyle::SE_RadioButtonIndicator), 3.0);
            watchWindow.grab().save(
                QString::fromStdString(KestTest::artefact("one-look", "contrast-watch-" + name + ".png").string()));

            // The connect window's message field: its edge against the card.
            KestTest::Bed phone;
            // A copy, which the callback copies once more, so the window's theme does not depend
            // on a reference into the settings.
            const KestCore::ThemeSettings theme = settings.store->settings().theme;
            ConnectWindowController connect(*phone.model, [theme] { return theme; }, {});
            connect.show(false);
            settle();
            QLineEdit* field = connect.view()->field();
            const QImage connectPicture = connect.window()->grab().toImage();
            const QRect edge = placed(field, connect.window());
            // Three pixels to the left of the field, at half its height, lies the bare card.
            const QColor card = connectPicture.pixelColor(edge.left() - 3, edge.center().y());
            // Only a strip two pixels wide along the left side is looked at. Measuring the whole
            // field would let its text or cursor pass for the edge.
            EXPECT_GE(strongest(connectPicture, QRect(edge.left(), edge.top(), 2, edge.height()), card), 3.0);

            // The compression question's hints under its slider.
            ToolWindowController* question = ToolLauncher::open(KestCore::ToolWindowKind::askCompression, {photo},
                                                                std::nullopt, std::nullopt, [](const KestCore::ToolResult&) {});
            ASSERT_NE(question, nullptr);
            settle();
            const QImage questionPicture = question->grab().toImage();
            // These are text keys, looked up in the language of this round, so the same two hints
            // are found in each one.
            for (const char* key : {"compress.smallFile", "compress.goodQuality"}) {
                QLabel* hint = withText<QLabel>(question, key);
                ASSERT_NE(hint, nullptr) << key;
                const QRect at = placed(hint, question);
                // The colour is taken one pixel beyond the label's right end, or before its left
                // end when the label reaches the picture's edge: in a picture 400 wide, a label
                // ending at 399 has no pixel 400 to read.
                const QColor paper = questionPicture.pixelColor(at.right() + 1 < questionPicture.width() ? at.right() + 1 : at.left() - 1,
                                                                at.top());
                EXPECT_GE(strongest(questionPicture, at, paper), 3.0) << key;
            }
            question->grab().save(
                QString::fromStdString(KestTest::artefact("one-look", "contrast-compression-" + name + ".png").string()));
            question->close();
            // Closing finishes as the loop turns. Waiting until no tool window is live lets the
            // next round open its question with nothing left of this one, in its own language and
            // scheme.
            KestTest::pumpUntil([] { return ToolLauncher::live().empty(); });

            // Pop-ups take the scheme: a message box, a menu and a picker's list.
            QMessageBox alert(QMessageBox::Information, u"Kestrand"_qs, u"text"_qs, QMessageBox::Ok, &generalWindow);
            QMenu menu(&generalWindow);
            menu.addAction(u"item"_qs);
            QComboBox* picker = general->findChild<QComboBox*>();
            ASSERT_NE(picker, nullptr);
            // The message box and the menu are never shown, so their style and palette are applied
            // by hand. The picker's list has to be opened for real, as its window belongs to the
            // open pop-up.
            alert.ensurePolished();
            menu.ensurePolished();
            picker->showPopup();
            settle();
            // The view is only the list inside; its window is the pop-up around it, whose
            // background is what has to match.
            QWidget* list = picker->view()->window();
            for (QWidget* popup : {static_cast<QWidget*>(&alert), static_cast<QWidget*>(&menu), list}) {
                // Lightness runs from 0 to 255, and anything under the middle counts as dark. This
                // catches a pop-up that is readable but has the wrong scheme, which the contrast
                // check alone would let through.
                const bool darkPopup = popup->palette().color(QPalette::Window).lightness() < 128;
                EXPECT_EQ(darkPopup, dark) << popup->metaObject()->className();
                EXPECT_GE(contrast(popup->palette().color(QPalette::WindowText), popup->palette().color(QPalette::Window)), 3.0);
            }
            // Put away before the next window is tried, as an open pop-up grabs the mouse and
            // keyboard.
            picker->hidePopup();

            // The settings window's close question, asked when its window closes.
            SettingsWindowController controller(*settings.store, [](SettingsPageBox&) { return new QWidget; });
            controller.show();
            // Closing asks a question first. It exists right after this call but may show only
            // later, hence the null check at once and the wait for it to be visible.
            controller.window()->close();
            QMessageBox* closing = controller.closeQuestion();
            ASSERT_NE(closing, nullptr);
            ASSERT_TRUE(KestTest::pumpUntil([&] { return closing->isVisible(); }));
            EXPECT_EQ(closing->palette().color(QPalette::Window).lightness() < 128, dark);
            const QImage asked = closing->grab().toImage();
            // The whole box is searched against its own background, so at least something in it,
            // words or buttons, must stand out by 3:1.
            EXPECT_GE(strongest(asked, asked.rect(), closing->palette().color(QPalette::Window)), 3.0);
            // Turns the question down, then waits until the controller has let go of it, so the
            // controller is not destroyed at the end of the round with a question still open.
            closing->reject();
            KestTest::pumpUntil([&] { return controller.closeQuestion() == nullptr; });
        }
}

// A question opened in the light scheme and left open while the settings turn dark.
TEST(SchemeContrast, TheCompressionHintsFollowASchemeChangeWhileOpen) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder files;
    const fs::path photo = files / "photo.png";
    QImage pixels(64, 48, QImage::Format_RGB32);
    pixels.fill(QColor(40, 120, 200));
    ASSERT_TRUE(pixels.save(QString::fromStdString(photo.string())));
    // Repeated from the test above, since this one may also run alone in its process.
    if (!KestCore::MainQueue::main()) KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    registerAskCompressionToolView();
    // Held by pointer so that it can be ended in the middle of the test, while the question stays
    // open.
    auto light = std::make_unique<FixedScheme>(ColorScheme::Scheme::light);
    ToolWindowController* question = ToolLauncher::open(KestCore::ToolWindowKind::askCompression, {photo},
                                                        std::nullopt, std::nullopt, [](const KestCore::ToolResult&) {});
    ASSERT_NE(question, nullptr);
    settle();
    // The light scheme has to go before the dark one is made: its destructor clears the policy,
    // and run later it would wipe out the dark one.
    light.reset();
    const FixedScheme dark(ColorScheme::Scheme::dark);
    // Lets the open window take in the change and repaint; the picture is drawn only after that.
    settle();
    const QImage picture = question->grab().toImage();
    QLabel* hint = withText<QLabel>(question, "compress.goodQuality");
    ASSERT_NE(hint, nullptr);
    const QRect at = placed(hint, question);
    // Checked first, because a window that had stayed light would still give its hints enough
    // contrast, and the next line would pass without any change having been followed.
    EXPECT_LT(picture.pixelColor(at.left() - 1, at.top()).lightness(), 128) << "the window did not turn dark";
    EXPECT_GE(strongest(picture, at, picture.pixelColor(at.left() - 1, at.top())), 3.0);
    question->close();
    // The launcher's list of live windows is shared, so the test waits for it to empty before it
    // ends.
    KestTest::pumpUntil([] { return ToolLauncher::live().empty(); });
}
