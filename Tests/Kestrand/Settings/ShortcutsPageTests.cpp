// test-label: gesturespage
// The gestures page, offscreen, over a real settings store: the gesture rows and what they
// write, the permission card, the wheel switch and the excluded applications with a fake
// desktop. Pictures in ko, en and ja go to build/test-artefacts/gesturespage/.
#include "Kestrand/Settings/GestureEditor.hpp"
#include "Kestrand/Settings/KeyRecorderButton.hpp"
#include "Kestrand/Settings/ModifierToggles.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/ShortcutsPage.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace Kestrand;
using namespace KestCore;
namespace fs = std::filesystem;
using M = GestureModifiers;

namespace {

// A tap whose session answers as the test says, one answer per install.
class AnsweringTap final : public GestureTap {
public:
    explicit AnsweringTap(std::vector<bool> answers) : answers_(std::move(answers)) {}
    bool install() override {
        const bool answer = answers_.empty() ? false : answers_.front();
        // An answer is used up only while another follows, so the last one repeats: {false, true}
        // fails the first install and lets every later one through. An empty list answers false.
        if (answers_.size() > 1) answers_.erase(answers_.begin());
        return answer;
    }
    void remove() override {}

private:
    std::vector<bool> answers_;
};

using Running = GesturePageRules::RunningApplication;
using App = DesktopOpen::DesktopApplication;

// Holds what a page is built on: a store in an isolated home, a monitor over the answering tap,
// and a desktop made of plain fields. The store is made on first use and the page on request, so a
// test can write settings first. The page is declared last and so goes first, before the store and
// monitor it refers to.
struct Bed {
    KestTest::InterfaceLanguage language;
    std::string shown;
    KestTest::IsolatedHome home;
    // Built from home, so it has to stay declared after it.
    fs::path file = home.path() / "data" / "settings.json";
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    GestureMonitor monitor;
    std::unique_ptr<SettingsStore> store;
    std::vector<App> installed;
    // An empty list by default, which is a different answer from nullopt: a desktop with no
    // programs, not one without an answer.
    std::optional<std::vector<Running>> running = std::vector<Running>();
    // Left empty, it plays a chooser that the user cancelled.
    std::optional<fs::path> chosenEntry;
    std::map<fs::path, App> entries;
    std::unique_ptr<ShortcutsPage> page;

