// test-label: tool-frame
// The stage over a tool editor, offscreen with a small editor of the test's own: it follows
// the editor from its constructor until it goes, keeps the editor alive while it lives, tells
// the editor where the picture lies after every resize and change, and shows the editor's
// load or failure while there is no picture.
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/Tools/Framework/ToolStage.hpp"

#include "KestCore/Texts/L10n.hpp"

#include "Support/TestSupport.hpp"

#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

namespace K = KestCore;
using namespace Kestrand;

class Editor : public K::Observable {
public:
    K::Size size() const { return picture; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }
    void changed() { notifyChanged(); }

    K::Rect frame;
    K::Size picture{400, 200};
    bool loading_ = false;
    std::optional<std::string> error_;
};

class Stage : public ToolEditorStage<Editor, ToolStage> {
public:
    Stage(std::shared_ptr<Editor> editor, int& changes, bool& picture)
        : ToolEditorStage(std::move(editor), "tool.crop.stage", 20, nullptr), changes_(changes), picture_(picture) {
        follow(editor_);
    }
    using ToolStage::fitted;

protected:
    void modelChanged() override {
        ++changes_;
        place();
        showPlaceholder(picture_);
    }
    void place() override { frameEditor(); }
    void dragged(QPointF, QPointF) override {}
    void released(QPointF, QPointF) override {}

private:
    int& changes_;
    bool& picture_;
};

// The texts of the labels the stage shows over itself.
std::vector<std::string> shownTexts(const QWidget& stage) {
    std::vector<std::string> out;
    for (const QLabel* label : stage.findChildren<QLabel*>())
        if (!label->text().isEmpty()) out.push_back(label->text().toStdString());
    return out;
}

TEST(ToolEditorStage, FollowsItsEditorFromItsConstructorUntilItGoes) {
    auto editor = std::make_shared<Editor>();
    int changes = 0;
    bool picture = true;
    auto stage = std::make_unique<Stage>(editor, changes, picture);
    EXPECT_EQ(changes, 1) << "once as the stage is made";
    editor->changed();
    editor->changed();
    EXPECT_EQ(changes, 3);
    stage.reset();
    editor->changed();
    EXPECT_EQ(changes, 3) << "a change after the stage has gone reaches nothing";
}

TEST(ToolEditorStage, KeepsItsEditorAliveWhileItLives) {
    int changes = 0;
    bool picture = true;
    auto editor = std::make_shared<Editor>();
    const std::weak_ptr<Editor> weak = editor;
    auto stage = std::make_unique<Stage>(std::move(editor), changes, picture);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(stage->editor(), weak.lock());
    stage.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(ToolEditorStage, TellsTheEditorWhereThePictureLiesAfterEveryChange) {
    struct Case {
        QSize stage;
        K::Size picture;
        K::Rect frame;
    } cases[] = {
        {{440, 240}, {400, 200}, {20, 20, 400, 200}},
        {{840, 240}, {400, 200}, {220, 20, 400, 200}}, // a wide stage centres it
        {{240, 240}, {400, 200}, {20, 70, 200, 100}},  // a small one scales it down
        {{240, 240}, {100, 400}, {95, 20, 50, 200}},   // a tall picture
    };
    auto editor = std::make_shared<Editor>();
    int changes = 0;
    bool picture = true;
    Stage stage(editor, changes, picture);
    for (const Case& c : cases) {
        // The size first, then the picture, as a load brings it to a stage already laid out.
        stage.resize(c.stage);
        editor->picture = c.picture;
        editor->changed();
        EXPECT_EQ(editor->frame, c.frame) << c.stage.width() << "x" << c.stage.height();
        const QRectF f = stage.fitted();
        EXPECT_EQ(editor->frame, K::Rect(f.x(), f.y(), f.width(), f.height()));
    }
}

TEST(ToolEditorStage, ShowsTheEditorsLoadOrFailureWhileThereIsNoPicture) {
    struct Case {
        const char* name;
        bool picture, loading;
        std::optional<std::string> error;
        std::optional<std::string> shown; // the placeholder's title, if one is shown
    } cases[] = {
        {"a picture", true, false, std::nullopt, std::nullopt},
        {"loading", false, true, std::nullopt, K::L10n::t("tool.crop.opening")},
        {"a failure", false, false, "읽을 수 없는 파일이에요.", "읽을 수 없는 파일이에요."},
        {"no picture, no failure", false, false, std::nullopt, K::L10n::t("tool.crop.cannotOpen")},
        {"a picture over a failure", true, false, "읽을 수 없는 파일이에요.", std::nullopt},
    };
    for (const Case& c : cases) {
        auto editor = std::make_shared<Editor>();
        editor->loading_ = c.loading;
        editor->error_ = c.error;
        int changes = 0;
        bool picture = c.picture;
        Stage stage(editor, changes, picture);
        const std::vector<std::string> texts = shownTexts(stage);
        if (!c.shown) {
            EXPECT_EQ(stage.findChild<ToolPlaceholder*>(), nullptr) << c.name;
            continue;
        }
        EXPECT_NE(stage.findChild<ToolPlaceholder*>(), nullptr) << c.name;
        EXPECT_NE(std::find(texts.begin(), texts.end(), *c.shown), texts.end()) << c.name;
    }
}

} // namespace
