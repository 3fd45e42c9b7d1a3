// test-label: imageeditwindow
// The image edit window offscreen, opened the application's way
// (ToolLauncher::open) over files made at test time: preset options seed and
// store the settings, the quality slider follows the format, number fields
// read and show the user's locale, the apply-to-the-rest button and the last
// file's save, and the keys. Pictures in ko, en and ja go to
// build/test-artefacts/imageeditwindow/.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/Framework/ToolPreviewCanvas.hpp"
#include "Kestrand/Tools/ImageEdit/ImageEditToolView.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

namespace K = KestCore;
using namespace Kestrand;
using KestTest::pumpUntil;
using KestTest::quoted;

// Our widgets carry no meta-object of their own, so findChild cannot tell them apart.
template <class T> T* childOf(QObject* root) {
    // findChildren walks the whole tree below root, and the first child whose C++ type matches is
    // returned. When a window holds several widgets of one type, the caller gets the one that
    // comes first in that walk.
    for (QObject* child : root->findChildren<QObject*>())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

// Googletest builds a new fixture for each test, so folder, home and result start fresh. The main
// queue, the language and the default locale belong to the process and outlive a test, which is
// why SetUp and TearDown put them in a known state.
class ImageEditWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue is installed once per process. Later tests find it already there and go on
        // using it.
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        // The tests find fields, sliders and buttons by their Korean names, so the language must
        // be set before a window makes its texts.
        K::L10n::setLanguage("ko");
        ImageEditToolView::registerKind();
    }
    void TearDown() override {
        // Closing a window can report Cancelled through the callback passed in open(), which
        // writes to this fixture's result. The windows therefore have to close here, while the
        // fixture still exists.
        for (auto [key, window] : ToolLauncher::live()) window->close();
        QApplication::processEvents();
        // The German test changes the process-wide default. Left in place, it would make later
        // tests read and show numbers with a decimal comma.
        QLocale::setDefault(QLocale::c());
    }
    // Makes a blue picture with a red column down the left tenth: at the default 400×300 the
    // rectangle runs from 0,0 to 40,300. The check is an EXPECT because an ASSERT cannot be used
    // in a function that returns a value.
    K::fs::path photo(const std::string& name, int width = 400, int height = 300) {
        const K::fs::path file = folder / name;
        EXPECT_EQ(KestTest::runShell("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                     " xc:blue -fill red -draw 'rectangle 0,0 " + std::to_string(width / 10) + "," +
                                     std::to_string(height) + "' " + quoted(file))
                      .status,
                  0);
        return file;
    }
    // Goes through the launcher, then finds the view inside the window it returns. The result is
    // null when no window opens or it holds no such view. Otherwise the events are pumped until
    // the first file has either a preview or an error, so that tests start from a settled editor.
    ImageEditToolView* open(std::vector<K::fs::path> files, std::optional<K::PresetOptions> initial = std::nullopt) {
        ToolWindowController* window = ToolLauncher::open(K::ToolWindowKind::imageEdit, std::move(files),
                                                          std::move(initial), std::nullopt,
                                                          [this](const K::ToolResult& r) { result = r; });
        if (!window) return nullptr;
        // Must be set before show(): the widgets then get their layout and visibility without a
        // window appearing on the screen.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        auto* view = childOf<ImageEditToolView>(window);
        if (view) pumpUntil([view] { return view->editor()->preview() || view->editor()->error(); });
        return view;
    }
    // Reads the record from the defaults file again instead of asking the editor, so it proves
    // what was written and not just what is in memory.
    K::ImageEditSettings stored() const { return K::ImageEditSettings::load(K::UserDefaults::defaultPath()); }

    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    // Empty until a window reports its outcome. A test that opens a second window has to reset it
    // first, or a wait for the second outcome would end at once on the first.
    std::optional<K::ToolResult> result;
};

// Matches on the accessible name and skips fields hidden inside the view, so null means absent or
// hidden. The tests use that to check that a mode does not offer a field.
QLineEdit* field(QWidget& view, const std::string& name) {
    for (QLineEdit* f : view.findChildren<QLineEdit*>())
        if (f->isVisibleTo(&view) && f->accessibleName().toStdString() == name) return f;
    return nullptr;
}

} // namespace

