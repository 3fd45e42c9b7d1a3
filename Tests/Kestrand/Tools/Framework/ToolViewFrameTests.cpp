// test-label: tool-frame
// The tool view frame offscreen under a small tool of the test's own (an editor, a stage, one
// header button): the current file loads at the first show and at each move through the
// batch, a save through the editor's batch keeps the window inert until it ends and then moves
// on or stays on the file with its failure, a result that arrives after the window has gone
// changes nothing, the header's texts follow a language switch, and the frame's undo, redo and
// notice lines follow the model.
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/ToolViewProbes.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace K = KestCore;
using namespace Kestrand;

// The small tool's editor on the shared batch: it only counts its loads.
class Model : public K::ToolEditor<Model> {
public:
    // The constructor is private, so std::make_shared could not reach it; the pointer is built
    // from new here. The model is shared because both the rig and the view hold it, and one test
    // lets it outlive the view.
    static std::shared_ptr<Model> make() { return std::shared_ptr<Model>(new Model); }
    // Filled by the view's loadCurrent() in the order of the loads. Its size is also what
    // refresh() puts on the file label.
    std::vector<K::fs::path> loads;
    // What the frame's pieces show; the batch's own error() is the save's.
    std::optional<std::string> failure, warning;
    // Steps that can be undone and redone. They are plain fields, so a test that sets them must
    // call changed() before the buttons take notice.
    int past = 0, future = 0;
    // Makes the view inert without a save, apart from saving().
    bool inert = false;
    void changed() { notifyChanged(); }

private:
    // The main queue is looked up once, at construction, so a test's own queue has to be installed
    // before make() is called.
    Model() : ToolEditor(K::MainQueue::main(), {}) {}
};

// A tool whose save writes through `write` on a worker the test runs by hand.
class SmallTool : public ToolView {
public:
    SmallTool(std::shared_ptr<K::ToolContext> context, std::shared_ptr<Model> model,
              std::function<K::fs::path(const K::fs::path&)> write)
        : ToolView(std::move(context)), model_(std::move(model)), write_(std::move(write)) {
        clear_ = headerButton("trash", "tool.hide.clear", std::nullopt, [] {});
        // The callbacks below hold a plain reference; the model_ member is what keeps the model
        // alive for the view, even if the rig lets go of it.
        Model& m = *model_;
        // An undo moves one step from past to future: 1 and 0 become 0 and 1. Nothing here stops a
        // count from going below zero; only the buttons' conditions do, by being off at 0.
        const auto step = [&m](int by) {
            m.past += by;
            m.future -= by;
            m.changed();
        };
        historyButtons({"tool.hide.undo", "tool.hide.redo", [step] { step(-1); }, [step] { step(1); },
                        [&m] { return m.past > 0; }, [&m] { return m.future > 0; }});
        inertWhile([&m] { return m.inert; });
        warningLine = notice(ToolNotice::Kind::warning, [&m] { return m.warning; });
        errorLine = notice(ToolNotice::Kind::error, [&m] { return m.failure; });
        cancel = footerButton("common.cancel", [this] { ++cancels; });
        // Set in a step that is said again at each language switch, because
        // QAbstractButton::setText() replaces the shortcut with whatever mnemonic the new text
        // holds. A single setShortcut() here would be lost at the first switch.
        say([this] { cancel->setShortcut(QKeySequence(Qt::Key_Escape)); });
        answer = footerAnswer("common.ok", "tool.askPages.confirmHelp", [this] { ++answers; });
        batchFooter(std::nullopt, [this] { save(); });
        place(200, {{}, new QLabel(this), {warningLine, errorLine}, {}});
        // Comes last, so that the footer, buttons and notice lines a refresh touches exist by the
        // time the model is followed.
        follow(model_);
    }
    // The load count serves as the label's detail, which lets a test tell whether a refresh came
    // before or after a load. The busy state is read from the model each time, so a refresh in the
    // middle of a save cannot switch it off.
    void refresh() override {
        showFile(std::to_string(model_->loads.size()));
        footer()->setBusy(model_->saving());
    }
    // The lambda takes the place of a thread: the worker is only put in `waiting`, so a test can
    // look at the window in the middle of a save for as long as it likes.
    void save() {
        model_->saveCurrent(context(), write_,
                            {nullptr, [this](std::function<void()> work) { waiting.push_back(std::move(work)); }});
    }
    // The workers started and not yet run.
    std::vector<std::function<void()>> waiting;
    ToolIconButton* clear_ = nullptr;
    ToolNoticeLine* warningLine = nullptr;
    ToolNoticeLine* errorLine = nullptr;
    QPushButton* cancel = nullptr;
    // Counts clicks, so a handler connected twice would show as 2.
    int cancels = 0;
    ToolPrimaryButton* answer = nullptr;
    int answers = 0;

protected:
    // Called by the frame, not by the tests. Without a current file nothing is recorded.
    void loadCurrent() override {
        if (const auto current = context()->current()) model_->loads.push_back(*current);
    }

private:
    std::shared_ptr<Model> model_;
    // Takes the source's path and returns the path written; a throw is a failed save.
    std::function<K::fs::path(const K::fs::path&)> write_;
};

