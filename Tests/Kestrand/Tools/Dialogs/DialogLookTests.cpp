// test-label: foundation-look
// The three option dialogs and the tool footer as a user sees them, in
// Korean, English and Japanese: one main button look, the cards' symbols and
// room, sizes and dates in the interface language, messages that do not
// contradict each other. Offscreen windows opened through the launcher;
// screenshots go to build/test-artefacts/foundation-look/.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Dialogs/AskCompressionToolView.hpp"
#include "Kestrand/Tools/Dialogs/AskPagesToolView.hpp"
#include "Kestrand/Tools/Dialogs/MergeOrderToolView.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "QtSupport/EventPump.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using KestCore::ToolWindowKind;
using KestTest::TempFolder;

fs::path artefact(const std::string& name) {
    return KestTest::artefact("foundation-look", name);
}

using Language = KestTest::InterfaceLanguage;

const auto& languages = KestTest::interfaceLanguages;

// Handling one event can post another, such as a layout followed by a repaint, hence several
// rounds. It does not wait for background work; tests use pumpUntil for that.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// One window opened by the launcher; closed, unanswered, when the test is done with it.
struct Opened {
    // Windows keep their frames in the defaults: every window here starts from its kind's size.
    KestTest::IsolatedHome home;
    // Declared after home, which is therefore in place before the window opens and is removed only
    // after the destructor has closed it. Null when the launcher opened nothing, so tests assert
    // on it first.
    ToolWindowController* window = nullptr;

    Opened(ToolWindowKind kind, std::vector<fs::path> files,
           std::optional<KestCore::ToolEnvironment> environment = {}) {
        // Runs once per process, at the first window. The main queue and the kinds have to be in
        // place before the launcher is called, and a queue already installed is kept.
        static const bool ready = [] {
            if (!KestCore::MainQueue::main()) KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
            registerAskCompressionToolView();
            AskPagesToolView::registerKind();
            MergeOrderToolView::registerKind();
            return true;
        }();
        (void)ready;
        // No preset is passed and the answer is dropped: these tests look only at how the dialogs
        // appear.
        window = ToolLauncher::open(kind, std::move(files), std::nullopt, std::move(environment),
                                    [](const KestCore::ToolResult&) {});
        settle();
    }
    // Waits until no window is live, so the next window in a loop over languages starts alone. It
    // runs on an early return from a failed assertion as well.
    ~Opened() {
        if (window) window->close();
        KestTest::pumpUntil([] { return ToolLauncher::live().empty(); });
    }
    // A copy would close the same window a second time.
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    // The one main button (the class has no meta-object of its own to find it by).
    ToolPrimaryButton* primary() const {
        // Gives null for none and also for more than one, so a dialog with two main buttons fails
        // the same assertion as one without any.
        std::vector<ToolPrimaryButton*> found;
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (auto* primary = dynamic_cast<ToolPrimaryButton*>(button)) found.push_back(primary);
        return found.size() == 1 ? found.front() : nullptr;
    }
    // Settles first, so that the picture shows the finished layout. A picture that cannot be saved
    // fails the test.
    void shot(const std::string& name) const {
        settle();
        EXPECT_TRUE(window->grab().save(QString::fromStdString(artefact(name).string())));
    }
};

// Sum of the three channel differences, from 0 to 765: (255, 59, 48) against white gives 0 + 196 +
// 207 = 403.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// How the main button drew itself: its fill beside the text, and the columns the text's ink takes.
struct ButtonLook {
    QColor fill;
    // Columns of the grabbed image, counted from 0; -1 means that no ink was found.
    int firstInk = -1, lastInk = -1, width = 0;
};

