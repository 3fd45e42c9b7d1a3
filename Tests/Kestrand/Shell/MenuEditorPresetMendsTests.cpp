// test-label: user-mends
// The menu editor's toolbar and its edits wired as the application wires them: the editor
// bridge over the library store, the owner's preset editing (ShellActions::editPreset) and
// the presets page of the settings over the settings' library model.
#include "Kestrand/Kernel/DonutEditorBridge.hpp"
#include "Kestrand/Menu/Editor/DonutEditorView.hpp"
#include "Kestrand/Menu/Editor/SliceEditSheet.hpp"
#include "Kestrand/Settings/PresetForm.hpp"
#include "Kestrand/Settings/PresetsPage.hpp"
#include "Kestrand/Shell/ShellActions.hpp"

#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace Kestrand;
using namespace KestCore;

namespace {

// The application's pieces, on a fresh library in a home of the test's own.
struct Editor {
    // Members are built in this order, so the home is in place before the default file's path is
    // asked for. Destruction runs backwards: the view goes before the bridge whose model it was
    // made from, and the store outlives the model and the bridge's users here.
    KestTest::IsolatedHome home;
    // One store serves both the settings' model and the menu editor's bridge, so both sides work
    // on the same library.
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(LibraryStore::defaultFile());
    LibraryModel library{store};
    PresetsPage presets{library};
    std::shared_ptr<DonutEditorBridge> bridge = DonutEditorBridge::create(store, MenuKit::MenuLook());
    ShellActions::Parts actions;
    std::unique_ptr<DonutEditorView> view;

    // The lambdas set here hold `this`, so an Editor has to stay where it was built; the tests
    // keep it as a local and never move it.
    Editor() {
        L10n::setLanguage("ko");
        presets.resize(760, 620);
        presets.show();
        // Asks the store at each call instead of keeping a copy, so a slice stored a moment ago is
        // found.
        actions.library = [this] { return store->library(); };
        actions.showPreset = [this](const Preset& preset) { library.setEditingPreset(preset); };
        // Set before the view exists. The lambda reads `actions` only when a slice is edited, and
        // both of its callbacks are filled in by then.
        bridge->setPresetEditor([this](const MenuKit::MenuSlice& slice) { return ShellActions::editPreset(slice, actions); });
        view = std::make_unique<DonutEditorView>(bridge->sharedModel());
        view->onShown = [this] { bridge->refresh(); };
        view->resize(1000, 720);
        view->show();
        QApplication::processEvents();
    }
    // Searched anew at each call and null while the page has no form. A hidden form is found too,
    // which is why the callers also ask isVisible().
    PresetForm* form() const { return presets.findChild<PresetForm*>(); }
    SliceEditSheet* sheet() const { return view->findChild<SliceEditSheet*>(); }
};

} // namespace

TEST(MenuEditorToolbar, EachNewSliceIsStoredAndOpensTheSliceSheet) {
    Editor editor;
    MenuKit::DonutEditorModel& model = editor.bridge->model();
    for (std::size_t button = 0; button < 3; ++button) {
        SCOPED_TRACE(editor.view->controls().toolbar[button]->text().toStdString());
        editor.view->controls().toolbar[button]->click();
        QApplication::processEvents();
        // The new slice is taken to be the last one. It is copied, so its id stays usable whatever
        // the model does afterwards.
        const MenuKit::MenuSlice made = model.currentSlices().back();
        EXPECT_TRUE(editor.store->library().preset(made.id).has_value());
        ASSERT_TRUE(model.editing());
        ASSERT_TRUE(editor.sheet());
        EXPECT_TRUE(editor.sheet()->isVisible());
        EXPECT_FALSE(editor.form());
        // Ends this round's sheet, so that the checks after the next click speak of that click and
        // not of this one.
        editor.sheet()->reject();
        QApplication::processEvents();
    }
}

TEST(MenuEditorToolbar, ASliceOfAStoredPresetOpensItsFormInEditModeAndSaves) {
    Editor editor;
    MenuKit::DonutEditorModel& model = editor.bridge->model();
    editor.view->controls().toolbar[2]->click(); // 새 항목
    QApplication::processEvents();
    const std::string id = model.currentSlices().back().id;
    ASSERT_TRUE(editor.sheet());
    editor.sheet()->reject();
    // The page shown again reads the library: the group is a preset of it now.
    editor.view->hide();
    editor.view->show();
    QApplication::processEvents();
    // The slice is read again, because showing the page refreshed the model. This time the edit
    // goes to the preset form, so the model itself must not be editing.
    model.edit(model.currentSlices().back());
    EXPECT_FALSE(model.editing());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return editor.form() && editor.form()->isVisible(); }));
    PresetForm* form = editor.form();
    EXPECT_EQ(form->initial().id, id);
    ASSERT_TRUE(form->original());
    EXPECT_EQ(form->original()->id, id);
    form->controls().save->click();
    QApplication::processEvents();
    EXPECT_FALSE(form->error()) << form->error().value_or("");
    // A form that is gone and one that is only hidden both count as closed.
    EXPECT_TRUE(KestTest::pumpUntil([&] { return !editor.form() || !editor.form()->isVisible(); }));
    EXPECT_TRUE(editor.store->library().preset(id).has_value());
}
