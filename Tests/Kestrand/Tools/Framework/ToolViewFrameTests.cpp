// test-label: tool-frame
// The tool view frame offscreen under a small tool of the test's own (an editor, a stage, one
// header button): the current file loads at the first show and at each move through the
// batch, a save through the editor's batch keeps the window inert until it ends and then moves
// on or stays on the file with its failure, a result that arrives after the window has gone
// changes nothing, and the header's texts follow a language switch.
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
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
    static std::shared_ptr<Model> make() { return std::shared_ptr<Model>(new Model); }
    std::vector<K::fs::path> loads;
    void changed() { notifyChanged(); }

private:
    Model() : ToolEditor(K::MainQueue::main(), {}) {}
};

// A tool whose save writes through `write` on a worker the test runs by hand.
class SmallTool : public ToolView {
public:
    SmallTool(std::shared_ptr<K::ToolContext> context, std::shared_ptr<Model> model,
              std::function<K::fs::path(const K::fs::path&)> write)
        : ToolView(std::move(context)), model_(std::move(model)), write_(std::move(write)) {
        clear_ = headerButton("trash", "tool.hide.clear", std::nullopt, [] {});
        batchFooter(std::nullopt, [this] { save(); });
        place(200, {{}, new QLabel(this), {}, {}});
        follow(model_);
    }
    void refresh() override {
        showFile(std::to_string(model_->loads.size()));
        footer()->setBusy(model_->saving());
    }
    void save() {
        model_->saveCurrent(context(), write_,
                            {nullptr, [this](std::function<void()> work) { waiting.push_back(std::move(work)); }});
    }
    // The workers started and not yet run.
    std::vector<std::function<void()>> waiting;
    ToolIconButton* clear_ = nullptr;

protected:
    void loadCurrent() override {
        if (const auto current = context()->current()) model_->loads.push_back(*current);
    }

private:
    std::shared_ptr<Model> model_;
    std::function<K::fs::path(const K::fs::path&)> write_;
};

struct Rig {
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    std::shared_ptr<K::ToolContext> context =
        std::make_shared<K::ToolContext>(K::ToolWindowKind::hide, std::vector<K::fs::path>{"/in/a.png", "/in/b.png", "/in/c.png"});
    std::shared_ptr<Model> model;
    std::unique_ptr<SmallTool> view;

    explicit Rig(std::function<K::fs::path(const K::fs::path&)> write) {
        K::MainQueue::install(queue);
        model = Model::make();
        view = std::make_unique<SmallTool>(context, model, std::move(write));
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(600, 400);
    }
    // Runs the started workers and delivers what they made.
    void finishWork() {
        auto work = std::move(view->waiting);
        view->waiting.clear();
        for (auto& run : work) run();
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
    rig.view->show();
    EXPECT_EQ(rig.model->loads, (std::vector<K::fs::path>{"/in/a.png"}));
    EXPECT_EQ(KestTest::ToolViews::fileLabel(*rig.view)->name().toStdString(), "a.png");
    rig.context->advance();
    EXPECT_EQ(rig.model->loads, (std::vector<K::fs::path>{"/in/a.png", "/in/b.png"}));
    EXPECT_EQ(KestTest::ToolViews::fileLabel(*rig.view)->name().toStdString(), "b.png");
    EXPECT_EQ(KestTest::ToolViews::fileLabel(*rig.view)->detail().toStdString(), "2");
}

TEST(ToolViewFrame, ASaveIsBusyUntilItEndsThenMovesOnOrStaysWithItsFailure) {
    K::L10n::setLanguage("en");
    struct Case {
        const char* name;
        std::function<K::fs::path(const K::fs::path&)> write;
        int index;                        // where the batch is after the save
        std::vector<K::fs::path> saved;
        std::optional<std::string> error;
    };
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
    auto work = std::move(rig.view->waiting);
    // The window's context goes with it, while the model outlives both (an editor kept
    // elsewhere): its changes reach no one, and the save lands nowhere.
    const std::weak_ptr<K::ToolContext> context = rig.context;
    rig.context.reset();
    rig.view.reset();
    ASSERT_TRUE(context.expired());
    rig.model->changed();
    for (auto& run : work) run();
    rig.queue->runPending();
    EXPECT_FALSE(rig.model->saving());
}

TEST(ToolViewFrame, TheHeaderFollowsALanguageSwitch) {
    K::L10n::setLanguage("ko");
    Rig rig([](const K::fs::path& source) { return source; });
    rig.view->show();
    const QString korean = rig.view->clear_->accessibleName();
    K::L10n::setLanguage("en");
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
    int writes = 0;
    Rig rig([&writes](const K::fs::path&) {
        ++writes;
        return K::fs::path("/out/a.png");
    });
    rig.view->show();
    rig.view->save();
    rig.view->save();
    EXPECT_EQ(rig.view->waiting.size(), 1u);
    rig.finishWork();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(rig.context->saved, (std::vector<K::fs::path>{"/out/a.png"}));
    EXPECT_EQ(rig.context->index(), 1) << "one move on, not two";
}