TEST_F(ImageEditWindowTest, PresetOptionsSeedTheSettingsAndAreStored) {
    KEST_REQUIRE_PROGRAM("convert");
    // {"image": {"resize": "percent", "percent": 25}}
    K::PresetOptions initial;
    // The image part of the preset is optional and has to be created before its members are set.
    initial.image.emplace();
    initial.image->resize = K::ResizeMode::percent;
    initial.image->percent = 25;
    ImageEditToolView* view = open({photo("a.jpg")}, initial);
    ASSERT_TRUE(view);
    const K::ImageEditSettings& s = view->editor()->settings();
    EXPECT_EQ(s.resize, K::ResizeMode::percent);
    EXPECT_EQ(s.percent, 25);
    // The preset names neither the format nor the aspect switch, so both must keep their default
    // values beside the two that were seeded.
    EXPECT_EQ(s.format, "same");
    EXPECT_TRUE(s.keepAspect);
    auto* segments = childOf<ToolSegments>(view);
    ASSERT_TRUE(segments);
    // Segments count from 0, so 1 is the second choice.
    EXPECT_EQ(segments->current(), 1) << "\"%\" chosen";
    // 25 percent of 400×300 gives 400 × 0.25 = 100 and 300 × 0.25 = 75.
    EXPECT_EQ(childOf<ToolFileLabel>(view)->detail().toStdString(), "400×300 → 100×75 px");
    // Stored once the write interval has passed or the window closes.
    view->window()->close();
    QApplication::processEvents();
    EXPECT_EQ(stored().resize, K::ResizeMode::percent);
    EXPECT_EQ(stored().percent, 25);
}

TEST_F(ImageEditWindowTest, QualityOnlyForLossyFormatsAndFieldsInTheUsersLocale) {
    KEST_REQUIRE_PROGRAM("convert");
    ImageEditToolView* view = open({photo("a.jpg")});
    ASSERT_TRUE(view);
    K::ImageEditor& e = *view->editor();
    // Looks the slider up again on each call and answers false both when it is hidden and when
    // there is none, so the test does not depend on which of the two the view does.
    const auto qualityShown = [view] {
        for (QObject* child : view->findChildren<QObject*>())
            if (auto* slider = dynamic_cast<ToolSlider*>(child); slider && slider->slider()->accessibleName() == "품질")
                return slider->isVisibleTo(view);
        return false;
    };
    // "same" expects the slider because the open file is a jpg, so keeping its format still means
    // a lossy save.
    struct Case {
        const char* format;
        bool quality;
    } cases[] = {{"same", true}, {"png", false}, {"jpg", true}, {"tiff", false}};
    for (const Case& c : cases) {
        // Starts from a copy of the current settings, so that one field changes and the rest stay
        // as they were when the whole record is set.
        K::ImageEditSettings s = e.settings();
        s.format = c.format;
        e.setSettings(s);
        QApplication::processEvents();
        EXPECT_EQ(qualityShown(), c.quality) << c.format;
    }

    // German writes the decimal sign as a comma. The locale is switched after the window opened
    // and before the exact size fields are brought up.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    K::ImageEditSettings s = e.settings();
    s.resize = K::ResizeMode::exact;
    s.unit = K::LengthUnit::cm;
    e.setSettings(s);
    QApplication::processEvents();
    QLineEdit* width = field(*view, "폭");
    ASSERT_TRUE(width);
    ASSERT_TRUE(field(*view, "높이"));
    ASSERT_TRUE(field(*view, "DPI")) << "cm asks for a DPI";
    // setText does not emit textEdited, which Qt keeps for typing by the user, so the signal is
    // sent by hand to reach the code that reads the field.
    width->setText("12,5");
    Q_EMIT width->textEdited(width->text());
    EXPECT_EQ(e.settings().width, 12.5);
    // Ending the edit may rewrite the text from the stored number. It must come back as "12,5" and
    // not as the "12.5" of the C locale.
    Q_EMIT width->editingFinished();
    EXPECT_EQ(width->text(), "12,5");
    s = e.settings();
    s.unit = K::LengthUnit::px;
    e.setSettings(s);
    QApplication::processEvents();
    EXPECT_FALSE(field(*view, "DPI")) << "px has no DPI";
}

TEST_F(ImageEditWindowTest, TheApplyButtonCountsTheRestAndTheLastFileSavesAndFinishes) {
    KEST_REQUIRE_PROGRAM("convert");
    // The pictures are made once and shared by both windows: the first opens a alone, the second
    // opens a, b and c.
    const K::fs::path a = photo("a.jpg"), b = photo("b.jpg");
    {
        ImageEditToolView* single = open({a});
        ASSERT_TRUE(single);
        EXPECT_FALSE(single->applyRestButton()->isVisibleTo(single)) << "one file";
        // Closing without a save has to report Cancelled. The result is then cleared so that the
        // wait for the save further down cannot be met by this old value.
        single->window()->close();
        QApplication::processEvents();
        ASSERT_TRUE(result && std::holds_alternative<K::ToolResults::Cancelled>(*result));
        result.reset();
    }
    ImageEditToolView* view = open({a, b, photo("c.jpg")});
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->applyRestButton()->isVisibleTo(view));
    // The count includes the file on show: with three files and none handled yet it says 3.
    EXPECT_EQ(view->applyRestButton()->text().toStdString(), "남은 3장 모두 적용");
    // Skip to the last file: no button, and the primary saves and finishes.
    view->footer()->skipButton()->click();
    view->footer()->skipButton()->click();
    // The preview of the last file has to be there before the footer is checked, since the button
    // state asserted below is that of a file that has loaded.
    ASSERT_TRUE(pumpUntil([view] { return view->editor()->preview() != nullptr; }));
    EXPECT_FALSE(view->applyRestButton()->isVisibleTo(view));
    // A click on a disabled QPushButton does nothing, so without this check a failure would show
    // up later as a wait that times out.
    ASSERT_TRUE(view->footer()->primaryButton()->isEnabled());
    view->footer()->primaryButton()->click();
    ASSERT_TRUE(pumpUntil([this] { return result.has_value(); })) << view->editor()->error().value_or("");
    const auto* saved = std::get_if<K::ToolResults::Saved>(&*result);
    ASSERT_TRUE(saved);
    // The copy goes beside the original with " (2)" in its name, and the two skipped files are
    // missing from the list.
    EXPECT_EQ(saved->files, (std::vector<K::fs::path>{folder / "c (2).jpg"}));
}

