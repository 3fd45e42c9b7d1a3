// test-label: metadatawindow
// The metadata window offscreen, opened the application's way (ToolLauncher::open): the header's
// enablement, the grouped list with its search, the summary, the add sheet, the in-place
// question, saving through a batch of two, the fallback panels, the window's keys; then a real
// JPEG (vips and exiftool) edited by typing and saved as a copy. Pictures in ko, en and ja go to
// build/test-artefacts/metadatawindow/.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/Metadata/MetadataFieldList.hpp"
#include "Kestrand/Tools/Metadata/MetadataRow.hpp"
#include "Kestrand/Tools/Metadata/MetadataToolView.hpp"
#include "Kestrand/Tools/ToolViews.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using namespace Kestrand;
using KestTest::pumpUntil;
using KestTest::quoted;
using G = K::MetadataGroup;

// Returns the first descendant that is a T, or null if there is none. It tests with dynamic_cast
// because findChildren<T*>() needs Q_OBJECT in T, while this works for classes without it. The
// root must not be null.
template <class T> T* childOf(QObject* root) {
    for (QObject* child : root->findChildren<QObject*>())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

K::MetadataField field(G group, std::string key, std::string value) { return {group, std::move(key), std::move(value)}; }

// Seven fields in four groups, whose order the tests rely on: index 5 is Model and index 6 is the
// read-only PixelWidth, the one field that "remove all" leaves. Both dates and both Make and Model
// are present, so the summary has to choose between them.
std::vector<K::MetadataField> photoFields() {
    return {field(G::exif, "DateTimeOriginal", "2024:05:01 10:00:00"), field(G::exif, "FNumber", "2.8"),
            field(G::gps, "Latitude", "35.1"),
            field(G::tiff, "DateTime", "2024:06:01 12:00:00"), field(G::tiff, "Make", "Kestrel"),
            field(G::tiff, "Model", "K-1"), field(G::other, "PixelWidth", "800")};
}

// What the fake services were asked, and what the write answers.
struct Calls {
    // A name without an entry here is read as an unsupported format, so a test registers a file
    // before opening it.
    std::map<std::string, K::MetadataEditor::Loaded> files; // by file name
    std::vector<std::pair<fs::path, fs::path>> writes;      // source, destination
    // The fields of each write, at the same index as its paths in `writes`. Both are recorded
    // before a failure is thrown, so failed attempts are in here too.
    std::vector<std::vector<K::MetadataField>> written;
    // While set, the fake write throws a UserError with this text. A test resets it to let the
    // next attempt succeed.
    std::optional<std::string> failWith;
};

// Opens the metadata window through ToolLauncher, but with fake services behind the editor. SetUp
// registers a view factory for the tool kind, readable() prepares what a file name loads, open()
// brings the window up, and `calls_` and `result` show what was written and handed over. TearDown
// closes the windows and puts the regular factory back.
class MetadataWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The main queue belongs to the whole process, so the first test installs it and later
        // ones find it in place.
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        K::L10n::setLanguage("ko");
        // The factory and its services hold their own shared reference, so the record stays alive
        // as long as a view can still call them, whatever happens to the fixture.
        auto calls = calls_;
        ToolLauncher::registerView(K::ToolWindowKind::metadata, [calls](const std::shared_ptr<K::ToolContext>& context) {
            K::MetadataEditor::Services services;
            services.read = [calls](const fs::path& file) {
                const auto found = calls->files.find(file.filename().string());
                if (found != calls->files.end()) return found->second;
                K::MetadataEditor::Loaded none;
                none.fallback = {K::MetadataFallback::Kind::unsupported, {}};
                return none;
            };
            services.write = [calls](const K::MetadataDocument& doc, const fs::path& source, const fs::path& to) {
                // Recorded before the failure check, so a test can count attempts and not just
                // successes.
                calls->writes.emplace_back(source, to);
                calls->written.push_back(doc.fields);
                if (calls->failWith) throw K::UserError(*calls->failWith);
                return to;
            };
            services.clean = [](const fs::path& file, bool) { return file.parent_path() / "cleaned.mkv"; };
            // Runs the work at once on the calling thread. The fakes can therefore touch the
            // shared record without a lock.
            services.background = [](std::function<void()> work) { work(); };
            return new MetadataToolView(context, K::MetadataEditor::make(std::move(services)));
        });
    }
    void TearDown() override {
        // The windows are gathered first and closed afterwards, so closing one cannot disturb the
        // loop over the launcher's live windows. A QPointer turns null if its window is destroyed
        // in the meantime, which the check before close() relies on.
        std::vector<QPointer<QWidget>> open;
        for (auto [key, window] : ToolLauncher::live()) {
            open.emplace_back(window);
            // Left edits would ask before closing.
            if (auto* view = childOf<MetadataToolView>(window)) view->context()->hasUnsavedChanges = [] { return false; };
        }
        for (const auto& window : open)
            if (window) window->close();
        QApplication::processEvents();
        // The language is process-wide, and the test with the real photo ends in Japanese. Without
        // this the next test could start with the wrong texts.
        K::L10n::setLanguage("ko");
        // Replaces the fake factory from SetUp, which would otherwise stay registered after this
        // test.
        MetadataToolView::registerKind();
    }
    // Sets what the fake read returns for a file name. Call it before open() for that name. A
    // second call with the same name replaces the first.
    void readable(const std::string& name, std::vector<K::MetadataField> fields, bool writable = true) {
        K::MetadataEditor::Loaded loaded;
        loaded.fields = std::move(fields);
        loaded.writable = writable;
        calls_->files[name] = loaded;
    }
    // Writes small placeholder files, opens them in one window and waits until the first is
    // loaded. The file contents do not matter, because the fake read goes by name. Returns null if
    // the launcher gives no window. The fixed size decides how many rows fit, which the test of
    // the long list measures.
    MetadataToolView* open(std::vector<std::string> names) {
        std::vector<fs::path> files;
        for (const auto& name : names) files.push_back(folder.write(name, "x"));
        ToolWindowController* window = ToolLauncher::open(K::ToolWindowKind::metadata, files, std::nullopt, std::nullopt,
                                                          [this](const K::ToolResult& r) { result = r; });
        if (!window) return nullptr;
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(880, 660);
        window->show();
        auto* view = childOf<MetadataToolView>(window);
        // The outcome of the wait is not checked here. After a timeout the view is returned as it
        // is and the caller's own expectations fail.
        pumpUntil([view] { return view->editor()->loaded().has_value(); });
        QApplication::processEvents();
        return view;
    }
    // Answers the next question box with the button of that text; `asked` gets its texts and buttons.
    void answer(const QString& text, std::vector<std::string>* asked = nullptr) {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, text, asked] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Order of the entries: text, informative text, the default button or "-" if there is
            // none, then the buttons as the box lists them.
            if (asked) {
                *asked = {box->text().toStdString(), box->informativeText().toStdString(),
                          box->defaultButton() ? box->defaultButton()->text().toStdString() : "-"};
                for (QAbstractButton* button : box->buttons()) asked->push_back(button->text().toStdString());
            }
            for (QAbstractButton* button : box->buttons())
                if (button->text() == text) {
                    // The timer is released before the click, because the click ends the box and
                    // hands control back to the test.
                    timer->deleteLater();
                    button->click();
                    return;
                }
        });
        timer->start(20);
    }

    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
    // Filled by the launcher's callback when the tool hands over its result. It stays empty while
    // the window is working and after a cancelled question, so tests wait on it. A test that goes
    // on to another window resets it.
    std::optional<K::ToolResult> result;
};

