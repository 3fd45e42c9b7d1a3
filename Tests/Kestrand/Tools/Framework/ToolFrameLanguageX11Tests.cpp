// test-label: tool-frame-x11
// The image tools' windows on a real display, opened in Korean over a photo made by
// ImageMagick, an edit made in each; then the language switches to English. Every text the
// window draws or names (labels, buttons, tips, the names assistive technology reads) is
// English, the same widgets are still there and the edit is kept. Screenshots go to
// build/test-artefacts/tool-frame/.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"
#include "Kestrand/Tools/Annotate/AnnotateToolView.hpp"
#include "Kestrand/Tools/Background/BackgroundToolView.hpp"
#include "Kestrand/Tools/Crop/CropToolView.hpp"
#include "Kestrand/Tools/Dialogs/AskCompressionToolView.hpp"
#include "Kestrand/Tools/Dialogs/MergeOrderToolView.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolView.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/ImageEdit/ImageEditToolView.hpp"
#include "Kestrand/Tools/Metadata/MetadataToolView.hpp"
#include "Kestrand/Tools/Redact/HideStage.hpp"
#include "Kestrand/Tools/Redact/HideToolView.hpp"
#include "Kestrand/Tools/Rename/RenameToolView.hpp"
#include "Kestrand/Tools/Upscale/UpscaleToolView.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/ToolViewProbes.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>

#include <functional>
#include <algorithm>

namespace {

namespace K = KestCore;
using namespace Kestrand;
using KestTest::pumpUntil;
using namespace KestTest::ToolViews;

// Looks at the text one UTF-16 unit at a time, which is enough because the three ranges (composed
// syllables, jamo and compatibility jamo) lie outside the surrogates. One hit decides: "저장 (⏎)" is
// Korean as a whole, while "20%" and an empty string are not. A mixed text therefore still counts
// as Korean after the switch.
bool korean(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F)) return true;
    }
    return false;
}

// Every text the window shows or names that is still Korean, with where it is.
std::vector<std::string> koreanLeft(QWidget& window) {
    // One widget can add several entries, since its tip, its accessible name and its own text are
    // checked separately. An empty result is what the test waits for.
    std::vector<std::string> left;
    // Records the class name and the kind of text beside the text itself, so that a failure points
    // to the widget that kept it.
    const auto check = [&](const QWidget* where, const char* what, const QString& text) {
        if (korean(text)) left.push_back(std::string(what) + " of " + where->metaObject()->className() + ": " + text.toStdString());
    };
    // findChildren searches all levels below the window but leaves out the window itself, so its
    // title is not looked at.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the window did, so the answer does not
        // depend on the window being mapped yet. Widgets hidden on purpose are passed over, and
        // Korean left in them is not reported.
        if (!widget->isVisibleTo(&window)) continue;
        check(widget, "tip", widget->toolTip());
        check(widget, "name", widget->accessibleName());
        if (auto* label = qobject_cast<QLabel*>(widget)) check(widget, "text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(widget, "text", button->text());
        // Only the placeholder is checked. The field's content is the user's and may rightly stay
        // in any language.
        if (auto* field = qobject_cast<QLineEdit*>(widget)) check(widget, "placeholder", field->placeholderText());
        // Goes through the whole list and not just the chosen item, because the others appear as
        // soon as the box is opened.
        if (auto* box = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < box->count(); ++i) check(widget, "item", box->itemText(i));
        // dynamic_cast works from C++ type information, so this check and the next do not depend
        // on the classes having a Qt meta-object of their own.
        if (auto* digits = dynamic_cast<ToolDigitsText*>(widget)) check(widget, "text", digits->text());
        if (auto* cap = dynamic_cast<KeyCap*>(widget)) check(widget, "key", cap->key());
    }
    return left;
}

// The cast is to a reference, so a view of another type throws std::bad_cast here instead of
// giving a null pointer that fails later.
template <class View> View& as(ToolView& view) { return dynamic_cast<View&>(view); }

// One tool and how to drive it. The functions take the base ToolView and reach the concrete view
// through as(), so one loop can run all the tools. The name appears in failure traces and in the
// screenshot's file name.
struct Case {
    const char* name;
    K::ToolWindowKind kind;
    // Called before the launcher is asked for a window of this kind.
    void (*registerKind)();
    // The picture is shown (also after the edit's new preview).
    std::function<bool(ToolView&)> loaded;
    // An edit in progress, and whether it is still there.
    std::function<void(ToolView&)> edit;
    // Read once, after the switch to English. Several rows look at a widget's text as well as the
    // model, so they also notice an edit that survives but is no longer shown.
    std::function<bool(ToolView&)> edited;
};

} // namespace

