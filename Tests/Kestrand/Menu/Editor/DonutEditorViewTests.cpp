// test-label: donutpage
// The menu editor page offscreen over an editor model (and, where files matter, over the editor
// bridge on a temporary library and defaults file): what each control writes, what the page
// shows of the model, and that showing it writes nothing. Pictures go to
// build/test-artefacts/donutpage/.
#include "Kestrand/Menu/Editor/DonutEditorView.hpp"

#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "Kestrand/Kernel/DonutEditorBridge.hpp"
#include "Kestrand/Menu/Editor/DonutEditorCanvas.hpp"
#include "Kestrand/Menu/Editor/DonutEditorRing.hpp"
#include "Kestrand/Menu/Editor/SliceEditSheet.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/EditorSlices.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace Kestrand;
using namespace KestCore::MenuKit;
using KestTest::entries;
using KestTest::entry;
using KestTest::group;
using KestTest::idsOf;

namespace {

namespace fs = std::filesystem;

// Leaving out `back` gives a profile whose back face is empty. The tests that switch to the back
// face count on starting from zero slices there.
MenuProfileDraft draft(std::string id, std::string name, std::vector<std::string> extensions,
                       std::vector<MenuSlice> front, std::vector<MenuSlice> back = {}) {
    return MenuProfileDraft{std::move(id), std::move(name), std::move(extensions),
                            MenuFaces(std::move(front), std::move(back))};
}

// Builds the four palette rows the tests address by position: to-png, to-jpg and to-webp at 0 to
// 2, then a group at 3. Changing the order or the number breaks the row indexes and counts used
// below.
std::vector<MenuSlice> palette() {
    std::vector<MenuSlice> out;
    for (const char* id : {"to-png", "to-jpg", "to-webp"}) {
        MenuSlice slice = entry(id);
        // The accessibility test expects this text back as the row's description.
        slice.caption = "무손실";
        out.push_back(slice);
    }
    out.push_back(group("img-group", 2));
    return out;
}

// Gives the model an id source that counts instead of drawing random ids, so the tests can name
// the slices it makes. The first call yields 000001AB-0000-…, and a palette item added first
// becomes its own id plus the leading six digits, as in to-jpg-000001. The counter sits behind a
// shared pointer so that copies of the lambda go on from one count, and each model starts again
// from one.
std::shared_ptr<DonutEditorModel> makeModel(std::vector<MenuProfileDraft> drafts) {
    auto counter = std::make_shared<int>(0);
    return std::make_shared<DonutEditorModel>(std::move(drafts), palette(), MenuLook(), [counter] {
        // The text has 36 characters while the count fits six hex digits, so the buffer holds it
        // with its terminating null.
        char text[40];
        std::snprintf(text, sizeof text, "%06XAB-0000-4000-8000-00000000000A", ++*counter);
        return std::string(text);
    });
}

// Three profiles chosen for their chips and counts: four extensions overflow the chip row, three
// just fill it, and none stands for everything else. They hold 2, 1 and 3 front slices, so the
// capacity text tells them apart. The page opens with the first one selected.
std::shared_ptr<DonutEditorModel> threeProfiles() {
    return makeModel({draft("photo", "사진", {"jpg", "png", "webp", "heic"}, entries({"a", "b"})),
                      draft("docs", "문서", {"pdf", "docx", "txt"}, entries({"c"})),
                      draft("rest", "나머지", {}, entries({"d", "e", "f"}))});
}

// A shown page together with the model it displays. `model` has to stay declared before `view`:
// members are initialised in that order, and `view` is built from the member because the parameter
// has already been moved from.
struct Page {
    std::shared_ptr<DonutEditorModel> model;
    DonutEditorView view;
    explicit Page(std::shared_ptr<DonutEditorModel> m) : model(std::move(m)), view(model) {
        // The size is set before showing, and the pending events are run so that layout and
        // visibility are settled before a test looks at them.
        view.resize(1000, 720);
        view.show();
        QApplication::processEvents();
    }
    const DonutEditorView::Controls& c() const { return view.controls(); }
    // Once the ring has grown into its new slices.
    void picture(const std::string& name) {
        // A failed wait returns from this helper alone: no picture is saved, the failure is
        // recorded, and the calling test carries on.
        ASSERT_TRUE(KestTest::pumpUntil([this] { return !c().ring->canvas()->logic().isAnimating(); }));
        view.grab().save(QString::fromStdString(KestTest::artefact("donutpage", name).string()));
    }
};

} // namespace