// Compares image pixels with the button's logical padding directly, which holds for a device pixel
// ratio of 1.
ButtonLook look(QWidget& button) {
    const QImage image = button.grab().toImage();
    const int h = image.height(), w = image.width();
    ButtonLook out;
    out.width = w;
    // Half the padding in from the left, at mid-height, lies inside the border and before the
    // text, so this is pure fill.
    out.fill = image.pixelColor(ToolPrimaryButton::paddingX / 2, h / 2);
    // The middle rows only: the rounded corners are no ink.
    for (int x = 0; x < w; ++x)
        for (int y = h / 4; y < 3 * h / 4; ++y)
            if (distance(image.pixelColor(x, y), out.fill) > 150) {
                // Columns run from left to right, so the first hit fixes firstInk and each later
                // one moves lastInk on. One inked pixel settles a column, hence the break.
                if (out.firstInk < 0) out.firstInk = x;
                out.lastInk = x;
                break;
            }
    return out;
}

// Makes a file of exactly the given size with a PDF's first and last lines but no pages. The
// filler follows a percent sign and so is one long comment. The head takes 10 bytes and the tail
// 7, so 10,000,000 bytes hold 9,999,983 of filler; fewer than 17 would wrap the unsigned
// subtraction.
void writePdf(const fs::path& file, std::size_t bytes) {
    const std::string head = "%PDF-1.4\n%", tail = "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << head << std::string(bytes - head.size() - tail.size(), 'x') << tail;
}

// Any PNG: the merge list reads names, sizes and dates; a thumbnail that fails is a grey square.
void writePng(const fs::path& file) {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
        0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
        0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
}

// 2026-12-27 21:04:23 in the local time zone.
void stamp(const fs::path& file) {
    std::tm when{};
    // tm counts years from 1900 and months from 0, so 2026 is stored as 126 and December as 11.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 27;
    when.tm_hour = 21;
    when.tm_min = 4;
    when.tm_sec = 23;
    // A negative value lets mktime work out whether daylight saving applies on that date.
    when.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
    // Sets access and modification time alike. A failed ASSERT leaves only this helper; the
    // calling test is marked as failed but runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

} // namespace

TEST(DialogLook, EveryMainButtonIsTheOnePrimaryButtonInEveryLanguage) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path report = folder / "report.pdf";
    writePdf(report, 10'000'000);
    const fs::path pages = KestTest::Pdf::repeated(folder, "pages.pdf", KestTest::Pdf::page(folder, "page.pdf"), 3);
    const fs::path first = folder / "a.png", second = folder / "b.png";
    writePng(first);
    writePng(second);
    struct Case {
        const char* name;
        ToolWindowKind kind;
        std::vector<fs::path> files;
    };
    const Case cases[] = {
        {"compression", ToolWindowKind::askCompression, {report}},
        {"page-range", ToolWindowKind::askPages, {pages}},
        {"merge-order", ToolWindowKind::mergeOrder, {first, second}},
        // No crop tool yet: the launcher's stand-in carries the footer.
        {"tool-footer", ToolWindowKind::crop, {first, second, report}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Button widths by language code, collected afresh for each dialog and compared once all
        // languages have been shown.
        std::map<std::string, int> widths;
        for (const char* code : languages) {
            SCOPED_TRACE(code);
            // Declared before the window, so the dialog is built in this language and is gone
            // before the language object is.
            Language language(code);
            const Opened o(c.kind, c.files);
            ASSERT_NE(o.window, nullptr);
            ToolPrimaryButton* primary = o.primary();
            ASSERT_NE(primary, nullptr) << "the main button is not the shared primary button";
            // The stand-in has nothing to save; its button shows the live look once it could.
            if (c.kind == ToolWindowKind::crop) {
                // Taken while the button is still disabled: its fill must differ clearly from the
                // accent colour that the enabled button has to show below.
                const ButtonLook idle = look(*primary);
                EXPECT_GT(distance(idle.fill, toolAccent()), 60) << "a disabled button keeps the plain look";
                primary->setEnabled(true);
            }
            // A dialog may enable its button only after reading its files, so the live look is
            // measured after this wait.
            ASSERT_TRUE(KestTest::pumpUntil([&] { return primary->isEnabled(); })) << "it never became usable";
            o.shot(std::string(c.name) + "-" + code + ".png");
            const ButtonLook shown = look(*primary);
            EXPECT_LT(distance(shown.fill, toolAccent()), 30) << shown.fill.name().toStdString();
            ASSERT_GE(shown.firstInk, 0) << "no text drawn";
            // The text keeps its padding on both sides: it never touches the border.
            EXPECT_GE(shown.firstInk, ToolPrimaryButton::paddingX - 2) << primary->text().toStdString();
            EXPECT_LE(shown.lastInk, shown.width - ToolPrimaryButton::paddingX + 1) << primary->text().toStdString();
            // widestText does not depend on the language shown, so this width holds for the others
            // too; the two comparisons after the loop rely on that.
            EXPECT_GE(shown.width, int(primary->widestText()) + 2 * ToolPrimaryButton::paddingX);
            widths[code] = shown.width;
            // Held, it shrinks a little, as every pressable button of the application does.
            primary->setDown(true);
            // setDown alone emits no signal, so pressed is emitted by hand, and released further
            // down to undo it.
            Q_EMIT primary->pressed();
            // Jumps to the end of the press animation instead of waiting for it, so the scale read
            // next is the final one.
            primary->pressStyle().animation().setCurrentTime(primary->pressStyle().animation().duration());
            EXPECT_LT(primary->pressStyle().scaleNow(), 1.0);
            Q_EMIT primary->released();
            primary->setDown(false);
        }
        // Sized for the longest language, so the footer stands still when the language changes.
        EXPECT_EQ(widths["ko"], widths["en"]);
        EXPECT_EQ(widths["ko"], widths["ja"]);
    }
}