    // In the initialisers the name language means the parameter, not the member. The permission
    // check answers true throughout, so with a default probe it is the tap's answers that set one
    // test's state apart from another's.
    explicit Bed(std::vector<bool> tapAnswers = {true}, const char* language = "en")
        : language(language), shown(language), monitor(clock, std::make_shared<AccessibilityPermission>(clock, [] { return true; }),
                  std::make_unique<AnsweringTap>(std::move(tapAnswers)), GestureMonitor::Probe{}) {
        // Uses up the first answer before a page exists; with {false, true} the true is left for
        // the page's retry.
        monitor.installTap();
    }
    // Makes the store on first use and again after a test has reset it, which is how a test reads
    // the same file through a fresh store.
    SettingsStore& settings() {
        if (!store) {
            store = std::make_unique<SettingsStore>(file, [] { return Json::object(); });
            // The store applies its own language, so the test's goes there.
            const auto chosen = fromRawValue<AppLanguage>(shown).value_or(AppLanguage::en);
            // Writes only when the language differs. Reopening a store that already has it leaves
            // the file alone, and the test that compares the file's bytes and time depends on
            // that.
            if (store->settings().language != chosen) store->update([&](AppSettings& s) { s.language = chosen; });
        }
        return *store;
    }
    // The callbacks hold this and read the fields when they are called, so a test can change the
    // programs or the chosen entry under an open page. The bed has to outlive whatever takes these
    // parts.
    ShortcutsPage::Parts parts() {
        ShortcutsPage::Parts parts;
        parts.running = [this] { return running; };
        parts.installed = [this] { return installed; };
        // Answers at once, within the click that asked, so a test can check the result on its next
        // line. A cancel makes no call at all.
        parts.chooseEntry = [this](QWidget*, std::function<void(const fs::path&)> chosen) {
            if (chosenEntry) chosen(*chosenEntry);
        };
        parts.entry = [this](const fs::path& file) -> std::optional<App> {
            const auto found = entries.find(file);
            // A path the test did not register stands for a file that is no desktop entry.
            if (found == entries.end()) return std::nullopt;
            return found->second;
        };
        return parts;
    }
    ShortcutsPage& open() {
        page = std::make_unique<ShortcutsPage>(settings(), monitor, parts());
        page->resize(720, 1000);
        page->show();
        // Lets the show and layout events run before a test asks for visibility or sizes.
        QApplication::processEvents();
        return *page;
    }
    const AppSettings& now() { return settings().settings(); }
    // Looked up by index at each call, so after a change the caller gets the row the page has now.
    // An index beyond the rows throws.
    GestureEditor& editor(std::size_t i) { return *page->controls().editors.at(i); }
    void update(const std::function<void(AppSettings&)>& change) { settings().update(change); }
};

// Starts from what the Add menu would append, so id and thresholds are real ones, then sets the
// three given fields. The key is overwritten even when none is given: a chord made without a key
// has none, although the added one starts with 49.
GestureDefinition gesture(GestureKind kind, M modifiers, GestureMouseButton button = GestureMouseButton::left,
                          std::optional<std::uint16_t> key = std::nullopt) {
    GestureDefinition d = GesturePageRules::addedGesture(kind);
    d.modifiers = modifiers;
    d.button = button;
    d.keyCode = key;
    return d;
}

// As the user picks: the picker moves, then tells.
void pick(QComboBox* box, int index) {
    // Setting the index in code does not emit activated, which Qt keeps for the user's choice, so
    // the signal is sent by hand afterwards.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Follows Qt's own order for a key: first the shortcut override, with which a widget can claim it,
// then the press. The keysym travels as the native virtual key, since no real keyboard event
// stands behind it to supply one.
void press(QWidget* target, int key, Qt::KeyboardModifiers held, quint32 keysym) {
    QKeyEvent override(QEvent::ShortcutOverride, key, held, 0, keysym, 0);
    QApplication::sendEvent(target, &override);
    QKeyEvent down(QEvent::KeyPress, key, held, 0, keysym, 0);
    QApplication::sendEvent(target, &down);
}

QAction* menuItem(QMenu* menu, const QString& text) {
    // Compares the text as shown, so the caller's words must be in the bed's language, which is
    // English unless the test says otherwise.
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

std::vector<std::string> menuTitles(QMenu* menu) {
    std::vector<std::string> titles;
    // Takes the raw text, in which a literal "&" appears doubled.
    for (QAction* action : menu->actions()) titles.push_back(action->text().toStdString());
    return titles;
}

std::vector<std::string> ids(const std::vector<GestureDefinition>& gestures) {
    std::vector<std::string> out;
    for (const auto& g : gestures) out.push_back(g.id);
    return out;
}

} // namespace

TEST(ShortcutsPage, TheRowsFollowTheListWithADividerBetweenEach) {
    Bed bed;
    // Clears the built-in gestures, so that every row counted below comes from the Add menu.
    bed.update([](AppSettings& s) { s.gestures.clear(); });
    ShortcutsPage& page = bed.open();
    ASSERT_EQ(page.controls().cards.size(), 4u);
    EXPECT_TRUE(page.controls().editors.empty());
    EXPECT_TRUE(page.controls().dividers.empty());
    EXPECT_TRUE(page.controls().add->isVisible());
    EXPECT_TRUE(page.controls().restore->isVisible());
    // The Add menu: every kind in order, each appending a new gesture with Alt+Shift.
    EXPECT_EQ(menuTitles(page.controls().addMenu),
              (std::vector<std::string>{"Drag", "Press and hold", "Key combination", "Click"}));
    // Picked in another order than the menu lists them, so the stored order can only come from
    // appending. Key 49 is shown as Space, and the other kinds start without a key.
    struct Case {
        const char* item;
        GestureKind kind;
        std::optional<std::uint16_t> key;
        const char* summary;
    } cases[] = {
        {"Key combination", GestureKind::keyChord, 49, "Alt+Shift+Space"},
        {"Drag", GestureKind::drag, std::nullopt, "Alt+Shift Drag"},
        {"Press and hold", GestureKind::hold, std::nullopt, "Alt+Shift Press and hold"},
        {"Click", GestureKind::click, std::nullopt, "Alt+Shift Click"},
    };
    std::size_t count = 0;
    for (const Case& c : cases) {
        menuItem(page.controls().addMenu, c.item)->trigger();
        ++count;
        ASSERT_EQ(bed.now().gestures.size(), count) << c.item;
        const GestureDefinition& added = bed.now().gestures.back();
        EXPECT_EQ(added.kind, c.kind) << c.item;
        EXPECT_EQ(added.modifiers, M::option() | M::shift()) << c.item;
        EXPECT_EQ(added.button, GestureMouseButton::left) << c.item;
        EXPECT_EQ(added.keyCode, c.key) << c.item;
        EXPECT_EQ(added.scope, GestureScope::fileManagerOnly) << c.item;
        ASSERT_EQ(page.controls().editors.size(), count) << c.item;
        // Dividers stand between rows only: none with one row, three with four.
        EXPECT_EQ(page.controls().dividers.size(), count - 1) << "a divider after the last row";
        EXPECT_EQ(bed.editor(count - 1).controls().summary->text().toStdString(), c.summary);
    }
    // A set drops duplicates, so four different ids leave four entries.
    std::set<std::string> unique;
    for (const auto& g : bed.now().gestures) unique.insert(g.id);
    EXPECT_EQ(unique.size(), 4u) << "added gestures share an id";

    // Restore brings back the three built-in gestures and touches nothing else.
    bed.update([](AppSettings& s) {
        // Moved away from their earlier values first; a restore that reset all the settings would
        // show up in the checks below.
        s.flipWithWheel = false;
        s.excludedApps = {"XTerm"};
    });
    page.controls().restore->click();
    EXPECT_EQ(ids(bed.now().gestures), ids(GestureDefinition::defaults()));
    // The whole gestures are compared after their ids, so thresholds, keys and scopes have to be
    // the built-in ones too.
    EXPECT_EQ(bed.now().gestures, GestureDefinition::defaults());
    EXPECT_FALSE(bed.now().flipWithWheel);
    EXPECT_EQ(bed.now().excludedApps, std::vector<std::string>{"XTerm"});
    EXPECT_EQ(page.controls().editors.size(), 3u);

    // A row's remove button deletes its own gesture, at once.
    const std::string second = bed.now().gestures[1].id;
    bed.editor(1).controls().remove->click();
    ASSERT_EQ(bed.now().gestures.size(), 2u);
    EXPECT_NE(bed.now().gestures[0].id, second);
    EXPECT_NE(bed.now().gestures[1].id, second);
}

TEST(ShortcutsPage, AStoredValueTheSlidersCannotShowIsShownAndNeverWrittenBack) {
    Bed bed;
    bed.update([](AppSettings& s) {
        s.gestures = {gesture(GestureKind::drag, M::option()), gesture(GestureKind::hold, M::control())};
        s.gestures[0].dragThreshold = 4.5;
        s.gestures[1].holdTime = 0.45;
        // A hold row does not show its movement threshold, so this value also checks that a hidden
        // field survives.
        s.gestures[1].dragThreshold = 7.75;
    });
    ASSERT_TRUE(fs::exists(bed.file));
    // Dropping the store leaves the file at rest before its bytes are read, and makes the page
    // below open on a store loaded from it.
    bed.store.reset();
    const std::string before = KestTest::readText(bed.file);
    ASSERT_NE(before.find("4.5"), std::string::npos) << before;
    // The time catches what the bytes cannot: a rewrite with the same content.
    const auto stamp = fs::last_write_time(bed.file);
    bed.open();
    const GestureEditor::Controls& drag = bed.editor(0).controls();
    // The slider has whole points only, so the stored 4.5 is shown as 4 while the file keeps 4.5.
    EXPECT_EQ(drag.thresholdLabel->text(), "Movement threshold 4 pt");
    EXPECT_EQ(drag.threshold->value(), 4);
    EXPECT_TRUE(drag.thresholdGroup->isVisible());
    EXPECT_FALSE(drag.holdGroup->isVisible());
    const GestureEditor::Controls& hold = bed.editor(1).controls();
    EXPECT_EQ(hold.holdLabel->text(), "Hold time 0.45 s");
    // Positions are twentieths of a second: 0.45 / 0.05 = 9.
    EXPECT_EQ(hold.hold->value(), 9);
    EXPECT_FALSE(hold.thresholdGroup->isVisible());
    // The page goes before the store it was built on; with both gone, the file is read once more.
    bed.page.reset();
    bed.store.reset();
    const std::string after = KestTest::readText(bed.file);
    EXPECT_EQ(before, after) << "showing the page rewrote the settings";
    EXPECT_EQ(stamp, fs::last_write_time(bed.file));

    // Only the user's moves write: a slider step is a whole point or a twentieth of a second.
    Bed moved;
    moved.update([](AppSettings& s) {
        s.gestures = {gesture(GestureKind::drag, M::option()), gesture(GestureKind::hold, M::control())};
        s.gestures[0].dragThreshold = 4.5;
    });
    moved.open();
    QSlider* threshold = moved.editor(0).controls().threshold;
    threshold->setFocus();
    QTest::keyClick(threshold, Qt::Key_Right);
    // The step counts from the slider's 4, not from the stored 4.5, so the result is 5.0 and not
    // 5.5.
    EXPECT_EQ(moved.now().gestures[0].dragThreshold, 5.0);
    EXPECT_EQ(moved.editor(0).controls().thresholdLabel->text(), "Movement threshold 5 pt");
    QSlider* holdSlider = moved.editor(1).controls().hold;
    QTest::keyClick(holdSlider, Qt::Key_Left);
    // One step left ends at position 8, and 8 x 0.05 = 0.4. The comparison allows for
    // floating-point rounding.
    EXPECT_DOUBLE_EQ(moved.now().gestures[1].holdTime, 0.4);
    EXPECT_EQ(moved.editor(1).controls().holdLabel->text(), "Hold time 0.40 s");

    // A change elsewhere re-syncs every row: nothing of theirs is written.
    moved.update([](AppSettings& s) { s.gestures[0].dragThreshold = 4.5; });
    // The wheel switch changes another field of the same settings, which brings the rows up to
    // date as well. The first slider then sits at 4 again, and that must not be taken for a move
    // and stored in place of 4.5.
    moved.page->controls().flip->toggle()->click();
    EXPECT_EQ(moved.now().gestures[0].dragThreshold, 4.5);
    EXPECT_DOUBLE_EQ(moved.now().gestures[1].holdTime, 0.4);
    EXPECT_EQ(moved.editor(0).controls().thresholdLabel->text(), "Movement threshold 4 pt");
}

TEST(ShortcutsPage, TheKeyRecorderWritesTheChordThroughTheStore) {
    Bed bed;
    bed.update([](AppSettings& s) {
        s.gestures = {gesture(GestureKind::keyChord, M::control() | M::option(), GestureMouseButton::left, 49)};
    });
    ShortcutsPage& page = bed.open();
    // The recorder takes keys as a focused widget, and offscreen there is no window manager to
    // make the page active.
    QApplication::setActiveWindow(&page);
    KeyRecorderButton* recorder = bed.editor(0).controls().recorder;
    ASSERT_TRUE(recorder->isVisible());
    EXPECT_FALSE(bed.editor(0).controls().buttonGroup->isVisible());
    EXPECT_EQ(recorder->text(), "Space");
    // The cases run in order on one gesture and build on each other: Escape has to leave the 48
    // that Tab recorded. Without held modifiers the stored Ctrl+Alt stays, and the keypad flag
    // does not count as one. Meta replaces the set and reads as Super. Key 82 has no title here,
    // so its number is shown.
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers held;
        quint32 keysym;
        std::uint16_t code;
        M modifiers;
        const char* title;
        const char* summary;
    } cases[] = {
        {"Tab is recordable", Qt::Key_Tab, Qt::NoModifier, 0xff09, 48, M::control() | M::option(), "Tab", "Ctrl+Alt+Tab"},
        {"Escape leaves the key", Qt::Key_Escape, Qt::NoModifier, 0xff1b, 48, M::control() | M::option(), "Tab",
         "Ctrl+Alt+Tab"},
        {"keypad 0", Qt::Key_0, Qt::KeypadModifier, 0xffb0, 82, M::control() | M::option(), "#82", "Ctrl+Alt+#82"},
        {"held modifiers replace the set", Qt::Key_K, Qt::MetaModifier, 'k', 40, M::command(), "K", "Super+K"},
    };
    for (const Case& c : cases) {
        // Fetched again for each case, as the row may have changed with the chord stored before.
        recorder = bed.editor(0).controls().recorder;
        QTest::mouseClick(recorder, Qt::LeftButton);
        ASSERT_TRUE(recorder->recording()) << c.what;
        press(recorder, c.key, c.held, c.keysym);
        // Recording ends after one key, Escape included, which is why each case begins with a new
        // click.
        EXPECT_FALSE(recorder->recording()) << c.what;
        EXPECT_EQ(bed.now().gestures[0].keyCode, c.code) << c.what;
        EXPECT_EQ(bed.now().gestures[0].modifiers, c.modifiers) << c.what;
        EXPECT_EQ(bed.editor(0).controls().recorder->text().toStdString(), c.title) << c.what;
        EXPECT_EQ(bed.editor(0).controls().summary->text().toStdString(), c.summary) << c.what;
    }
}

TEST(ShortcutsPage, TheKindDecidesTheControlsAndKeepsEveryField) {
    Bed bed;
    // The right button and a threshold of 9 are set by hand, so that a change of kind that put
    // defaults back would be noticed.
    GestureDefinition drag = gesture(GestureKind::drag, M::option(), GestureMouseButton::right);
    drag.dragThreshold = 9;
    bed.update([&](AppSettings& s) { s.gestures = {drag}; });
    bed.open();
    // Starts by leaving drag and ends by coming back to it, so the last case shows that the first
    // gesture returns whole.
    struct Case {
        GestureKind kind;
        bool recorder, button, threshold, hold, clipboard;
        const char* summary;
        const char* problem; // empty: none
    } cases[] = {
        {GestureKind::keyChord, true, false, false, false, true, "Alt+?", "Choose a key."},
        {GestureKind::hold, false, true, false, true, true, "Alt Press and hold (Right button)", ""},
        {GestureKind::click, false, true, true, false, true, "Alt Click (Right button)", ""},
        {GestureKind::drag, false, true, true, false, false, "Alt Drag (Right button)", ""},
    };
    for (const Case& c : cases) {
        // The enum value serves as the picker's index, so the picker's items have to stand in the
        // enum's order.
        pick(bed.editor(0).controls().kind, static_cast<int>(c.kind));
        const GestureEditor::Controls& e = bed.editor(0).controls();
        const std::string what(rawValue(c.kind));
        EXPECT_EQ(bed.now().gestures[0].kind, c.kind) << what;
        EXPECT_EQ(e.recorder->isVisible(), c.recorder) << what;
        EXPECT_EQ(e.buttonGroup->isVisible(), c.button) << what;
        EXPECT_EQ(e.thresholdGroup->isVisible(), c.threshold) << what;
        EXPECT_EQ(e.holdGroup->isVisible(), c.hold) << what;
        EXPECT_EQ(e.clipboard->isVisible(), c.clipboard) << what;
        EXPECT_EQ(e.summary->text().toStdString(), c.summary) << what;
        // An empty text begins with its terminating zero, so this is true just for the cases that
        // name a problem.
        EXPECT_EQ(e.problem->isVisible(), *c.problem != 0) << what;
        if (*c.problem) {
            EXPECT_EQ(e.problemText->text().toStdString(), c.problem) << what;
        }
        // What the kind does not show stays stored.
        EXPECT_EQ(bed.now().gestures[0].dragThreshold, 9) << what;
        EXPECT_EQ(bed.now().gestures[0].button, GestureMouseButton::right) << what;
        // The same id means the gesture was changed in place, not replaced by a new one.
        EXPECT_EQ(bed.now().gestures[0].id, drag.id) << what;
    }
}

TEST(ShortcutsPage, ProblemsAndTheClampShowOnTheRow) {
    // The limits of each rule: fn alone counts as no modifier, and a plain left press is refused
    // for click and hold alike, while the right button passes without any modifier.
    struct Case {
        const char* what;
        GestureDefinition definition;
        const char* problem; // empty: none
    } cases[] = {
        {"a bare key", gesture(GestureKind::keyChord, M::none(), GestureMouseButton::left, 40),
         "A key without modifiers would open the menu while typing."},
        {"fn is not a modifier here", gesture(GestureKind::keyChord, M::function(), GestureMouseButton::left, 40),
         "A key without modifiers would open the menu while typing."},
        {"a bare left click", gesture(GestureKind::click, M::none()), "A plain left click can't be used."},
        {"a bare left hold", gesture(GestureKind::hold, M::none()), "A plain left click can't be used."},
        {"a right-button hold", gesture(GestureKind::hold, M::none(), GestureMouseButton::right), ""},
        {"a middle-button click", gesture(GestureKind::click, M::shift(), GestureMouseButton::other), ""},
    };
    for (const Case& c : cases) {
        // A new bed for each case, so no row or clamp from the one before can have a part in it.
        Bed bed;
        bed.update([&](AppSettings& s) { s.gestures = {c.definition}; });
        bed.open();
        const GestureEditor::Controls& e = bed.editor(0).controls();
        EXPECT_EQ(e.problem->isVisible(), *c.problem != 0) << c.what;
        if (*c.problem) {
            EXPECT_EQ(e.problemText->text().toStdString(), c.problem) << c.what;
        }
    }
    // A chord's problem goes with its first modifier.
    Bed bed;
    // Key 40 is K. The first gesture starts disabled and without modifiers, the second as a left
    // drag held by Alt alone, which is the smallest set the store accepts for it.
    bed.update([](AppSettings& s) {
        s.gestures = {gesture(GestureKind::keyChord, M::none(), GestureMouseButton::left, 40),
                      gesture(GestureKind::drag, M::option())};
        s.gestures[0].enabled = false;
    });
    bed.open();
    // A disabled gesture is faded and still edited.
    EXPECT_DOUBLE_EQ(bed.editor(0).controls().opacity->opacity(), 0.55);
    EXPECT_DOUBLE_EQ(bed.editor(1).controls().opacity->opacity(), 1.0);
    // The buttons stand in a fixed order; index 0 is Ctrl and index 1, used further down, is Alt.
    bed.editor(0).controls().modifiers->buttons()[0]->click();
    EXPECT_EQ(bed.now().gestures[0].modifiers, M::control());
    EXPECT_FALSE(bed.editor(0).controls().problem->isVisible());
    EXPECT_EQ(bed.editor(0).controls().summary->text(), "Ctrl+K");
    bed.editor(0).controls().enabled->click();
    EXPECT_TRUE(bed.now().gestures[0].enabled);
    EXPECT_DOUBLE_EQ(bed.editor(0).controls().opacity->opacity(), 1.0);
    // Alt off on an Alt-only left drag: the store's clamp puts it straight back.
    PressableButton* alt = bed.editor(1).controls().modifiers->buttons()[1];
    alt->click();
    EXPECT_EQ(bed.now().gestures[1].modifiers, M::option());
    // The click itself unticks the button, so a clamp in the store is not enough: the row has to
    // be brought back in step with it.
    EXPECT_TRUE(bed.editor(1).controls().modifiers->buttons()[1]->isChecked());
    EXPECT_FALSE(bed.editor(1).controls().problem->isVisible());
    // The wheel switch writes only its field.
    const AppSettings before = bed.now();
    bed.page->controls().flip->toggle()->click();
    AppSettings expected = before;
    expected.flipWithWheel = !before.flipWithWheel;
    // Comparing the whole settings, with one field turned, shows that no other field moved.
    EXPECT_EQ(bed.now(), expected);
}

TEST(ShortcutsPage, OnlyGrantedShowsTheShieldAndEveryOtherStateCanCheckAgain) {
    struct Case {
        const char* what;
        std::vector<bool> answers; // the tap's, at start and on each retry
        AccessibilityState state;
    } cases[] = {
        {"granted", {true}, AccessibilityState::granted},
        {"tap unavailable", {false}, AccessibilityState::tapUnavailable},
    };
    for (const Case& c : cases) {
        // The permission answers true in both cases, so a refused tap gives tapUnavailable rather
        // than denied.
        Bed bed(c.answers);
        ShortcutsPage& page = bed.open();
        ASSERT_EQ(bed.monitor.state(), c.state) << c.what;
        const bool granted = c.state == AccessibilityState::granted;
        EXPECT_EQ(page.controls().permissionGranted, granted) << c.what;
        EXPECT_EQ(page.controls().retry->isVisible(), !granted) << c.what;
        EXPECT_EQ(page.controls().permissionText->text().toStdString(),
                  L10n::t(granted ? "shortcuts.permission.granted" : "shortcuts.permission.denied"))
            << c.what;
    }
    // Unknown and denied are warnings too; the card follows the monitor as it tells.
    Bed bed({false, true});
    ShortcutsPage& page = bed.open();
    // Sets the state directly while the page is open, so the card has to hear of it from the
    // monitor.
    bed.monitor.markDenied();
    EXPECT_EQ(bed.monitor.state(), AccessibilityState::denied);
    EXPECT_TRUE(page.controls().retry->isVisible());
    // The retry installs the tap again and gets the true. The card must follow without the page
    // being opened anew.
    page.controls().retry->click();
    EXPECT_EQ(bed.monitor.state(), AccessibilityState::granted);
    EXPECT_FALSE(page.controls().retry->isVisible());
    EXPECT_TRUE(page.controls().permissionGranted);
}

TEST(ShortcutsPage, ExcludedApplicationsAreNamedAsTextAndAddedOnce) {
    Bed bed;
    // The first field is the class that excluded ids are matched with, the second the name to
    // show. The third, the icon, is empty in all three, hence the placeholders below.
    bed.installed = {{"XTerm", "XTerm", "", "/usr/share/applications/xterm.desktop"},
                     {"Bundle", "My.app Tool.app", "", "/x/bundle.desktop"},
                     {"Marked", "<b>x</b> & co", "", "/x/marked.desktop"}};
    // "Gone.Tool" has no installed entry, so its row has only the id to show as a name.
    bed.update([](AppSettings& s) { s.excludedApps = {"xterm", "Gone.Tool", "Bundle", "Marked"}; });
    ShortcutsPage& page = bed.open();
    const auto& rows = page.controls().excluded;
    ASSERT_EQ(rows.size(), 4u);
    struct Case {
        const char* id;
        const char* name;
        bool placeholder;
    } cases[] = {
        {"xterm", "XTerm", true}, // found by class, any case; no icon in the entry
        {"Gone.Tool", "Gone.Tool", true},
        {"Bundle", "My Tool", true},
        {"Marked", "<b>x</b> & co", true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, cases[i].id);
        EXPECT_EQ(rows[i].name->text().toStdString(), cases[i].name) << cases[i].id;
        // Plain text keeps Qt from reading a name as markup; "<b>x</b>" has to appear letter by
        // letter.
        EXPECT_EQ(rows[i].name->textFormat(), Qt::PlainText) << cases[i].id;
        EXPECT_EQ(rows[i].caption->text().toStdString(), cases[i].id);
        EXPECT_EQ(rows[i].caption->textFormat(), Qt::PlainText);
        EXPECT_EQ(rows[i].placeholderIcon, cases[i].placeholder) << cases[i].id;
        EXPECT_EQ(rows[i].icon->size(), QSize(20, 20));
        EXPECT_EQ(rows[i].remove->accessibleName(), "Remove");
    }

    // The running programs' menu, built as it opens: by name, nameless first, "&" kept as text.
    bed.running = std::vector<Running>{{"XTerm", std::nullopt, 10}, {"", std::nullopt, 11},
                                       {"Marked", std::nullopt, 12}, {"XClock", std::nullopt, 13}};
    QMenu* menu = page.controls().runningMenu;
    // The menu is never popped up here, so the signal that fills it is sent by hand.
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menuTitles(menu), (std::vector<std::string>{"XClock", "<b>x</b> && co", "XTerm"}));
    // Opened again, it is taken again.
    bed.running->pop_back();
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menuTitles(menu).size(), 2u);
    // An application already excluded is not added twice; a new one goes to the end.
    menu->actions()[1]->trigger();
    EXPECT_EQ(bed.now().excludedApps, (std::vector<std::string>{"xterm", "Gone.Tool", "Bundle", "Marked", "XTerm"}));
    // Marked is in the list already, so the count stays at 5.
    menu->actions()[0]->trigger();
    EXPECT_EQ(bed.now().excludedApps.size(), 5u);
    EXPECT_EQ(page.controls().excluded.size(), 5u);

    // Removing a row removes its id and keeps the order of the rest.
    page.controls().excluded[1].remove->click();
    EXPECT_EQ(bed.now().excludedApps, (std::vector<std::string>{"xterm", "Bundle", "Marked", "XTerm"}));

    // Add App: the chosen entry's class; a cancel or a file that is no entry adds nothing.
    const std::size_t before = bed.now().excludedApps.size();
    bed.chosenEntry.reset();
    page.controls().addApp->click();
    // A path without an entry in the bed: the chooser answers, but the lookup gives nothing to
    // add.
    bed.chosenEntry = "/x/none.desktop";
    page.controls().addApp->click();
    EXPECT_EQ(bed.now().excludedApps.size(), before);
    bed.entries["/x/foo.desktop"] = {"Foo", "Foo", "", "/x/foo.desktop"};
    bed.chosenEntry = "/x/foo.desktop";
    page.controls().addApp->click();
    // The second click chooses the same entry again, and the count below allows for one addition
    // only.
    page.controls().addApp->click();
    EXPECT_EQ(bed.now().excludedApps.back(), "Foo");
    EXPECT_EQ(bed.now().excludedApps.size(), before + 1);

    // Without a window list the running menu is not offered.
    Bed none;
    ShortcutsPage::Parts parts = none.parts();
    // An empty function, unlike one that returns an empty list, tells the page that running
    // programs cannot be listed at all.
    parts.running = nullptr;
    // Declared after the bed whose store, monitor and fields it uses, so it is destroyed before
    // them.
    ShortcutsPage bare(none.settings(), none.monitor, std::move(parts));
    bare.show();
    EXPECT_FALSE(bare.controls().running->isVisible());
    EXPECT_TRUE(bare.controls().addApp->isVisible());
}