// A row shows at most three extensions in capitals and sums up the rest as a number, so jpg, png,
// webp and heic become three chips and +1. An empty list gets the chip for everything left over.
// The move buttons are disabled where the list ends.
TEST(DonutEditorView, ProfileRowsChipsAndMoveButtons) {
    Page page(threeProfiles());
    const auto& rows = page.c().profiles;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->chipTexts(), (QStringList{"JPG", "PNG", "WEBP", "+1"}));
    EXPECT_EQ(rows[1]->chipTexts(), (QStringList{"PDF", "DOCX", "TXT"}));
    EXPECT_EQ(rows[2]->chipTexts(), (QStringList{"나머지 전부"}));
    EXPECT_FALSE(rows[0]->up()->isEnabled());
    EXPECT_TRUE(rows[0]->down()->isEnabled());
    EXPECT_TRUE(rows[1]->up()->isEnabled());
    EXPECT_FALSE(rows[2]->down()->isEnabled());
    EXPECT_EQ(rows[0]->up()->accessibleName(), "사진 위로");
    EXPECT_EQ(rows[2]->down()->accessibleName(), "나머지 아래로");
    // Only the selected row shows its buttons while nothing is hovered.
    EXPECT_TRUE(rows[0]->selected());
    // Every row has its buttons, so it is visibility that differs here, not whether they exist.
    EXPECT_TRUE(rows[0]->up()->isVisible());
    EXPECT_FALSE(rows[1]->up()->isVisible());

    rows[0]->down()->setEnabled(true);
    QTest::mouseClick(rows[0]->down(), Qt::LeftButton);
    // Moving the first profile down swaps it with its neighbour: photo, docs, rest becomes docs,
    // photo, rest.
    EXPECT_EQ(page.model->profiles()[1].id, "photo");
    // The rows are read again after the move and their number is asserted first, since the next
    // line indexes into them.
    ASSERT_EQ(page.c().profiles.size(), 3u);
    EXPECT_EQ(page.c().profiles[1]->profileID(), "photo");

    // A lone profile is first and last at once, so neither direction is open to it.
    Page single(makeModel({draft("only", "하나", {"png"}, {})}));
    EXPECT_FALSE(single.c().profiles[0]->up()->isEnabled());
    EXPECT_FALSE(single.c().profiles[0]->down()->isEnabled());
}