// Members go in reverse order, so the view is destroyed before the model, the context and the
// queue it works with.
struct Rig {
    // Holds what the workers deliver until runPending(), so a result never arrives in the middle
    // of a test's checks.
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    // Three files, so one move on from index 0 lands on 1 with a file still to come, and a save in
    // these tests does not finish the batch.
    std::shared_ptr<K::ToolContext> context =
        std::make_shared<K::ToolContext>(K::ToolWindowKind::hide, std::vector<K::fs::path>{"/in/a.png", "/in/b.png", "/in/c.png"});
    std::shared_ptr<Model> model;
    std::unique_ptr<SmallTool> view;

    explicit Rig(std::function<K::fs::path(const K::fs::path&)> write) {
        // Must come before Model::make(), which takes the main queue in its constructor.
        K::MainQueue::install(queue);
        model = Model::make();
        view = std::make_unique<SmallTool>(context, model, std::move(write));
        // Lets show() send its events and mark the view visible without putting a window on the
        // screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(600, 400);
    }
    // Runs the started workers and delivers what they made.
    void finishWork() {
        // The list is taken out before it is walked, so a worker that started another would not
        // change it underneath the loop. The clear() is needed because a moved-from vector has no
        // promised content.
        auto work = std::move(view->waiting);
        view->waiting.clear();
        for (auto& run : work) run();
        // Comes after the workers have run: until then there is nothing to deliver, and the model
        // still counts as saving.
        queue->runPending();
    }
};

} // namespace

TEST(ToolViewFrame, TheCurrentFileLoadsAtTheFirstShowAndAtEachMove) {
    K::L10n::setLanguage("en");
    Rig rig([](const K::fs::path& source) { return source; });
    EXPECT_TRUE(rig.model->loads.empty()) << "nothing loads before the window shows";
    rig.view->show();
    rig.view->hide();
    // The second show must not load again, hence the single path expected below.
    rig.view->show();
    EXPECT_EQ(rig.model->loads, (std::vector<K::fs::path>{"/in/a.png"}));
    EXPECT_EQ(KestTest::ToolViews::fileLabel(*rig.view)->name().toStdString(), "a.png");
    rig.context->advance();
    EXPECT_EQ(rig.model->loads, (std::vector<K::fs::path>{"/in/a.png", "/in/b.png"}));
    EXPECT_EQ(KestTest::ToolViews::fileLabel(*rig.view)->name().toStdString(), "b.png");
    // "2" shows that the refresh came after b.png was loaded; before it, the count would still
    // read "1".
    EXPECT_EQ(KestTest::ToolViews::fileLabel(*rig.view)->detail().toStdString(), "2");
}