// Needs no window: handleKey is static and works on an editor alone. The last argument to make()
// takes background work and drops it, so the settings change while nothing is rendered.
TEST_F(ImageEditWindowTest, KeysToggleByCharacterOrKeyButNotWithControl) {
    K::ImageEditSettings start;
    auto editor = K::ImageEditor::make(start, nullptr, std::make_shared<K::ManualMainQueue>(), nullptr, nullptr,
                                       [](std::function<void()>) {});
    // The rows run in order on one editor, so the expected values are the running total and not
    // the effect of a single key. Row 1 turns flipH on, row 2 with control leaves it on and is
    // reported unused, and row 3 turns it off again. Moving a row changes what the later ones must
    // expect.
    struct Case {
        K::ToolKey key;
        bool used;
        bool flipH, flipV, grey;
        int rotate;
    } cases[] = {
        {{0x04, 0, "h"}, true, true, false, false, 0},
        {{0x04, K::ToolKey::control, "h"}, false, true, false, false, 0},
        {{0x04, 0, "ㅗ"}, true, false, false, false, 0},
        {{0x09, 0, "V"}, true, false, true, false, 0},
        {{0x05, 0, "ㅎ"}, true, false, true, true, 0},
        {{0x21, 0, "["}, true, false, true, true, 270},
        {{0x1E, 0, "]"}, true, false, true, true, 0},
        {{0x04, 0, ""}, false, false, true, true, 0},
        {{0x00, 0, "x"}, false, false, true, true, 0},
    };
    // ㅗ and ㅎ are what the h and g keys type in the Korean two-set layout, and they act like those
    // letters. Rotation wraps round: "[" takes 0 to 270 and "]" brings 270 back to 0. A key
    // without characters is not used, even with the code that h has.
    for (const Case& c : cases) {
        EXPECT_EQ(ImageEditToolView::handleKey(*editor, c.key), c.used) << c.key.characters;
        const auto& s = editor->settings();
        EXPECT_EQ(std::tuple(s.flipH, s.flipV, s.grayscale, s.rotate), std::tuple(c.flipH, c.flipV, c.grey, c.rotate))
            << c.key.characters;
    }
}

TEST_F(ImageEditWindowTest, LooksRightInThreeLanguages) {
    KEST_REQUIRE_PROGRAM("convert");
    // The first picture is larger than the long edge it will be fitted to, so that the size line
    // shows a real reduction.
    const K::fs::path a = photo("a.jpg", 4000, 3000), b = photo("b.jpg");
    for (const char* language : {"ko", "en", "ja"}) {
        // Set before the window opens, so that its texts are made in this language.
        K::L10n::setLanguage(language);
        ImageEditToolView* view = open({a, b});
        ASSERT_TRUE(view) << language;
        K::ImageEditSettings s;
        s.format = "jpg";
        s.quality = 80;
        s.resize = K::ResizeMode::longEdge;
        s.rotate = 90;
        s.grayscale = true;
        view->editor()->setSettings(s);
        // A preview of the unrotated picture may already be there, so being non-null is not
        // enough. The source is wider than tall, and a preview that is taller than wide can only
        // come from the new settings.
        ASSERT_TRUE(pumpUntil([view] { return view->editor()->preview() && view->editor()->preview()->height > view->editor()->preview()->width; }));
        QWidget* window = view->window();
        window->resize(960, 680);
        QApplication::processEvents();
        // The quarter turn makes 4000×3000 into 3000×4000. Fitting the long edge to 1920 scales by
        // 0.48, which gives 1440×1920.
        EXPECT_EQ(childOf<ToolFileLabel>(view)->detail().toStdString(), "4000×3000 → 1440×1920 px");
        window->grab().save(QString::fromStdString(
            KestTest::artefact("imageeditwindow", std::string("window-") + language + ".png").string()));
        window->close();
        QApplication::processEvents();
    }
    K::L10n::setLanguage("ko");
}