// Each tool goes through the same steps: open in Korean, wait for the picture, edit, note the
// widgets, switch the language, then compare. The order matters, because the widgets must be noted
// after the edit, which may itself create some, and before the switch.
TEST(ToolFrameLanguage, AnOpenImageToolFollowsASwitchToEnglishAndKeepsItsEdit) {
    KEST_REQUIRE_PROGRAM("convert");
    // Installed only when there is none yet, so a queue set up earlier in this process stays in
    // use.
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const K::fs::path photo = folder / "photo.png", second = folder / "second.png";
    // Two files are made because the merge order row waits for a list of two. Both come from the
    // same command, so they differ only in name.
    for (const K::fs::path& file : {photo, second})
        ASSERT_EQ(KestTest::runShell("convert -size 640x400 gradient:navy-orange " + KestTest::quoted(file)).status, 0);

    // The rows make their edits through the stage, a control or the model, whichever the tool
    // offers, and leave them unsaved when the language changes.
    const Case cases[] = {
        {"redact", K::ToolWindowKind::hide, HideToolView::registerKind,
         [](ToolView& v) { return bool(as<HideToolView>(v).editor()->display()); },
         [](ToolView& v) {
             dragOn(*as<HideToolView>(v).stage(), {0.1, 0.2}, {0.6, 0.5});
         },
         [](ToolView& v) {
             // Checks the region and the label together. The label was written in Korean when the
             // region was drawn, so "1 region" shows that the count was worded again from the kept
             // edit.
             return as<HideToolView>(v).editor()->regions().size() == 1 &&
                    fileLabel(v)->detail().toStdString() == "1 region";
         }},
        {"crop", K::ToolWindowKind::crop, CropToolView::registerKind,
         [](ToolView& v) { return bool(as<CropToolView>(v).model()->display()); },
         [](ToolView& v) {
             K::CropModel& m = *as<CropToolView>(v).model();
             m.choose(K::CropAspect::custom());
             m.setCustom(3, 2);
         },
         [](ToolView& v) {
             // The kind is compared as well as the numbers, since 3 and 2 alone would not show
             // that the custom ratio is still the chosen one.
             const K::CropModel& m = *as<CropToolView>(v).model();
             return m.aspect().kind == K::CropAspect::Kind::custom && m.customW() == 3 && m.customH() == 2;
         }},
        {"annotate", K::ToolWindowKind::annotate, AnnotateToolView::registerKind,
         [](ToolView& v) { return bool(as<AnnotateToolView>(v).editor()->display()); },
         [](ToolView& v) {
             auto& view = as<AnnotateToolView>(v);
             // The mode has to be set before the drag, because it decides what the drag draws.
             view.editor()->setMode(K::AnnotateMode::box);
             dragOn(*view.stage(), {0.2, 0.2}, {0.5, 0.6});
             // And a text being typed, its field open.
             view.editor()->setMode(K::AnnotateMode::text);
             // Start and end are the same point, so this drag amounts to a click and should open
             // the text field there.
             dragOn(*view.stage(), {0.7, 0.7}, {0.7, 0.7});
             // Guards the next line against a null field. An ASSERT returns only from the lambda,
             // so the loop goes on to its next step.
             ASSERT_TRUE(view.stage()->textField());
             view.stage()->textField()->setText(QStringLiteral("half"));
         },
         [](ToolView& v) {
             auto& view = as<AnnotateToolView>(v);
             // The two items are the finished box and the text still being typed. The field must
             // also be open and still hold "half", so committing or dropping the text on the
             // switch would fail.
             return view.editor()->doc().items.size() == 2 && view.stage()->textField() &&
                    view.stage()->textField()->text() == "half";
         }},
        {"background", K::ToolWindowKind::background, BackgroundToolView::registerKind,
         [](ToolView& v) {
             return as<BackgroundToolView>(v).editor()->proxy() && as<BackgroundToolView>(v).editor()->preview();
         },
         [](ToolView& v) { as<BackgroundToolView>(v).sliders().front()->drag(20); },
         [](ToolView& v) {
             auto& view = as<BackgroundToolView>(v);
             // The slider was dragged to 20, which the style keeps as the fraction 0.2 and the
             // slider shows as "20%". The padding is a double, hence the small tolerance.
             return std::abs(view.editor()->style().padding - 0.2) < 1e-9 &&
                    view.sliders().front()->shownValue() == "20%";
         }},
        {"image edit", K::ToolWindowKind::imageEdit, ImageEditToolView::registerKind,
         [](ToolView& v) {
             return as<ImageEditToolView>(v).editor()->proxy() && as<ImageEditToolView>(v).editor()->preview();
         },
         [](ToolView& v) { as<ImageEditToolView>(v).editor()->rotate(90); },
         [](ToolView& v) { return as<ImageEditToolView>(v).editor()->settings().rotate == 90; }},
        {"upscale", K::ToolWindowKind::upscale, UpscaleToolView::registerKind, [](ToolView&) { return true; },
         [](ToolView& v) { as<UpscaleToolView>(v).runner()->setScale(3); },
         [](ToolView& v) {
             auto& view = as<UpscaleToolView>(v);
             // The start button's wording changes with the language, but it must still carry the
             // chosen scale, here "3×".
             return view.runner()->scale() == 3 && view.startButton()->text().contains(QStringLiteral("3×"));
         }},
        {"metadata", K::ToolWindowKind::metadata, MetadataToolView::registerKind,
         // The photo's thumbnail comes with its read fields.
         [](ToolView& v) { return bool(as<MetadataToolView>(v).editor()->thumbnail()); },
         [](ToolView& v) { as<MetadataToolView>(v).editor()->setInPlace(true); },
         [](ToolView& v) { return as<MetadataToolView>(v).editor()->inPlace(); }},
        {"rename", K::ToolWindowKind::rename, RenameToolView::registerKind, [](ToolView&) { return true; },
         [](ToolView& v) {
             // Changes a copy and hands it back through setPlan. The check then reads the pattern
             // field, so the text has to have reached the widget too.
             K::RenamePlan plan = as<RenameToolView>(v).editor()->plan();
             plan.pattern = "x_{name}";
             as<RenameToolView>(v).editor()->setPlan(plan);
         },
         [](ToolView& v) { return as<RenameToolView>(v).patternField()->text() == QStringLiteral("x_{name}"); }},
        {"merge order", K::ToolWindowKind::mergeOrder, MergeOrderToolView::registerKind,
         [](ToolView& v) { return as<MergeOrderToolView>(v).editor()->files.size() == 2; },
         [](ToolView& v) { as<MergeOrderToolView>(v).editor()->apply(K::MergeSort::name); },
         [](ToolView& v) { return as<MergeOrderToolView>(v).editor()->sort == K::MergeSort::name; }},
        {"compression", K::ToolWindowKind::askCompression, registerAskCompressionToolView,
         [](ToolView&) { return true; }, [](ToolView& v) { as<AskCompressionToolView>(v).asker()->setImage(40); },
         [](ToolView& v) { return as<AskCompressionToolView>(v).asker()->image() == 40; }},
    };
    // A failed ASSERT in this loop ends the whole test, so the tools after it are not tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before left the language at English, so Korean is set again before the window
        // is built.
        K::L10n::setLanguage("ko");
        followInterfaceLanguage();
        QApplication::processEvents();
        c.registerKind();
        ToolWindowController* window =
            ToolLauncher::open(c.kind, {photo, second}, std::nullopt, std::nullopt, [](const K::ToolResult&) {});
        ASSERT_TRUE(window);
        window->resize(1100, 720);
        window->show();
        ToolView* view = nullptr;
        // Searches by QWidget and casts each one, which finds the view at whatever depth the
        // window holds it.
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<ToolView*>(child)) view = found;
        ASSERT_TRUE(view);
        // The picture arrives through the event loop, and the edits need it. The same wait is
        // repeated after the edit, which may have started a new preview.
        ASSERT_TRUE(pumpUntil([&] { return c.loaded(*view); }));
        c.edit(*view);
        ASSERT_TRUE(pumpUntil([&] { return c.loaded(*view); }));
        // Without Korean texts at the start, finding none after the switch would prove nothing.
        ASSERT_FALSE(koreanLeft(*window).empty()) << "the window is not Korean to begin with";
        // A QPointer turns null when its widget is destroyed. The class names are copied now
        // because a destroyed widget can no longer be asked for them.
        std::vector<std::pair<QPointer<QWidget>, std::string>> made;
        for (QWidget* widget : window->findChildren<QWidget*>())
            made.emplace_back(widget, std::string(widget->metaObject()->className()) + " " +
                                          (widget->parentWidget() ? widget->parentWidget()->metaObject()->className() : ""));

        K::L10n::setLanguage("en");
        followInterfaceLanguage();
        // Allows up to five seconds for texts that are updated through the event loop. The next
        // line then lists whatever is left, one failure for each text.
        EXPECT_TRUE(pumpUntil([&] { return koreanLeft(*window).empty(); }, std::chrono::seconds(5)));
        for (const std::string& left : koreanLeft(*window)) ADD_FAILURE() << "still Korean: " << left;
        EXPECT_TRUE(c.edited(*view)) << "the edit is gone";
        // Nothing was made again: every widget of the Korean window is still there.
        for (const auto& [widget, what] : made)
            if (!widget) ADD_FAILURE() << "made again: " << what;
        // Taken after the checks, which are EXPECTs, so a window that failed them is still
        // pictured. The row "image edit" gives "english-image edit.png".
        window->grab().save(QString::fromStdString(
            KestTest::artefact("tool-frame", std::string("english-") + c.name + ".png").string()));

        window->context->hasUnsavedChanges = [] { return false; }; // no question box to block the close
        window->close();
        // Lets the events posted by the close run before the next tool opens. The window pointer
        // is not used after this.
        QApplication::processEvents();
    }
    // The language belongs to the process and not to a window, so the last round's English would
    // otherwise carry over to whatever runs next.
    K::L10n::setLanguage("ko");
    followInterfaceLanguage();
}