TEST(ToolViewFrame, ASaveIsBusyUntilItEndsThenMovesOnOrStaysWithItsFailure) {
    // Set before the table is built, since its last row looks up a text in the current language.
    K::L10n::setLanguage("en");
    struct Case {
        const char* name;
        std::function<K::fs::path(const K::fs::path&)> write;
        int index;                        // where the batch is after the save
        std::vector<K::fs::path> saved;
        std::optional<std::string> error;
    };
    // A written file is recorded and moves the batch from 0 to 1; a failure records nothing and
    // stays at 0. An exception derived from std::exception gives its own message, while a thrown
    // int has none, so the general text stands in.
    const Case cases[] = {
        {"written", [](const K::fs::path&) { return K::fs::path("/out/a.png"); }, 1, {"/out/a.png"}, std::nullopt},
        {"failed", [](const K::fs::path&) -> K::fs::path { throw std::runtime_error("The disk is full."); }, 0, {},
         "The disk is full."},
        {"no exception", [](const K::fs::path&) -> K::fs::path { throw 7; }, 0, {},
         K::L10n::t("tool.error.saveFailed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.write);
        rig.view->show();
        // Planted so that the check after save() can see it cleared; a fresh model has no failure
        // to clear.
        rig.model->setError("an earlier failure");
        rig.view->save();
        EXPECT_TRUE(rig.model->saving());
        EXPECT_FALSE(rig.model->error()) << "a new save clears the failure before";
        EXPECT_FALSE(rig.view->footer()->primaryButton()->isEnabled()) << "the window is inert while it saves";
        rig.finishWork();
        EXPECT_FALSE(rig.model->saving());
        EXPECT_EQ(rig.context->index(), c.index);
        EXPECT_EQ(rig.context->saved, c.saved);
        EXPECT_EQ(rig.model->error(), c.error);
    }
}

TEST(ToolViewFrame, AResultAfterTheWindowHasGoneChangesNothing) {
    K::L10n::setLanguage("en");
    Rig rig([](const K::fs::path&) { return K::fs::path("/out/a.png"); });
    rig.view->show();
    rig.view->save();
    // Taken out of the view, which is about to be destroyed, so the worker can still run
    // afterwards.
    auto work = std::move(rig.view->waiting);
    // The window's context goes with it, while the model outlives both (an editor kept
    // elsewhere): its changes reach no one, and the save lands nowhere.
    const std::weak_ptr<K::ToolContext> context = rig.context;
    // The rig and the view each hold the context, so both must let go. That it then expires also
    // shows that the waiting worker does not keep it alive.
    rig.context.reset();
    rig.view.reset();
    ASSERT_TRUE(context.expired());
    // The view followed this model; had it not stopped when destroyed, this would call into a dead
    // widget.
    rig.model->changed();
    for (auto& run : work) run();
    rig.queue->runPending();
    // The save still ends for the model, although there is no context left to record it or move
    // on.
    EXPECT_FALSE(rig.model->saving());
}

TEST(ToolViewFrame, TheHeaderFollowsALanguageSwitch) {
    K::L10n::setLanguage("ko");
    Rig rig([](const K::fs::path& source) { return source; });
    rig.view->show();
    const QString korean = rig.view->clear_->accessibleName();
    K::L10n::setLanguage("en");
    // The test sends the event itself, straight to the view, rather than count on setLanguage() to
    // reach the widgets.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(rig.view.get(), &change);
    EXPECT_EQ(rig.view->clear_->accessibleName().toStdString(), K::L10n::t("tool.hide.clear"));
    EXPECT_NE(rig.view->clear_->accessibleName(), korean);
    EXPECT_EQ(rig.view->footer()->closeButton()->text().toStdString(), rig.view->footer()->state().closeTitle);
    K::L10n::setLanguage("ko");
}

TEST(ToolViewFrame, ALanguageSwitchDuringASaveLeavesTheWindowInertUntilItEnds) {
    K::L10n::setLanguage("ko");
    Rig rig([](const K::fs::path&) { return K::fs::path("/out/a.png"); });
    rig.view->show();
    rig.view->save();
    K::L10n::setLanguage("en");
    QEvent change(QEvent::LanguageChange);
    // Saying the texts again also goes through the footer, which must not enable its buttons while
    // the worker is still waiting.
    QApplication::sendEvent(rig.view.get(), &change);
    EXPECT_FALSE(rig.view->footer()->primaryButton()->isEnabled());
    EXPECT_TRUE(rig.view->footer()->spinner()->isVisibleTo(rig.view.get()));
    rig.finishWork();
    EXPECT_EQ(rig.context->index(), 1);
    EXPECT_EQ(rig.context->saved, (std::vector<K::fs::path>{"/out/a.png"}));
    K::L10n::setLanguage("ko");
}

TEST(ToolViewFrame, ASecondSaveWhileOneRunsStartsNoSecondWrite) {
    K::L10n::setLanguage("en");
    // Declared before the rig, whose write function refers to it.
    int writes = 0;
    Rig rig([&writes](const K::fs::path&) {
        ++writes;
        return K::fs::path("/out/a.png");
    });
    rig.view->show();
    rig.view->save();
    rig.view->save();
    // The second save is turned away at once, not queued for later: only one worker was ever
    // started.
    EXPECT_EQ(rig.view->waiting.size(), 1u);
    rig.finishWork();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(rig.context->saved, (std::vector<K::fs::path>{"/out/a.png"}));
    EXPECT_EQ(rig.context->index(), 1) << "one move on, not two";
}

namespace {

// The notice a line shows, or null.
ToolNotice* noticeIn(ToolNoticeLine& line) { return line.findChild<ToolNotice*>(QString(), Qt::FindDirectChildrenOnly); }

} // namespace

TEST(ToolViewFrame, TheHistoryButtonsFollowTheModelAndAreOffWhileTheViewIsInert) {
    K::L10n::setLanguage("en");
    struct Case {
        const char* name;
        int past, future;
        bool inert;
        bool undo, redo;
    };
    // The last two rows have the same history and differ only in `inert`, which overrides both
    // conditions.
    const Case cases[] = {
        {"nothing done", 0, 0, false, false, false},
        {"one step done", 1, 0, false, true, false},
        {"one step undone", 0, 1, false, false, true},
        {"both ways", 2, 1, false, true, true},
        {"both ways, inert", 2, 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig([](const K::fs::path& source) { return source; });
        rig.view->show();
        rig.model->past = c.past;
        rig.model->future = c.future;
        rig.model->inert = c.inert;
        rig.model->changed();
        EXPECT_EQ(rig.view->undoButton()->isEnabled(), c.undo);
        EXPECT_EQ(rig.view->redoButton()->isEnabled(), c.redo);
    }
    Rig rig([](const K::fs::path& source) { return source; });
    rig.view->show();
    rig.model->past = 1;
    // Needed before the click: QAbstractButton::click() does nothing on a disabled button, and the
    // button is off until the model tells of the step.
    rig.model->changed();
    rig.view->undoButton()->click();
    EXPECT_EQ(rig.model->past, 0);
    EXPECT_FALSE(rig.view->undoButton()->isEnabled()) << "the undone step leaves nothing to undo";
    EXPECT_TRUE(rig.view->redoButton()->isEnabled());
}

TEST(ToolViewFrame, ANoticeLineShowsItsModelsTextAndHidesWithoutOne) {
    K::L10n::setLanguage("en");
    Rig rig([](const K::fs::path& source) { return source; });
    rig.view->show();
    EXPECT_FALSE(rig.view->errorLine->isVisibleTo(rig.view.get())) << "hidden without a text";
    // The line holds no notice at all, rather than a hidden or empty one.
    EXPECT_FALSE(noticeIn(*rig.view->errorLine));

    rig.model->failure = "The disk is full.";
    rig.model->changed();
    EXPECT_TRUE(KestTest::ToolViews::showsNotice(*rig.view, "The disk is full."));
    EXPECT_FALSE(rig.view->warningLine->isVisibleTo(rig.view.get())) << "each line shows its own text";
    ToolNotice* shown = noticeIn(*rig.view->errorLine);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind(), ToolNotice::Kind::error);

    // Same text, so the same widget must remain; the pointer taken above is compared for that.
    rig.model->changed();
    EXPECT_EQ(noticeIn(*rig.view->errorLine), shown) << "an unchanged text is not built again";

    // A move through the batch shows the model again without a change of its own.
    rig.model->failure.reset();
    // Deliberately no changed() after these two, so only the move can bring them to the lines.
    rig.model->warning = "Very large.";
    rig.context->advance();
    EXPECT_FALSE(rig.view->errorLine->isVisibleTo(rig.view.get()));
    ASSERT_TRUE(noticeIn(*rig.view->warningLine));
    EXPECT_EQ(noticeIn(*rig.view->warningLine)->kind(), ToolNotice::Kind::warning);
    EXPECT_EQ(noticeIn(*rig.view->warningLine)->textLabel()->text().toStdString(), "Very large.");
}

TEST(ToolViewFrame, TheFootersButtonsAreSaidAgainBeforeTheViewsOwnTexts) {
    K::L10n::setLanguage("ko");
    Rig rig([](const K::fs::path& source) { return source; });
    rig.view->show();
    QPushButton& cancel = *rig.view->cancel;
    EXPECT_EQ(cancel.text().toStdString(), K::L10n::t("common.cancel"));
    const QString korean = cancel.text();
    K::L10n::setLanguage("en");
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(rig.view.get(), &change);
    EXPECT_EQ(cancel.text().toStdString(), K::L10n::t("common.cancel"));
    EXPECT_NE(cancel.text(), korean);
    // A new text takes a button's shortcut away; the view's own step comes after and gives it back.
    EXPECT_EQ(cancel.shortcut(), QKeySequence(Qt::Key_Escape));
    // Clicked after the switch, to show that saying the texts again neither drops the handler nor
    // connects it twice.
    cancel.click();
    EXPECT_EQ(rig.view->cancels, 1);

    ToolPrimaryButton& answer = *rig.view->answer;
    // As the default button it also answers to Return in a dialog.
    EXPECT_TRUE(answer.isDefault());
    EXPECT_EQ(answer.text().toStdString(), K::L10n::t("common.ok"));
    EXPECT_EQ(answer.toolTip().toStdString(), K::L10n::t("tool.askPages.confirmHelp"));
    answer.click();
    EXPECT_EQ(rig.view->answers, 1);
    K::L10n::setLanguage("ko");
}

TEST(ToolViewFrame, EveryHeaderButtonIsOffWhileTheViewIsInertAndComesBackAfter) {
    K::L10n::setLanguage("en");
    Rig rig([](const K::fs::path& source) { return source; });
    rig.view->show();
    // Gives undo a reason to be on, so that finding it off below can only come from `inert`.
    rig.model->past = 1;
    rig.model->inert = true;
    rig.model->changed();
    EXPECT_FALSE(rig.view->clear_->isEnabled()) << "a button without a condition of its own";
    EXPECT_FALSE(rig.view->undoButton()->isEnabled());
    rig.model->inert = false;
    rig.model->changed();
    EXPECT_TRUE(rig.view->clear_->isEnabled());
    EXPECT_TRUE(rig.view->undoButton()->isEnabled());
    // There is still nothing to redo, so the end of the inert state must ask each condition again
    // and not simply enable every button.
    EXPECT_FALSE(rig.view->redoButton()->isEnabled()) << "back as its condition says";
}
