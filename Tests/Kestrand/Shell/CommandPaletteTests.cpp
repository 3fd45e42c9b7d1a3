// test-label: shell-actions
// The command palette's panel on the offscreen platform, with a stand-in for
// its action search.
#include "Kestrand/Shell/CommandPalette.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/ShellRigs.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <gtest/gtest.h>

using namespace KestCore;
using Kestrand::CommandPalette;
using Kestrand::DeskActions;
using Kestrand::FileChoice;

using KestTest::recipe;

namespace {

// A desk whose runs end at once, a chooser that keeps what it was asked, and
// a stand-in search that hands out its choose and cancel.
struct Bench {
    // Declared first and so destroyed last: the desk keeps its defaults.json in this folder.
    KestTest::IsolatedHome home;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Desk> desk;
    // The questions put to the chooser. Its answer callback is dropped in the constructor, so no
    // file is ever picked through it here.
    std::vector<FileChoice> asked;
    std::vector<std::vector<Job>> receipts;
    std::unique_ptr<DeskActions> actions;
    std::unique_ptr<CommandPalette> palette;
    struct Shown {
        // A QPointer turns null when its widget is destroyed, which is how a test sees that an old
        // search has gone.
        QPointer<QWidget> view;
        CommandPalette::Files files;
        CommandPalette::Choose choose;
        CommandPalette::Cancel cancel;
    };
    std::vector<Shown> shown;