TEST(DialogLook, CompressionCardsShowTheirSymbolsAndFitWithoutScrolling) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    TempFolder folder;
    const fs::path video = folder / "clip.mp4", audio = folder / "song.mp3";
    // One second of a 64 by 48 test pattern: a real video, so that the dialog has something to
    // estimate from, yet quick to make. The audio below is one second of a tone.
    ASSERT_EQ(KestTest::runShell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -pix_fmt yuv420p " +
                                 KestTest::quoted(video))
                  .status,
              0);
    ASSERT_EQ(
        KestTest::runShell("ffmpeg -v error -f lavfi -i sine=frequency=440 -t 1 " + KestTest::quoted(audio)).status, 0);
    // The kernel's dialogs carry the toggle that keeps the answer in the preset; the window then
    // grows to hold it, as far as the screen allows.
    KestCore::ToolEnvironment kernel;
    // The callback does nothing; its presence is what brings the preset toggle into the dialog.
    kernel.savePreset = [](ToolWindowKind, const KestCore::PresetOptions&) {};
    for (const bool asked : {false, true})
        for (const char* code : languages) {
            SCOPED_TRACE(code);
            SCOPED_TRACE(asked ? "with the preset toggle" : "alone");
            Language language(code);
            // The environment is copied for each window, because Opened moves its own on to the
            // launcher and kernel is needed again in the next pass.
            const Opened o(ToolWindowKind::askCompression, {video, audio},
                           asked ? std::optional(kernel) : std::nullopt);
            ASSERT_NE(o.window, nullptr);
            // The available area leaves out panels and docks, so a window may fit the whole screen
            // and still fail here.
            const QRect screen = o.window->screen()->availableGeometry();
            EXPECT_EQ(o.window->width(), 580);
            EXPECT_LE(o.window->height(), screen.height());
            EXPECT_TRUE(screen.contains(o.window->geometry())) << "placed off its screen";
            for (const char* kind : {"video", "audio"}) {
                auto* card = o.window->findChild<QWidget*>(QStringLiteral("card.") + kind);
                ASSERT_NE(card, nullptr) << kind;
                auto* symbol = card->findChild<QLabel*>(QStringLiteral("symbol"));
                ASSERT_NE(symbol, nullptr) << kind << ": the title has no symbol";
                const QImage drawn = symbol->pixmap().toImage();
                ASSERT_FALSE(drawn.isNull()) << kind;
                // Counts pixels that are more than half opaque. A pixmap can exist and still be
                // fully transparent, which the null check would not notice.
                int inked = 0;
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x) inked += qAlpha(drawn.pixel(x, y)) > 128;
                EXPECT_GT(inked, 10) << kind << ": an empty symbol";
            }
            // The estimates arrive; the cards keep their size.
            KestTest::pumpUntil([&] {
                // The busy mark hides when the estimates are in. The outcome of the wait is not
                // checked: after a timeout the measurements below still run.
                auto* busy = o.window->findChild<QWidget*>(QStringLiteral("card.video"))->findChild<QWidget*>("busy");
                return busy && !busy->isVisible();
            });
            settle();
            auto* scroll = o.window->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            // The maximum is how many pixels the content exceeds the viewport by, so 0 means that
            // nothing has to be scrolled.
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0)
                << "the two cards need " << scroll->verticalScrollBar()->maximum() << " more pixels in a window "
                << o.window->height() << " high on a screen of " << screen.height();
            o.shot(std::string("compression-media-") + (asked ? "preset-" : "") + code + ".png");
        }
}