TEST(DonutEditorView, SelectingAProfileChangesHeaderRingAndBadge) {
    Page page(threeProfiles());
    EXPECT_EQ(page.c().title->text(), "사진");
    EXPECT_EQ(page.c().capacity->text(), "2 / 12");
    // The click is given a point near the row's top left corner; without one QTest would press the
    // middle of the widget.
    QTest::mouseClick(page.c().profiles[2], Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(page.model->selection(), std::optional<std::string>("rest"));
    EXPECT_EQ(page.c().title->text(), "나머지");
    EXPECT_EQ(page.c().capacity->text(), "3 / 12");
    EXPECT_EQ(page.c().capacity->accessibleName(), "칸 3개, 최대 12개");
    // The ring is asked for its own slices, which shows that the selection reached the canvas and
    // not just the model.
    EXPECT_EQ(idsOf(page.c().ring->canvas()->logic().currentSlices()), (std::vector<std::string>{"d", "e", "f"}));
    // The language object lives for one turn of the loop, so each picture is taken while its
    // language is in force.
    for (const char* language : KestTest::interfaceLanguages) {
        KestTest::InterfaceLanguage scope(language);
        page.picture(std::string("page-") + language + ".png");
    }
}

// For a screen reader a row is one button naming the profile and its chips, selected with its
// profile; its press and the keyboard (Tab, then Space) select as a click does.
TEST(DonutEditorView, AProfileRowIsOneSelectableButton) {
    Page page(threeProfiles());
    const auto& rows = page.c().profiles;
    // Qt owns these interfaces and keeps them in its cache, so the test must not delete them.
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(rows[0]);
    QAccessibleInterface* second = QAccessible::queryAccessibleInterface(rows[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->role(), QAccessible::Button);
    // The name is the profile name followed by the chip texts as shown, overflow chip included,
    // joined by commas.
    EXPECT_EQ(first->text(QAccessible::Name), "사진, JPG, PNG, WEBP, +1");
    EXPECT_TRUE(first->state().selected);
    EXPECT_FALSE(second->state().selected);
    EXPECT_TRUE(second->state().selectable);
    ASSERT_NE(second->actionInterface(), nullptr);
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(page.model->selection(), std::optional<std::string>("docs"));
    // The interfaces fetched at the start are asked again, so the row widgets have to survive a
    // change of selection; rebuilding them would leave these pointers dangling.
    EXPECT_TRUE(second->state().selected);
    EXPECT_FALSE(first->state().selected);

    // The policy is masked because it may hold other flags, such as click focus, beside the Tab
    // one.
    EXPECT_EQ(rows[2]->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    rows[2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[2], Qt::Key_Space);
    EXPECT_EQ(page.model->selection(), std::optional<std::string>("rest"));
    QTest::keyClick(rows[2], Qt::Key_Space, Qt::ControlModifier);
    // QTest sends the key straight to the row it is given, although the focus was put on another
    // one. Return selects just as Space does.
    QTest::keyClick(rows[0], Qt::Key_Return);
    EXPECT_EQ(page.model->selection(), std::optional<std::string>("photo"));
}

// The model's face and the ring's face may differ: the model turns to the back at once, while the
// ring stays in front as long as the back has no slices. The first slice added there turns the
// ring over.
TEST(DonutEditorView, TheBackFaceWithNothingOnItKeepsTheRingInFront) {
    Page page(threeProfiles());
    page.c().face->segment(1)->click();
    EXPECT_EQ(page.model->face(), MenuFace::back);
    EXPECT_EQ(page.c().capacity->text(), "0 / 12");
    EXPECT_EQ(page.c().ring->canvas()->logic().face(), MenuFace::front);
    page.c().toolbar[2]->click(); // a new item on the back face
    // One slice, not three: the current slices are those of the model's face, so the new item went
    // to the empty back and not after the two in front.
    EXPECT_EQ(page.model->currentSlices().size(), 1u);
    EXPECT_EQ(page.c().ring->canvas()->logic().face(), MenuFace::back);
}

// Follows a palette item from the search field to the two ways it can leave the list, a double
// click and a drag. The row numbers used after the searches hold only while the search is empty
// and all four rows are listed.
TEST(DonutEditorView, PaletteSearchDoubleClickAndDragData) {
    Page page(threeProfiles());
    QAbstractItemModel* rows = page.c().palette->model();
    EXPECT_EQ(rows->rowCount(), 4);
    EXPECT_FALSE(page.c().noMatch->isVisible());
    QTest::keyClicks(page.c().search, "zzz");
    EXPECT_EQ(page.model->search(), "zzz");
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_TRUE(page.c().noMatch->isVisible());
    page.c().search->clear();
    QTest::keyClicks(page.c().search, "JPG");
    ASSERT_EQ(rows->rowCount(), 1);
    page.c().search->clear();
    page.model->setSearch("");
    ASSERT_EQ(rows->rowCount(), 4);

    // A double click appends to the face on show.
    QApplication::processEvents();
    // The row's rectangle is valid only once the list has laid out its rows again after the
    // search, hence the events run just before.
    const QRect second = page.c().palette->visualRect(rows->index(1, 0));
    ASSERT_TRUE(second.isValid());
    // The first click of the two, then the second (Qt sends it as a double click).
    QTest::mouseClick(page.c().palette->viewport(), Qt::LeftButton, {}, second.center());
    // The pair of clicks must add exactly one slice. If the single click added one too, the list
    // below would hold four ids instead of three.
    QTest::mouseDClick(page.c().palette->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(idsOf(page.model->currentSlices()), (std::vector<std::string>{"a", "b", "to-jpg-000001"}));

    // The model hands over a new object that the caller owns, so the test has to free it.
    std::unique_ptr<QMimeData> data(rows->mimeData({rows->index(0, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
    // The drag carries the palette's own id behind a prefix, without the numbered suffix that an
    // added slice gets.
    EXPECT_EQ(data->text(), "kestrand-slice:to-png");
    EXPECT_EQ(rows->index(0, 0).data(Qt::ToolTipRole).toString(), "도넛으로 끌어 놓거나 두 번 클릭해 추가");
}

// Twelve slices fill a face, so every toolbar button goes dead; eleven leave room for one more and
// bring them all back.
TEST(DonutEditorView, ATwelveSliceFaceDisablesTheToolbar) {
    std::vector<MenuSlice> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(entry("s" + std::to_string(i)));
    std::vector<MenuSlice> eleven(twelve.begin(), twelve.end() - 1);
    Page page(makeModel({draft("full", "가득", {"png"}, twelve), draft("room", "여유", {"jpg"}, eleven)}));
    for (QPushButton* button : page.c().toolbar) EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_EQ(page.c().capacity->accessibleName(), "칸 12개, 최대 12개");
    page.picture("full.png");
    // The selection is changed through the model, not by a click, so the buttons have to follow
    // the model's own change.
    page.model->setSelection("room");
    for (QPushButton* button : page.c().toolbar) EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
}

// The first toolbar button appends a group and opens it for editing in one step. With two slices
// already there the new one gets index 2, and closing the sheet must also end the model's editing
// state.
TEST(DonutEditorView, MakeGroupOpensTheSheetOnTheNewGroup) {
    Page page(threeProfiles());
    page.c().toolbar[0]->click();
    const auto slices = page.model->currentSlices();
    ASSERT_EQ(slices.size(), 3u);
    // Having a list of children at all, even an empty one, is what marks a slice as a group.
    EXPECT_TRUE(slices.back().children.has_value());
    // Asserted because the next line looks inside the value, which is empty when nothing is being
    // edited.
    ASSERT_TRUE(page.model->editing());
    EXPECT_EQ(page.model->editing()->index, 2);
    auto* sheet = page.view.findChild<SliceEditSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
    EXPECT_FALSE(page.model->editing());
}

// Each control must change its own field and leave the others as they were, so the expected values
// are taken from a default look.
TEST(DonutEditorView, LookControlsWriteOneFieldEach) {
    Page page(threeProfiles());
    const auto& c = page.c();
    // Sliders count in steps, not in the field's unit. For the hole ratio the last step means 0.5,
    // shown as 50%, and step 0 means 0.25, which the bridge test below checks.
    c.sliders[1]->setValue(DonutEditorView::sliderSteps); // 구멍 비율 at its top
    EXPECT_DOUBLE_EQ(page.model->look().holeRatio, 0.5);
    EXPECT_EQ(c.values[1]->text(), "50%");
    EXPECT_EQ(page.model->look().outerRadius, MenuLook().outerRadius);
    // The signal is emitted by hand because a combo box sends `activated` only for a user's
    // choice, not when its index is set from code.
    Q_EMIT c.flipKey->activated(2);
    EXPECT_EQ(page.model->look().flipKeyCode, 49);
    EXPECT_EQ(page.model->look().flipKeyName, "Space");
    c.captions->click();
    EXPECT_EQ(page.model->look().captions, !MenuLook().captions);
    c.progress->segment(1)->click();
    EXPECT_EQ(page.model->look().progressStyle, MenuProgressStyle::ticks);
    // A stored code outside the table marks no entry.
    MenuLook look = page.model->look();
    // The page has to show no choice at all here; keeping Space marked would misstate the stored
    // key.
    look.flipKeyCode = 36;
    page.model->setLook(look);
    EXPECT_EQ(c.flipKey->currentIndex(), -1);
}

// Markup in a name or an extension must appear letter by letter. A QLabel left on its default
// format would guess rich text from the tags, so the format is checked on every label of the page.
// Extensions are still put in capitals, tags included.
TEST(DonutEditorView, ProfileNamesAreShownAsTyped) {
    Page page(makeModel({draft("p", "<i>x</i>", {"<b>png</b>"}, entries({"a"}))}));
    EXPECT_EQ(page.c().title->text(), "<i>x</i>");
    EXPECT_EQ(page.c().title->textFormat(), Qt::PlainText);
    EXPECT_EQ(page.c().profiles[0]->nameText(), "<i>x</i>");
    EXPECT_EQ(page.c().profiles[0]->chipTexts(), QStringList{"<B>PNG</B>"});
    for (QLabel* label : page.view.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(DonutEditorView, OpeningThePageOverTheBridgeWritesNothing) {
    // Created before the default paths are asked for, so that the defaults and the library lie in
    // the temporary home.
    KestTest::IsolatedHome home;
    const fs::path defaults = KestCore::UserDefaults::defaultPath();
    // A stored look whose values a slider cannot land on exactly.
    MenuLook stored;
    // If the page wrote a slider's rounded position back while filling its controls, these values
    // would change and the text comparison below would catch it.
    stored.holeRatio = 0.3333333;
    stored.outerRadius = 151.23;
    DonutEditorBridge::setSavedLook(stored, defaults);
    const std::string before = KestTest::readText(defaults);
    auto store = std::make_shared<KestCore::LibraryStore>(KestCore::LibraryStore::defaultFile());
    auto bridge = DonutEditorBridge::create(store, MenuLook());
    {
        DonutEditorView view(bridge->sharedModel());
        view.resize(1000, 720);
        view.show();
        QApplication::processEvents();
        // Showing the page a second time has to be as free of writes as the first.
        view.hide();
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(KestTest::readText(defaults), before);
        // The library file must not even come into being, so its existence is checked and not its
        // contents.
        EXPECT_FALSE(fs::exists(KestCore::LibraryStore::defaultFile()));
        // A slider move writes the look to the defaults, and leaves the library alone.
        view.controls().sliders[1]->setValue(0);
        // The stored ratio lies above the slider's lowest position, so moving to 0 is a real
        // change; a slider set to the value it already has sends no signal.
        EXPECT_NE(KestTest::readText(defaults), before);
        const auto saved = KestCore::JsonText::parse(KestTest::readText(defaults));
        // An exact comparison works because 0.25 has an exact binary form.
        EXPECT_EQ(saved.at("menu.look.v1").at("holeRatio").get<double>(), 0.25) << saved.dump();
        EXPECT_FALSE(fs::exists(KestCore::LibraryStore::defaultFile()));
    }
}

// Screen readers see each painted palette row, and its "도넛에 추가" appends it to the face on
// show, as a double click does; rows gone from the list are gone from the tree.
TEST(DonutEditorView, ThePaletteRowsOfferAddToDonut) {
    // Rows are painted, not widgets, so the list itself must supply a child for each. The test
    // goes around the tree both ways: from list to child, from child back to its index and parent,
    // and from a point on screen to the same child.
    Page page(threeProfiles());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page.c().palette);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 4);
    QAccessibleInterface* webp = list->child(2);
    ASSERT_TRUE(webp);
    EXPECT_EQ(webp->role(), QAccessible::ListItem);
    EXPECT_EQ(webp->text(QAccessible::Name).toStdString(), page.model->filteredPalette()[2].label);
    EXPECT_EQ(webp->text(QAccessible::Description), "무손실");
    EXPECT_EQ(list->indexOfChild(webp), 2);
    EXPECT_EQ(webp->parent(), list);
    EXPECT_TRUE(webp->rect().isValid());
    EXPECT_EQ(list->childAt(webp->rect().center().x(), webp->rect().center().y()), webp);
    ASSERT_TRUE(webp->actionInterface());
    EXPECT_EQ(webp->actionInterface()->actionNames(), QStringList{"도넛에 추가"});

    // The face is switched after the row was fetched, so the action has to add to the face on show
    // when it runs.
    page.model->setFace(MenuFace::back);
    webp->actionInterface()->doAction("도넛에 추가");
    // The test pumps events until the slice arrives and does not require the action to take effect
    // before it returns.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return page.model->currentSlices().size() == 1; }));
    EXPECT_EQ(idsOf(page.model->currentSlices()), (std::vector<std::string>{"to-webp-000001"}));
    // The front keeps its two slices, which shows that the addition went to the back alone.
    EXPECT_EQ(idsOf(page.model->profiles()[0].faces.front), (std::vector<std::string>{"a", "b"}));

    // A search that leaves the row out: the list has one child, and the old row is no more.
    page.model->setSearch("PNG");
    // The old row's pointer is not used from here on, because its interface may have been
    // destroyed along with the row.
    EXPECT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name).toStdString(), page.model->filteredPalette()[0].label);
    EXPECT_EQ(page.model->filteredPalette()[0].id, "to-png");
}

// In the settings window the page is 669 × 570 at the window's own size and 569 × 470 at its
// smallest: everything fits, side by side or wrapped, nothing under another and nothing cut.
TEST(DonutEditorView, ThePageFitsTheSettingsWindow) {
    // Runs three languages at three sizes, with a new page for each pair because the end of each
    // round renames a profile.
    for (const char* language : {"ko", "en", "ja"}) {
        const KestTest::InterfaceLanguage chosen(language);
        for (const QSize size : {QSize(669, 570), QSize(569, 470), QSize(1000, 720)}) {
            Page page(threeProfiles());
            page.view.resize(size);
            QApplication::processEvents();
            QApplication::processEvents();
            const auto& c = page.c();
            // A window cannot go below its layout's minimum size, so this fails when some text or
            // control makes the page demand more room than the settings window has.
            ASSERT_EQ(page.view.size(), size);
            const QString where = QString("%1 %2×%3").arg(language).arg(size.width()).arg(size.height());
            // The widgets may have different parents, so their corners are mapped into the page's
            // coordinates before any two are compared.
            const auto box = [&](const QWidget* widget) { return QRect(widget->mapTo(&page.view, QPoint()), widget->size()); };
            const QRect page_ = page.view.rect();
            std::vector<std::pair<const char*, const QWidget*>> shown = {
                {"title", c.title}, {"face", c.face}, {"capacity", c.capacity}, {"ring", c.ring},
                {"search", c.search}, {"palette", c.palette}};
            for (std::size_t i = 0; i < c.toolbar.size(); ++i) shown.push_back({"toolbar", c.toolbar[i]});
            for (const auto& [name, widget] : shown) {
                EXPECT_TRUE(page_.contains(box(widget))) << where.toStdString() << " " << name;
                // The title is elided to its room instead.
                if (widget != c.title)
                    EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << where.toStdString() << " " << name;
            }
            // The label's text is what remains after eliding, so being at least as wide as that
            // text means nothing is cut off. The next check makes sure that the short name was not
            // elided at all.
            EXPECT_GE(c.title->width(), c.title->fontMetrics().horizontalAdvance(c.title->text())) << where.toStdString();
            EXPECT_EQ(c.title->text(), "사진") << where.toStdString();
            // The inner loop starts after the outer index, so each pair is compared once and no
            // widget with itself.
            for (std::size_t i = 0; i < shown.size(); ++i)
                for (std::size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(box(shown[i].second).intersects(box(shown[j].second)))
                        << where.toStdString() << " " << shown[i].first << " over " << shown[j].first;
            EXPECT_GE(c.ring->width(), 160) << where.toStdString();
            EXPECT_GE(c.palette->height(), 96) << where.toStdString();
            // The larger minimum for the ring applies only to the wide page; the two smaller ones
            // have just the 160 above to meet.
            if (size.width() >= 1000) {
                EXPECT_GE(std::min(c.ring->width(), c.ring->height()), 380) << where.toStdString();
            }
            // A long name is elided beside the count.
            auto drafts = page.model->profiles();
            drafts[0].name = "아주 긴 이름의 프로필 — 사진과 스캔한 문서와 그 밖의 모든 것";
            page.model->setProfiles(drafts);
            QApplication::processEvents();
            // At a width of 1000 the whole name must fit. Below that it may instead end in an
            // ellipsis, the character 0x2026.
            EXPECT_TRUE(c.title->text() == QString::fromStdString(drafts[0].name) ||
                        (c.title->text().endsWith(QChar(0x2026)) && size.width() < 1000))
                << where.toStdString() << " " << c.title->text().toStdString();
            // Whichever form was chosen has to fit its label, and the long name may not push the
            // title over the count or the face control.
            EXPECT_GE(c.title->width(), c.title->fontMetrics().horizontalAdvance(c.title->text())) << where.toStdString();
            EXPECT_FALSE(box(c.title).intersects(box(c.capacity))) << where.toStdString();
            EXPECT_FALSE(box(c.title).intersects(box(c.face))) << where.toStdString();
            // Taken after the renaming, so the picture shows the long name. Language and width are
            // enough to keep the nine files apart, as in fit-ko-669.png, because no two sizes
            // share a width.
            page.view.grab().save(QString::fromStdString(
                KestTest::artefact("donutpage", std::string("fit-") + language + "-" +
                                                    std::to_string(size.width()) + ".png")
                    .string()));
        }
    }
}