// Reads the tooltip and not the label's text, since a long key is elided in the label.
std::vector<std::string> keys(const std::vector<MetadataRow*>& rows) {
    std::vector<std::string> out;
    for (auto* row : rows) out.push_back(row->keyLabel()->toolTip().toStdString());
    return out;
}

} // namespace

TEST_F(MetadataWindowTest, TheHeaderFollowsWhatTheFileAllows) {
    struct Case {
        const char* name;
        std::vector<K::MetadataField> fields;
        bool writable;
        bool add, location, removeAll, readOnlyNotice;
    };
    // Each case changes one condition: a file with everything, one without GPS fields (no location
    // to remove), one without fields (nothing to remove, but adding is allowed), and one that
    // cannot be written, where the three buttons are off and the notice shows.
    const std::vector<Case> cases{
        {"photo.jpg", photoFields(), true, true, true, true, false},
        {"flat.png", {field(G::tiff, "Artist", "Kim")}, true, true, false, true, false},
        {"empty.jpg", {}, true, true, false, false, false},
        {"still.webp", photoFields(), false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readable(c.name, c.fields, c.writable);
        MetadataToolView* view = open({c.name});
        ASSERT_TRUE(view);
        EXPECT_EQ(view->fileLabel()->name().toStdString(), c.name);
        // The count covers the read-only fields as well: photoFields() gives "항목 7개", and the
        // empty file "항목 0개".
        EXPECT_EQ(view->fileLabel()->detail().toStdString(), "항목 " + std::to_string(c.fields.size()) + "개");
        EXPECT_EQ(view->addButton()->isEnabled(), c.add);
        EXPECT_EQ(view->locationButton()->isEnabled(), c.location);
        EXPECT_EQ(view->removeAllButton()->isEnabled(), c.removeAll);
        EXPECT_EQ(view->readOnlyBox()->isVisibleTo(view), c.readOnlyNotice);
        EXPECT_FALSE(view->undoButton()->isEnabled());
        EXPECT_FALSE(view->footer()->primaryButton()->isEnabled());
        if (c.readOnlyNotice) {
            // Segment 1 is saving in place. The picture is taken in that mode, together with the
            // read-only notice.
            view->saveMode()->segment(1)->click();
            EXPECT_TRUE(view->window()->grab().save(
                QString::fromStdString(KestTest::artefact("metadatawindow", "read-only.png").string())));
        }
        // Rows of a format that cannot be written are text; the read-only group always is.
        for (const G group : K::allMetadataGroups)
            for (auto* row : view->fieldList()->rows(group))
                EXPECT_EQ(row->editor() != nullptr, c.writable && group != G::other) << row->keyLabel()->toolTip().toStdString();
        // Closes the window of this case so that windows do not pile up until TearDown.
        view->window()->close();
        QApplication::processEvents();
    }
}

TEST_F(MetadataWindowTest, TheListGroupsWhatTheSearchSelectsAndCountsOnlyThat) {
    readable("photo.jpg", photoFields());
    MetadataToolView* view = open({"photo.jpg"});
    ASSERT_TRUE(view);
    MetadataFieldList* list = view->fieldList();
    EXPECT_EQ(list->sectionTitle(G::exif).toStdString(), "촬영 정보 (EXIF)");
    EXPECT_EQ(list->sectionTitle(G::gps).toStdString(), "위치 (GPS)");
    EXPECT_EQ(list->sectionTitle(G::tiff).toStdString(), "카메라·파일 (TIFF)");
    // A group without fields has no section, and its title comes back empty.
    EXPECT_EQ(list->sectionTitle(G::iptc).toStdString(), "");
    EXPECT_EQ(list->sectionTitle(G::other).toStdString(), "기타 (읽기 전용)");
    // An id joins the group's prefix and the key, while the row shows the key alone. Two groups
    // can therefore hold the same key without sharing an id.
    EXPECT_EQ(list->ids(G::tiff), (std::vector<std::string>{"TIFF.DateTime", "TIFF.Make", "TIFF.Model"}));
    EXPECT_EQ(keys(list->rows(G::tiff)), (std::vector<std::string>{"DateTime", "Make", "Model"}));
    EXPECT_EQ(list->sectionCount(G::tiff).toStdString(), "3");
    // Dividers stand between rows: three rows have 2, a single row has 0.
    EXPECT_EQ(list->dividers(G::tiff), 2);
    EXPECT_EQ(list->dividers(G::gps), 0);
    EXPECT_EQ(list->placeholderTitle().toStdString(), "");
    // rowsMade() is a running total of the rows built. The value is kept to show below that the
    // search built none.
    const int made = list->rowsMade();

    // Lower-case "date" finds "DateTime", so the search ignores case. "Latitude" does not contain
    // it, which empties the GPS section.
    QTest::keyClicks(view->searchField(), "date");
    EXPECT_EQ(view->editor()->query(), "date");
    EXPECT_EQ(list->sectionTitle(G::gps).toStdString(), "");
    EXPECT_EQ(list->ids(G::tiff), (std::vector<std::string>{"TIFF.DateTime"}));
    EXPECT_EQ(keys(list->rows(G::tiff)), (std::vector<std::string>{"DateTime"}));
    EXPECT_EQ(list->sectionCount(G::tiff).toStdString(), "1");
    EXPECT_EQ(list->dividers(G::tiff), 0);
    // The header counts the whole document, and the search built no row again.
    EXPECT_EQ(view->fileLabel()->detail().toStdString(), "항목 7개");
    EXPECT_EQ(list->rowsMade(), made);

    // The keys are added to the text already in the field, so the query is now "datezzz" and
    // nothing matches.
    QTest::keyClicks(view->searchField(), "zzz");
    EXPECT_EQ(list->placeholderTitle().toStdString(), "검색 결과가 없어요");
    for (const G group : K::allMetadataGroups) EXPECT_EQ(list->sectionTitle(group).toStdString(), "");
    view->searchField()->clear();
    // The search looks at values as well as keys: "Make" has a k in its key, but "Model" matches
    // through its value "K-1". DateTime has none in either and drops out.
    QTest::keyClicks(view->searchField(), "k");
    EXPECT_EQ(list->ids(G::tiff), (std::vector<std::string>{"TIFF.Make", "TIFF.Model"}));

    // Removing everything removable leaves the read-only item; an empty file says so.
    view->searchField()->clear();
    // QLineEdit::clear() emits textChanged but not textEdited. Emptying the query on the editor
    // directly brings the whole list back whichever signal the view follows.
    view->editor()->setQuery({});
    // Removed while typing in one of them: the focus moves on, the list follows.
    list->rows(G::tiff).front()->editor()->setFocus();
    view->removeAllButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(list->ids(G::other), (std::vector<std::string>{"기타.PixelWidth"}));
    EXPECT_TRUE(list->ids(G::tiff).empty());
    EXPECT_TRUE(list->rows(G::tiff).empty());
    // A second window, opened while the first is still there. Its file has no fields at all, which
    // gives a different placeholder from a search without a match.
    readable("none.jpg", {});
    MetadataToolView* empty = open({"none.jpg"});
    EXPECT_EQ(empty->fieldList()->placeholderTitle().toStdString(), "메타데이터가 없어요");
}

TEST_F(MetadataWindowTest, ALongListBuildsTheRowsInViewAndScrollingBringsTheRest) {
    std::vector<K::MetadataField> many;
    // Keys run from Key1000 to Key1399, the first 200 in EXIF and the rest in IPTC. With four
    // digits throughout, no key is part of another, so a search for a full key selects exactly one
    // row.
    for (int i = 0; i < 400; ++i) many.push_back(field(i < 200 ? G::exif : G::iptc, "Key" + std::to_string(1000 + i), "v"));
    readable("many.jpg", many);
    MetadataToolView* view = open({"many.jpg"});
    ASSERT_TRUE(view);
    MetadataFieldList* list = view->fieldList();
    // Upper limit for the rows of one screenful: those that fit, plus 4 for partly visible rows
    // and the list's margin. A viewport 400 high with rows of 32 would give 12 + 4 = 16.
    const int perView = list->viewport()->height() / list->rowHeight() + 4;
    EXPECT_LE(list->rowsMade(), perView);
    // No IPTC row has been built yet, but the section already counts 200: the count comes from the
    // fields, not from the widgets.
    EXPECT_TRUE(list->rows(G::iptc).empty());
    EXPECT_EQ(list->sectionCount(G::iptc).toStdString(), "200");
    // The row being typed in keeps its focus when it scrolls out of view.
    QLineEdit* typing = list->rows(G::exif).front()->editor();
    typing->setFocus();
    QTest::keyClicks(typing, "w");

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QApplication::processEvents();
    const auto shown = list->rows(G::iptc);
    ASSERT_FALSE(shown.empty());
    // Of the EXIF rows just the one with the focus is left. The others were given up when they
    // scrolled out of view.
    ASSERT_EQ(list->rows(G::exif).size(), 1u);
    EXPECT_TRUE(typing->hasFocus());
    QTest::keyClicks(typing, "x");
    // Typing reaches the document from a row that is out of sight: "v", then "w" before the scroll
    // and "x" after it, give "vwx" in the first field.
    EXPECT_EQ(view->editor()->doc().fields[0].value, "vwx");
    MetadataRow* last = shown.back();
    EXPECT_EQ(last->keyLabel()->toolTip().toStdString(), "Key1399");
    // The last row ends at the bottom of the view, less the padding, where it is drawn.
    const QRect inView(last->mapTo(list->viewport(), QPoint(0, 0)), last->size());
    // QRect::bottom() is y + height - 1, so 1 is added to get the edge: a row at y 100 with height
    // 32 has bottom() 131 and ends at 132.
    EXPECT_EQ(inView.bottom() + 1, list->viewport()->height() - MetadataFieldList::padding);
    // Two places have been shown so far, the top and the end, so two screenfuls is the limit.
    // Building the rows in between would go far beyond it.
    EXPECT_LE(list->rowsMade(), 2 * perView);

    // Removing everything while that row, out of view, still holds the focus.
    view->removeAllButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(list->ids(G::exif).empty());
    EXPECT_TRUE(list->rows(G::iptc).empty());
    EXPECT_EQ(list->placeholderTitle().toStdString(), "메타데이터가 없어요");
    // Brings the 400 fields back, so that the search below has something to select from.
    view->undoButton()->click();

    // A search moves the list to what it selects without building the rest.
    QTest::keyClicks(view->searchField(), "Key1399");
    EXPECT_EQ(list->ids(G::iptc), (std::vector<std::string>{"IPTC.Key1399"}));
    ASSERT_EQ(list->rows(G::iptc).size(), 1u);
    // Three places looked at (the top, the end, where the undo left the view): three screenfuls at most.
    EXPECT_LE(list->rowsMade(), 3 * perView);
}

TEST_F(MetadataWindowTest, TheSummaryPrefersModelAndCaptureDateAndSaysWhatIsMissing) {
    struct Case {
        const char* name;
        std::vector<K::MetadataField> fields;
        const char *camera, *taken, *location;
    };
    // The first file has both candidates, and Model wins over Make and DateTimeOriginal over
    // DateTime. The second has just the second choices, which are then used. The third has
    // neither, so camera and date show a dash, while the location says in words that there is
    // none.
    const std::vector<Case> cases{
        {"a.jpg", photoFields(), "K-1", "2024:05:01 10:00:00", "포함됨"},
        {"b.jpg", {field(G::tiff, "Make", "Kestrel"), field(G::tiff, "DateTime", "2020:01:01 00:00:00")}, "Kestrel",
         "2020:01:01 00:00:00", "없음"},
        {"c.jpg", {field(G::iptc, "Keywords", "sea")}, "—", "—", "없음"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readable(c.name, c.fields);
        MetadataToolView* view = open({c.name});
        ASSERT_TRUE(view);
        EXPECT_EQ(view->cameraValue()->text().toStdString(), c.camera);
        EXPECT_EQ(view->takenValue()->text().toStdString(), c.taken);
        EXPECT_EQ(view->locationValue()->text().toStdString(), c.location);
        view->window()->close();
        QApplication::processEvents();
    }
}

TEST_F(MetadataWindowTest, TheAddSheetTrimsTheNameKeepsTheGroupAndCancelKeepsTheTyping) {
    readable("photo.jpg", {field(G::exif, "FNumber", "2.8")});
    MetadataToolView* view = open({"photo.jpg"});
    ASSERT_TRUE(view);
    view->addButton()->click();
    QDialog* sheet = view->addSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 400);
    auto* group = sheet->findChild<QComboBox*>("group");
    auto* name = sheet->findChild<QLineEdit*>("name");
    auto* value = sheet->findChild<QLineEdit*>("value");
    auto* add = sheet->findChild<QPushButton*>("add");
    ASSERT_TRUE(group && name && value && add);
    // The groups one may add to: not XMP, not the read-only one.
    ASSERT_EQ(group->count(), 4);
    EXPECT_EQ(group->itemText(3).toStdString(), "저작권·설명 (IPTC)");
    EXPECT_FALSE(add->isEnabled());
    // Spaces and a tab do not count as a name, since it is trimmed before the check. The button
    // stays disabled.
    QTest::keyClicks(name, " \t ");
    EXPECT_FALSE(add->isEnabled());
    name->clear();
    group->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which QComboBox sends when the user picks an
    // entry. The test emits it to act as the user. Index 2 is the TIFF group, where the new field
    // is found below.
    Q_EMIT group->activated(2);
    QTest::keyClicks(name, "  Artist ");
    QTest::keyClicks(value, "Kim");
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(sheet->grab().save(QString::fromStdString(KestTest::artefact("metadatawindow", "add-sheet.png").string())));
    // Return in the value field adds the field, just as the add button would. The surrounding
    // spaces of "  Artist " are gone in the row that appears.
    QTest::keyClick(value, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(view->addSheet());
    EXPECT_FALSE(view->editor()->adding());
    EXPECT_EQ(keys(view->fieldList()->rows(G::tiff)), (std::vector<std::string>{"Artist"}));
    // The new field is appended to the end of the document, hence back().
    EXPECT_EQ(view->editor()->doc().fields.back().value, "Kim");
    EXPECT_TRUE(view->changedLabel()->isVisibleTo(view));
    EXPECT_TRUE(view->undoButton()->isEnabled());

    // Open again: empty fields, the group kept; Escape keeps what was typed.
    view->addButton()->click();
    // A new sheet: the pointers taken above belong to the one that has closed, so its children are
    // looked up afresh.
    sheet = view->addSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QComboBox*>("group")->currentIndex(), 2);
    EXPECT_TRUE(sheet->findChild<QLineEdit*>("name")->text().isEmpty());
    QTest::keyClicks(sheet->findChild<QLineEdit*>("name"), "Copyright");
    QTest::keyClick(sheet, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(view->addSheet());
    // The typed name is kept by the editor and not by the dialog, which is why it survives the
    // sheet and fills the next one. After a successful add the name was empty instead.
    EXPECT_EQ(view->editor()->newKey(), "Copyright");
    view->addButton()->click();
    ASSERT_TRUE(view->addSheet());
    EXPECT_EQ(view->addSheet()->findChild<QLineEdit*>("name")->text().toStdString(), "Copyright");
}

TEST_F(MetadataWindowTest, SavingInPlaceAsksFirstAndCancelWritesNothing) {
    readable("photo.jpg", photoFields());
    MetadataToolView* view = open({"photo.jpg"});
    ASSERT_TRUE(view);
    // Segment 1 switches from saving a copy to saving in place. Hint and button text must change
    // with it.
    view->saveMode()->segment(1)->click();
    EXPECT_TRUE(view->editor()->inPlace());
    EXPECT_EQ(view->saveHint()->text().toStdString(), "원본 파일을 바꿔요. 저장 전에 한 번 더 물어봐요.");
    EXPECT_EQ(view->footer()->primaryButton()->text().toStdString(), "원본에 저장");
    // Row 2 of the TIFF section is Model, which is index 5 in the document, after two EXIF fields,
    // one GPS field and two TIFF fields.
    view->fieldList()->rows(G::tiff)[2]->editor()->setFocus();
    QTest::keyClicks(view->fieldList()->rows(G::tiff)[2]->editor(), "X");
    EXPECT_EQ(view->editor()->doc().fields[5].value, "K-1X");
    ASSERT_TRUE(view->footer()->primaryButton()->isEnabled());

    std::vector<std::string> asked;
    // Set up before the click, because the click below returns after the question has been
    // answered.
    answer("취소", &asked);
    view->footer()->primaryButton()->click();
    // The third entry is the default button, so Return would save. The last two are the buttons in
    // the order of the box.
    EXPECT_EQ(asked, (std::vector<std::string>{"원본 파일의 메타데이터를 바꿀까요?",
                                               "photo.jpg을(를) 직접 고쳐요. 사진 데이터는 그대로 두고 메타데이터만 "
                                               "바꾸지만, 되돌릴 수 없어요.",
                                               "원본에 저장", "원본에 저장", "취소"}));
    // Cancelling leaves the editor ready for another attempt: no write was tried, it is not busy,
    // and the window has handed over no result.
    EXPECT_TRUE(calls_->writes.empty());
    EXPECT_FALSE(view->editor()->busy());
    EXPECT_FALSE(result);

    answer("원본에 저장");
    view->footer()->primaryButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    ASSERT_EQ(calls_->writes.size(), 1u);
    EXPECT_EQ(calls_->writes[0].first, folder / "photo.jpg");
    // In place means that source and destination are the same path.
    EXPECT_EQ(calls_->writes[0].second, folder / "photo.jpg");
    EXPECT_EQ(calls_->written[0][5].value, "K-1X");
    EXPECT_EQ(std::get<K::ToolResults::Saved>(*result).files, (std::vector<fs::path>{folder / "photo.jpg"}));
}

TEST_F(MetadataWindowTest, SavingCopiesThroughTwoFilesHandsBothOver) {
    readable("p.jpg", photoFields());
    readable("q.jpg", {field(G::tiff, "Artist", "Kim")});
    // Takes the first free name for a copy of p.jpg, so the save has to move on to "p (3).jpg".
    folder.write("p (2).jpg", "taken");
    MetadataToolView* view = open({"p.jpg", "q.jpg"});
    ASSERT_TRUE(view);
    EXPECT_EQ(view->fileLabel()->counter().toStdString(), "1 / 2");
    // The button offers the next file while there is one. On the last file it reads "저장".
    EXPECT_EQ(view->footer()->primaryButton()->text().toStdString(), "저장하고 다음");
    view->locationButton()->click();
    // Removing the location counts as an edit, shows at once in the summary and leaves the button
    // nothing more to do.
    EXPECT_EQ(view->locationValue()->text().toStdString(), "없음");
    EXPECT_FALSE(view->locationButton()->isEnabled());

    // A failed write keeps the file and the edit and says why.
    calls_->failWith = "메타데이터를 저장하지 못했어요.";
    view->footer()->primaryButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !view->editor()->busy(); }));
    EXPECT_EQ(view->editor()->error(), calls_->failWith);
    EXPECT_TRUE(view->errorBox()->isVisibleTo(view));
    // The batch moves on after a successful write. After a failed one it stays on file 0 with the
    // edit still marked as changed, so the user can try again.
    EXPECT_EQ(view->context()->index(), 0);
    EXPECT_TRUE(view->changedLabel()->isVisibleTo(view));

    calls_->failWith.reset();
    view->footer()->primaryButton()->click();
    // Waits for both: the index moves to the second file, and its fields have to be loaded before
    // the header and the rows can be checked.
    ASSERT_TRUE(pumpUntil([&] { return view->context()->index() == 1 && view->editor()->loaded() == folder / "q.jpg"; }));
    QApplication::processEvents();
    // back() is the second attempt, as the failed one was recorded too.
    EXPECT_EQ(calls_->writes.back().second, folder / "p (3).jpg");
    EXPECT_EQ(view->fileLabel()->name().toStdString(), "q.jpg");
    EXPECT_EQ(view->footer()->primaryButton()->text().toStdString(), "저장");
    // The change mark and the error belonged to the first file and must not carry over.
    EXPECT_FALSE(view->changedLabel()->isVisibleTo(view));
    EXPECT_FALSE(view->errorBox()->isVisibleTo(view));

    view->fieldList()->rows(G::tiff)[0]->editor()->setFocus();
    QTest::keyClicks(view->fieldList()->rows(G::tiff)[0]->editor(), "a");
    view->footer()->primaryButton()->click();
    // The result arrives once, after the last file, with the copies in the order of the batch. "q
    // (2).jpg" is free, so q.jpg gets that name.
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(std::get<K::ToolResults::Saved>(*result).files,
              (std::vector<fs::path>{folder / "p (3).jpg", folder / "q (2).jpg"}));
}