TEST(ShortcutsPage, LongNamesAreCutAndTheWholeNameIsInTheTooltip) {
    Bed bed;
    // A name of 400 wide letters goes past the limit in whatever font the test runs with.
    const std::string longName(400, 'W');
    bed.installed = {{"Long", longName, "", "/x/long.desktop"}};
    bed.update([](AppSettings& s) { s.excludedApps = {"Long"}; });
    ShortcutsPage& page = bed.open();
    const auto& row = page.controls().excluded.at(0);
    EXPECT_LT(row.name->text().size(), 400);
    // The 8 pixels leave room for what the label adds around its text.
    EXPECT_LE(row.name->sizeHint().width(), ShortcutsPage::nameWidth + 8);
    EXPECT_EQ(row.name->toolTip().toStdString(), longName);
    bed.running = std::vector<Running>{{"Long", std::nullopt, 3}};
    Q_EMIT page.controls().runningMenu->aboutToShow();
    ASSERT_EQ(page.controls().runningMenu->actions().size(), 1);
    // The menu has to cut the name too, or one program could stretch it across the screen.
    EXPECT_LT(page.controls().runningMenu->actions()[0]->text().size(), 400);
}

TEST(ShortcutsPage, PicturesInEachLanguage) {
    for (const char* language : {"ko", "en", "ja"}) {
        // The tap refuses, so the pictures show the permission card with its warning and retry
        // button.
        Bed bed({false}, language);
        bed.installed = {{"XTerm", "XTerm", "utilities-terminal", "/usr/share/applications/xterm.desktop"}};
        bed.update([](AppSettings& s) {
            s.gestures = GestureDefinition::defaults();
            s.gestures[1].enabled = false;
            // Without key or modifiers, so one row is pictured with its problem text. With the
            // three built-in gestures and the hold below, this makes the five rows expected later.
            s.gestures.push_back(gesture(GestureKind::keyChord, M::none()));
            s.gestures.push_back(gesture(GestureKind::hold, M::none(), GestureMouseButton::right));
            s.excludedApps = {"XTerm", "org.example.Gone"};
        });
        // Built here rather than through open(), since the longer list gets a page 1500 high.
        bed.page = std::make_unique<ShortcutsPage>(bed.settings(), bed.monitor, bed.parts());
        ShortcutsPage& page = *bed.page;
        page.resize(720, 1500);
        page.show();
        QApplication::processEvents();
        ASSERT_EQ(page.controls().editors.size(), 5u);
        // Every row fits the page's width: nothing is cut at the right edge.
        for (GestureEditor* editor : page.controls().editors)
            EXPECT_LE(editor->minimumSizeHint().width(), page.viewport()->width()) << language;
        const fs::path picture = KestTest::artefact("gesturespage", std::string("shortcuts-") + language + ".png");
        // Grabs the widget inside the scroll area and not the area itself, so content below the
        // visible part is in the picture as well.
        EXPECT_TRUE(page.widget()->grab().save(QString::fromStdString(picture.string())));
    }
}