TEST(DialogLook, MergeListSizesAndDatesReadInTheInterfaceLanguage) {
    TempFolder folder;
    const fs::path first = folder / "a.png", second = folder / "b.png";
    writePng(first);
    writePng(second);
    // A fixed time makes the date text predictable. Its parts are told apart by value: 23 occurs
    // only as the seconds.
    stamp(first);
    stamp(second);
    // Read from the file, so the expected texts follow the image's real length. It is small enough
    // to be shown in plain bytes.
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(first));
    struct Case {
        const char* code;
        std::string size;
    };
    const Case cases[] = {{"ko", std::to_string(size) + "바이트"},
                          {"en", std::to_string(size) + " bytes"},
                          {"ja", std::to_string(size) + " バイト"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Language language(c.code);
        const Opened o(ToolWindowKind::mergeOrder, {first, second});
        ASSERT_NE(o.window, nullptr);
        auto* list = o.window->findChild<QListView*>();
        ASSERT_NE(list, nullptr);
        // The row's second line: its model's detail role.
        const std::string detail = list->model()->index(0, 0).data(Qt::UserRole + 2).toString().toStdString();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // line begins with the size and a middle dot. The date follows it.
        EXPECT_EQ(detail.rfind(c.size + " \u00B7 ", 0), 0u) << detail;
        EXPECT_EQ(detail.find(":23"), std::string::npos) << "seconds shown: " << detail;
        // Checked for English too: the month must not appear by its English short name in any of
        // the three languages.
        EXPECT_EQ(detail.find("Dec"), std::string::npos) << "an English date: " << detail;
        // Accepts the 12-hour and the 24-hour form, since the languages may differ in that.
        EXPECT_TRUE(detail.find("9:04") != std::string::npos || detail.find("21:04") != std::string::npos) << detail;
        if (std::string(c.code) != "en") EXPECT_EQ(detail.find("bytes"), std::string::npos) << detail;
    }
}