TEST_F(MetadataWindowTest, FilesNoPhotoReaderTakesGetTheirPanel) {
    using Kind = K::MetadataFallback::Kind;
    struct Case {
        const char* name;
        K::MetadataFallback fallback;
        const char* title;
        bool cleanButtons;
    };
    // Of these panels just the ExifTool one offers the clean buttons. In the last case the
    // fallback brings its own message, which the panel must show in full beside the shorter title.
    const std::vector<Case> cases{
        {"a.txt", {Kind::unsupported, {}}, "이 형식은 메타데이터를 편집할 수 없어요", false},
        {"b.jpg", {Kind::unreadableImage, {}}, "이미지를 읽을 수 없어요", false},
        {"c.mkv", {Kind::exifTool, {}}, "ExifTool로 메타데이터를 정리할 수 있어요", true},
        {"d.pdf", {Kind::needsExifTool, "설치 필요: ExifTool이 설치되어 있지 않아요."}, "설치 필요: ExifTool", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K::MetadataEditor::Loaded loaded;
        loaded.fallback = c.fallback;
        calls_->files[c.name] = loaded;
        MetadataToolView* view = open({c.name});
        ASSERT_TRUE(view);
        EXPECT_EQ(view->fallbackTitle().toStdString(), c.title);
        // The placeholder's message is shown whole, also above the panel's buttons.
        QApplication::processEvents();
        auto* message = view->findChild<QLabel*>("message");
        ASSERT_TRUE(message);
        // heightForWidth() is the height the wrapped text needs at the label's present width. A
        // label lower than that would cut off its last lines.
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << message->text().toStdString();
        EXPECT_TRUE(view->window()->grab().save(QString::fromStdString(
            KestTest::artefact("metadatawindow", std::string("panel-") + c.name + ".png").string())));
        EXPECT_EQ(view->fileLabel()->detail().toStdString(), "");
        EXPECT_FALSE(view->footer()->primaryButton()->isEnabled());
        // The buttons do not exist in the other panels: the accessor returns null, not a disabled
        // button.
        EXPECT_EQ(view->cleanAllButton() != nullptr, c.cleanButtons);
        if (c.fallback.kind == Kind::needsExifTool) {
            bool status = false;
            // The message may stand in any label of the view, so one exact match among them is
            // enough.
            for (auto* label : view->findChildren<QLabel*>()) status |= label->text().toStdString() == c.fallback.message;
            EXPECT_TRUE(status);
        }
        if (c.cleanButtons) {
            EXPECT_EQ(view->cleanLocationButton()->text().toStdString(), "위치 정보 제거");
            EXPECT_EQ(view->cleanAllButton()->text().toStdString(), "메타데이터 모두 제거");
            // The fake clean answers with "cleaned.mkv" in the source's folder. The notice names
            // the file without its path.
            view->cleanAllButton()->click();
            ASSERT_TRUE(pumpUntil([view] { return view->editor()->notice().has_value(); }));
            EXPECT_EQ(*view->editor()->notice(), "cleaned.mkv(으)로 저장했어요.");
            auto* notice = view->findChild<QLabel*>("cleanNotice");
            ASSERT_TRUE(notice);
            EXPECT_TRUE(notice->isVisibleTo(view));
            // The clean stays on the file and hands the copy over at the end.
            EXPECT_EQ(view->context()->index(), 0);
            // Closing is what hands over the cleaned copy here: the clean itself does not finish
            // the tool, so no result is waited for before this click.
            view->footer()->closeButton()->click();
            ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
            EXPECT_EQ(std::get<K::ToolResults::Saved>(*result).files, (std::vector<fs::path>{folder / "cleaned.mkv"}));
            // Cleared so that this case's result does not carry over into the next one.
            result.reset();
        } else {
            view->window()->close();
        }
        QApplication::processEvents();
    }
}

TEST_F(MetadataWindowTest, ControlZUndoesAndShiftRedoesThroughTheWindow) {
    readable("photo.jpg", photoFields());
    MetadataToolView* view = open({"photo.jpg"});
    ASSERT_TRUE(view);
    view->removeAllButton()->click();
    // One field is left, the read-only PixelWidth. Undo must bring the count back to 7.
    EXPECT_EQ(view->editor()->doc().fields.size(), 1u);
    const auto& handler = view->context()->keyHandler;
    ASSERT_TRUE(handler);
    // The handler returns true for a key it has used. A plain z is refused, so it can still be
    // typed into a field.
    EXPECT_FALSE(handler({0, 0, "z"}));
    EXPECT_TRUE(handler({6, K::ToolKey::control, "z"}));
    EXPECT_EQ(view->editor()->doc().fields.size(), 7u);
    // Undoing the one edit brings the document back to what was loaded, so it no longer counts as
    // changed and there is nothing to save.
    EXPECT_FALSE(view->changedLabel()->isVisibleTo(view));
    EXPECT_FALSE(view->footer()->primaryButton()->isEnabled());
    EXPECT_TRUE(view->redoButton()->isEnabled());
    // With Shift held the text arrives as a capital "Z", and it must be recognised as the same
    // key.
    EXPECT_TRUE(handler({6, K::ToolKey::control | K::ToolKey::shift, "Z"}));
    EXPECT_EQ(view->editor()->doc().fields.size(), 1u);
    EXPECT_TRUE(view->context()->hasUnsavedChanges());
    // Other Control keys are left alone, even while there are changes to undo.
    EXPECT_FALSE(handler({7, K::ToolKey::control, "x"}));
}

// The standard editor on a JPEG made by vips and tagged by exiftool: typing, saving the copy.
TEST_F(MetadataWindowTest, ARealPhotoIsEditedAndSavedAsACopyAndPicturedInEachLanguage) {
    if (!KestTest::findProgram("vips") || !KestTest::findProgram("exiftool"))
        GTEST_SKIP() << "needs the programs vips and exiftool";
    // Puts the regular view back in place of the fake one from SetUp, so reading and saving go
    // through the real services.
    MetadataToolView::registerKind();
    const fs::path photo = folder / "photo.jpg";
    // Makes a black picture of 600 by 400 in vips' own format first and then converts it to JPEG.
    // Both paths are quoted for the shell.
    ASSERT_EQ(KestTest::runShell("vips black " + quoted(folder / "b.v") + " 600 400 --bands 3 && vips copy " +
                                 quoted(folder / "b.v") + " " + quoted(photo))
                  .status,
              0);
    // Without -overwrite_original exiftool would leave a backup named "photo.jpg_original" in the
    // folder.
    ASSERT_EQ(KestTest::runShell("exiftool -q -overwrite_original -Artist=Kim -Model=K-1 -GPSLatitude=35.1 "
                                 "-GPSLatitudeRef=N " + quoted(photo))
                  .status,
              0);
    // Typing and saving happen in the Korean round. The save goes to a copy, so the English and
    // Japanese rounds open the same unchanged photo.
    for (const char* language : {"ko", "en", "ja"}) {
        K::L10n::setLanguage(language);
        ToolWindowController* window =
            ToolLauncher::open(K::ToolWindowKind::metadata, {photo}, std::nullopt, std::nullopt,
                               [this](const K::ToolResult& r) { result = r; });
        ASSERT_TRUE(window);
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(880, 660);
        window->show();
        auto* view = childOf<MetadataToolView>(window);
        // Waits for the rows themselves and allows 30 seconds, because real programs and files are
        // involved here.
        ASSERT_TRUE(pumpUntil([view] { return !view->fieldList()->rows(G::tiff).empty(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(view->thumbnail()->isVisibleTo(view));
        EXPECT_EQ(view->cameraValue()->text().toStdString(), "K-1");
        EXPECT_EQ(view->locationValue()->text().toStdString(), K::L10n::t("tool.metadata.locationIncluded"));
        MetadataRow* artist = nullptr;
        for (auto* row : view->fieldList()->rows(G::tiff))
            if (row->keyLabel()->toolTip() == "Artist") artist = row;
        ASSERT_TRUE(artist && artist->editor());
        artist->editor()->setFocus();
        // Moves to the end so that "Lee" is appended to "Kim", as the "KimLee" expected from the
        // saved copy requires.
        artist->editor()->end(false);
        // An empty string types nothing, so the other languages are pictured without changes, and
        // their windows have no unsaved edit to ask about when they close.
        QTest::keyClicks(artist->editor(), std::string(language) == "ko" ? "Lee" : "");
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QString::fromStdString(
            KestTest::artefact("metadatawindow", std::string("window-") + language + ".png").string())));
        if (std::string(language) == "ko") {
            EXPECT_EQ(view->changedLabel()->text().toStdString(), "바뀐 내용이 있어요");
            EXPECT_TRUE(view->changedLabel()->isVisibleTo(view));
            view->footer()->primaryButton()->click();
            ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
            EXPECT_EQ(std::get<K::ToolResults::Saved>(*result).files, (std::vector<fs::path>{folder / "photo (2).jpg"}));
            // With -s three times exiftool prints the bare value without the tag's name, so the
            // output is the value and a line break. The source must still say "Kim".
            EXPECT_EQ(KestTest::runShell("exiftool -s -s -s -Artist " + quoted(folder / "photo (2).jpg")).out, "KimLee\n");
            EXPECT_EQ(KestTest::runShell("exiftool -s -s -s -Artist " + quoted(photo)).out, "Kim\n");
            result.reset();
        } else {
            window->close();
            QApplication::processEvents();
        }
    }
}

// The clean-only panel over a real clip (ffmpeg) and the installed exiftool: the copy beside it.
TEST_F(MetadataWindowTest, ARealClipIsCleanedIntoACopyBesideIt) {
    if (!KestTest::findProgram("ffmpeg") || !KestTest::findProgram("exiftool"))
        GTEST_SKIP() << "needs the programs ffmpeg and exiftool";
    // As with the real photo, this replaces the fake view from SetUp by the regular one.
    MetadataToolView::registerKind();
    const fs::path clip = folder / "clip.mp4";
    // Generates a red clip of one second and 64 by 48 pixels, so no sample file is needed. The
    // title is the metadata whose removal is checked.
    ASSERT_EQ(KestTest::runShell("ffmpeg -v error -f lavfi -i color=c=red:s=64x48:d=1 -c:v mpeg4 -metadata title=Harbour " +
                                 quoted(clip))
                  .status,
              0);
    // Makes sure the title really is in the source. Without it, the empty title of the copy would
    // prove nothing.
    ASSERT_NE(KestTest::runShell("exiftool -s -s -s -Title " + quoted(clip)).out.find("Harbour"), std::string::npos);
    ToolWindowController* window = ToolLauncher::open(K::ToolWindowKind::metadata, {clip}, std::nullopt, std::nullopt,
                                                      [this](const K::ToolResult& r) { result = r; });
    ASSERT_TRUE(window);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    auto* view = childOf<MetadataToolView>(window);
    // The panel with its buttons appears once the file has been read, so a non-null button marks
    // the end of loading.
    ASSERT_TRUE(pumpUntil([view] { return view->cleanAllButton() != nullptr; }, std::chrono::seconds(30)));
    view->cleanAllButton()->click();
    // Checked directly after the click, with no events handled in between: the button must be off
    // from the start of the clean, so that a second click cannot start another. It comes back on
    // when the editor is no longer busy.
    EXPECT_FALSE(view->cleanAllButton()->isEnabled());
    ASSERT_TRUE(pumpUntil([view] { return !view->editor()->busy(); }, std::chrono::seconds(60)));
    // "clip.mp4" is the source itself, so the copy gets the next free name, "clip (2).mp4".
    EXPECT_EQ(view->editor()->notice(), std::optional<std::string>("clip (2).mp4(으)로 저장했어요."));
    EXPECT_TRUE(view->cleanAllButton()->isEnabled());
    const fs::path copy = folder / "clip (2).mp4";
    ASSERT_TRUE(fs::exists(copy));
    // exiftool prints nothing to its output for a tag that is missing. The next check shows that
    // the source kept its title, so the clean worked on the copy.
    EXPECT_EQ(KestTest::runShell("exiftool -s -s -s -Title " + quoted(copy)).out, "");
    EXPECT_NE(KestTest::runShell("exiftool -s -s -s -Title " + quoted(clip)).out.find("Harbour"), std::string::npos);
    // The copy is reported when the window is closed through the footer, as with the fake clean in
    // the test of the panels.
    view->footer()->closeButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(std::get<K::ToolResults::Saved>(*result).files, (std::vector<fs::path>{copy}));
}