    Bench() {
        desk = KestTest::quickDesk(main, home.path() / "defaults.json");
        actions = std::make_unique<DeskActions>(
            *desk, [this](const FileChoice& choice, auto) { asked.push_back(choice); },
            [this](const std::vector<Job>& jobs) { receipts.push_back(jobs); });
        palette = std::make_unique<CommandPalette>(
            *desk, *actions,
            [this](QWidget* parent, Desk&, const CommandPalette::Files& files, CommandPalette::Choose choose,
                   CommandPalette::Cancel cancel) {
                // The panel becomes the view's parent and so its owner. The two callbacks are kept
                // in shown, where a test calls them in place of a user's choice or cancel.
                auto* view = new QWidget(parent);
                shown.push_back({view, files, std::move(choose), std::move(cancel)});
                return view;
            });
    }
    ~Bench() {
        // The palette refers to the actions and the desk, and the actions to the desk, so they go
        // in that order. Stopping the desk may leave work in the queue, which is run while the
        // desk still exists.
        palette.reset();
        actions.reset();
        desk->stopAll();
        main->runPending();
    }
    fs::path file(const std::string& name) { return home.path() / name; }
    // There may be no panel before the first showing, so the pointer is tested first.
    bool visible() const { return palette->panel() && palette->panel()->isVisible(); }
};

void processEvents() {
    // Handling an event can post another, so a few rounds are run rather than one.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

} // namespace

TEST(CommandPalette, TheToggleShowsAFreshSearchForTheDesksFilesAndHidesIt) {
    L10n::setLanguage("ko");
    Bench bench;
    // Collected before the toggle, because the search receives the desk's files at the moment it
    // is shown.
    bench.desk->collect({bench.file("a.json")});
    bench.palette->toggle();
    processEvents();
    ASSERT_TRUE(bench.visible());
    Kestrand::Shelf* panel = bench.palette->panel();
    EXPECT_EQ(panel->windowTitle().toStdString(), "Kestrand · 작업 검색");
    EXPECT_EQ(panel->size(), QSize(CommandPalette::width, CommandPalette::height));
    // Pins the constants themselves; the comparison above would still pass if they changed.
    EXPECT_EQ(panel->size(), QSize(458, 398));
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_EQ(bench.shown.size(), 1u);
    EXPECT_EQ(bench.shown[0].files, CommandPalette::Files{bench.file("a.json")});

    bench.palette->toggle();
    EXPECT_FALSE(bench.visible());
    // The same panel again, with a new search for what the desk holds now; the old one is gone.
    bench.desk->collect({bench.file("b.json")});
    bench.palette->toggle();
    processEvents();
    EXPECT_TRUE(bench.visible());
    EXPECT_EQ(bench.palette->panel(), panel);
    ASSERT_EQ(bench.shown.size(), 2u);
    EXPECT_TRUE(bench.shown[0].view.isNull());
    EXPECT_EQ(bench.shown[1].files, (CommandPalette::Files{bench.file("a.json"), bench.file("b.json")}));

    // Esc puts it away as well.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the panel itself, since the plain widget used as search view does nothing with Esc.
    QApplication::sendEvent(panel, &escape);
    EXPECT_FALSE(bench.visible());
}

TEST(CommandPalette, AChoiceRunsOnTheFilesOrMakesTheActionTheDesksAndAsksForFiles) {
    // Its action is the recipe chosen below. The recipe id therefore cannot tell a plain choice
    // from the preset, and activeProfile has to.
    const Profile profile{makeUUID(), "작게", "json-format", 40, 800, "1", std::nullopt};
    struct Case {
        const char* name;
        bool files;
        bool withProfile;
        bool cancel;
    };
    const Case cases[] = {
        {"files, plain action", true, false, false},
        {"no files, plain action", false, false, false},
        {"no files, saved preset", false, true, false},
        {"cancelled", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        // A saved preset of the same recipe is active: a plain choice must drop it.
        bench.desk->apply(profile);
        ASSERT_TRUE(bench.desk->activeProfile());
        if (c.files) bench.palette->presentActions({bench.file("a.json"), bench.file("b.json")});
        else bench.palette->presentActions({});
        ASSERT_EQ(bench.shown.size(), 1u);
        // Cancelling must leave no trace but the hidden panel: no job and no question for files.
        if (c.cancel) {
            bench.shown[0].cancel();
            EXPECT_FALSE(bench.visible());
            EXPECT_TRUE(bench.desk->jobs().empty());
            EXPECT_TRUE(bench.asked.empty());
            continue;
        }
        bench.shown[0].choose(DropAction{recipe("json-format"), c.withProfile ? std::optional(profile) : std::nullopt});
        EXPECT_FALSE(bench.visible());
        // With files the choice runs at once: two JSON files give one receipt holding two jobs,
        // and the chooser is not asked.
        if (c.files) {
            ASSERT_EQ(bench.receipts.size(), 1u);
            EXPECT_EQ(bench.receipts[0].size(), 2u);
            EXPECT_TRUE(bench.asked.empty());
            continue;
        }
        // Without files nothing can run yet. The choice becomes the desk's recipe and the chooser
        // is asked for files that fit it, with the prompt for running.
        EXPECT_TRUE(bench.receipts.empty());
        EXPECT_EQ(bench.desk->recipe().id, "json-format");
        // The preset applied above is still active after choosing it, and gone after the plain
        // action.
        EXPECT_EQ(bench.desk->activeProfile().has_value(), c.withProfile);
        ASSERT_EQ(bench.asked.size(), 1u);
        EXPECT_EQ(bench.asked[0].patterns, std::vector<std::string>{"*.json"});
        EXPECT_EQ(bench.asked[0].prompt, L10n::t("shell.pick.run"));
    }
}

TEST(CommandPalette, AppearanceIsLightUnlessChosen) {
    struct Case {
        std::optional<std::string> stored;
        bool dark;
    };
    // The offscreen platform has no portal, so "the system's" is light here.
    const Case cases[] = {{std::nullopt, false}, {"라이트", false}, {"다크", true}, {"시스템", false}};
    for (const Case& c : cases) {
        Bench bench;
        // Written once Bench has set up its isolated home and before the panel is first shown, so
        // that showing it meets the stored choice.
        if (c.stored) UserDefaults::write(Json{{"appearance", *c.stored}});
        bench.palette->presentActions({});
        const QColor window = bench.palette->panel()->palette().color(QPalette::Window);
        // Lightness runs from 0 to 255, so the halfway mark tells the schemes apart without fixing
        // an exact colour.
        EXPECT_EQ(window.lightness() < 128, c.dark) << c.stored.value_or("(none)");
    }
}