TEST(DialogLook, MusicNameShortensInItsMiddle) {
    TempFolder folder;
    const fs::path first = folder / "a.mp4", second = folder / "b.mp4";
    // One byte is enough: nothing below depends on these being playable videos. The music files
    // are not created at all, as only their names are looked at.
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
    Language korean("ko");
    const Opened o(ToolWindowKind::mergeOrder, {first, second});
    ASSERT_NE(o.window, nullptr);
    auto* view = o.window->findChild<MergeOrderToolView*>();
    ASSERT_NE(view, nullptr);
    for (const std::string name : {"노래 song.mp3", "노래 아주 긴 이름의 배경음악 파일 - 여름 바다 버전 (final).mp3"}) {
        SCOPED_TRACE(name);
        view->editor()->music = folder / name;
        // Applying the sort that is already set keeps the order as it is. It comes after the
        // direct write to music so that the row can take up the new name.
        view->editor()->apply(view->editor()->sort);
        settle();
        auto* shown = o.window->findChild<ToolMiddleText*>(QStringLiteral("musicName"));
        ASSERT_NE(shown, nullptr) << "the music row's name is not shortened in its middle";
        const QString full = QString::fromStdString(name), text = shown->shown();
        // Whether shortened or not, the text has to fit the width the label was given.
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(text), shown->width());
        // A name that fits is shown whole and needs no ellipsis. A shortened one must keep its
        // first letter and its ending, so the file type stays readable.
        if (text != full) {
            EXPECT_TRUE(text.contains(u'…')) << text.toStdString();
            EXPECT_TRUE(text.startsWith(full.left(1))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral(".mp3")) || text.endsWith(QStringLiteral("mp3")))
                << text.toStdString();
        }
        // The size is in UTF-8 bytes, where a Korean syllable takes three: the short name has 15
        // and the long one well over 30, so only the long one must be shortened.
        if (name.size() > 30) EXPECT_NE(text, full) << "a long name fits a 270-pixel inspector";
    }
    o.shot("merge-order-music.png");
}

TEST(DialogLook, AnUnreadableFirstPdfShowsOnlyItsOwnMessage) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path twelve = KestTest::Pdf::repeated(folder, "twelve.pdf", KestTest::Pdf::page(folder, "page.pdf"), 12);
    const std::string bytes = KestTest::readText(twelve);
    struct Case {
        std::vector<fs::path> files;
        bool statusShown;
        const char* shot;
    };
    // The entries are built in order, so the locked.pdf that the third case names has already been
    // written by the first.
    const Case cases[] = {
        {{KestTest::Pdf::locked(folder, "locked.pdf", twelve)}, false, "page-range-locked"},
        {{folder.write("cut.pdf", bytes.substr(0, bytes.size() / 3))}, false, "page-range-cut"},
        // A locked companion leaves the first file's pages to choose from: the status stays.
        {{twelve, folder / "locked.pdf"}, true, "page-range-locked-companion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        for (const char* code : languages) {
            SCOPED_TRACE(code);
            Language language(code);
            const Opened o(ToolWindowKind::askPages, c.files);
            ASSERT_NE(o.window, nullptr);
            auto* view = o.window->findChild<AskPagesToolView*>();
            ASSERT_NE(view, nullptr);
            // All three cases end in a load error, also the one whose first file is readable. This
            // wait therefore covers the locked companion too.
            ASSERT_TRUE(KestTest::pumpUntil([&] { return view->asker()->loadError().has_value(); }));
            auto* field = o.window->findChild<QLineEdit*>(QStringLiteral("pages"));
            field->setText(QStringLiteral("1"));
            // setText does not emit textEdited, so the signal is sent by hand to make the dialog
            // treat the text as typed.
            Q_EMIT field->textEdited(field->text());
            settle();
            auto* loadError = o.window->findChild<QLabel*>(QStringLiteral("loadError"));
            auto* status = o.window->findChild<QLabel*>(QStringLiteral("status"));
            // isVisibleTo asks whether the label would show along with its window, so the result
            // does not depend on the window itself being on screen.
            EXPECT_TRUE(loadError->isVisibleTo(o.window));
            // When the first file fails, the status must stay hidden even after a page was typed,
            // so that only the load error speaks. With a readable first file both are shown.
            EXPECT_EQ(status->isVisibleTo(o.window), c.statusShown) << status->text().toStdString();
            if (c.statusShown) EXPECT_FALSE(status->text().isEmpty());
            o.shot(std::string(c.shot) + "-" + code + ".png");
        }
    }
}
