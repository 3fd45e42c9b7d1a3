// test-label: askcompression-x11
// The compression question in a real window: cards, estimates, badge and the
// answer it gives. Screenshots go to build/test-artefacts/askcompression/.
#include "Kestrand/Tools/Dialogs/AskCompressionToolView.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "QtSupport/EventPump.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using KestCore::ToolResult;
namespace Results = KestCore::ToolResults;
using namespace std::chrono_literals;

// Several rounds, because handling one event may post another. It doesn't wait for timers or for
// work on other threads; tests that need those use pumpUntil.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Draws the window itself rather than copying the screen, so other windows can't cover it. Pending
// events are handled first so that the picture shows the latest state.
void snapshot(QWidget* window, const std::string& name) {
    settle();
    window->grab().save(QString::fromStdString(KestTest::artefact("askcompression", name + ".png").string()));
}

// A PDF header and trailer around padding, exactly `bytes` long: the dialog reads only the size.
void writePdf(const fs::path& file, std::size_t bytes) {
    // The header takes 10 bytes and the trailer 7, so a file of 10'000'000 gets 9'999'983 bytes of
    // padding. The size must be at least 17, since the subtraction is unsigned and would wrap. The
    // second "%" turns the padding into a PDF comment.
    const std::string head = "%PDF-1.4\n%", tail = "\n%%EOF\n";
    std::ofstream(file, std::ios::binary) << head << std::string(bytes - head.size() - tail.size(), 'x') << tail;
}

// Opens the dialog through the launcher, collects its answers and finds its parts by object name.
// The callback holds this object's address, so it must stay where it was built for as long as the
// window can answer.
struct Opened {
    ToolWindowController* window = nullptr;
    QWidget* view = nullptr;
    std::vector<ToolResult> results;

    // The language is set before the view is built, because the tests compare Korean texts. If no
    // window opens, the view stays null, so each test asserts it before using the helpers below.
    Opened(std::vector<fs::path> files, std::optional<KestCore::PresetOptions> initial = std::nullopt,
           std::optional<KestCore::ToolEnvironment> environment = std::nullopt) {
        KestCore::L10n::setLanguage("ko");
        registerAskCompressionToolView();
        window = ToolLauncher::open(KestCore::ToolWindowKind::askCompression, std::move(files), std::move(initial),
                                    std::move(environment), [this](const ToolResult& r) { results.push_back(r); });
        if (window) view = window->findChild<QWidget*>(QStringLiteral("askCompression"));
        settle();
    }
    ~Opened() {
        // An answered dialog is left alone. An unanswered one is closed here, and events are run
        // while the results still exist, since closing may call back into them.
        if (!results.empty() || !window) return;
        window->close();
        settle();
    }
    // Null when the dialog made no card of that kind; the helpers that look inside a card need one
    // that exists.
    QWidget* card(const char* kind) const { return view->findChild<QWidget*>(QStringLiteral("card.") + kind); }
    ToolSlider* slider(const char* card) const {
        // The cast relies on the object name alone, so whatever is called "slider" must be a
        // ToolSlider.
        return static_cast<ToolSlider*>(this->card(card)->findChild<QWidget*>("slider"));
    }
    QString value(const char* card) const { return slider(card)->shownValue(); }
    ToolFileLabel* header() const { return static_cast<ToolFileLabel*>(view->findChild<QWidget*>("header")); }
    QString text(const char* card, const char* name) const {
        auto* found = this->card(card)->findChild<QLabel*>(QString::fromUtf8(name));
        // A missing label gives a text no label should have, so a comparison fails with a readable
        // message instead of a crash.
        return found ? found->text() : QStringLiteral("<none>");
    }
    // Being there isn't enough: the widget and all its parents must be visible, which tells a
    // hidden estimate from one on show.
    bool shows(const char* card, const char* name) const {
        auto* found = this->card(card)->findChild<QWidget*>(QString::fromUtf8(name));
        return found && found->isVisible();
    }
    QPushButton* button(const char* name) const { return view->findChild<QPushButton*>(QString::fromUtf8(name)); }
    // Waits up to five seconds for the window to route keys, then sends the press to the focused
    // widget, or to the view if there is none. The event is delivered directly, and settle() lets
    // what it triggered finish before the test looks at the results.
    void press(int key) {
        window->activateWindow();
        KestTest::pumpUntil([&] { return window->routing(); }, 5s);
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : view, &event);
        settle();
    }
};

} // namespace

TEST(AskCompressionView, BadgeReadsTheExactChange) {
    KestCore::L10n::setLanguage("ko");
    using Tone = CompressionBadge::Tone;
    struct Case {
        std::int64_t input, estimate;
        std::string text;
        Tone tone;
    };
    // The change is rounded to whole percents, and less than 2 reads as unchanged: 986'000 of a
    // million is 1.4% smaller, which rounds to 1, while 985'000 is 1.5% smaller and rounds to 2.
    // In the fifth case 54.49% becomes 54. An empty input has no percentage and counts as
    // unchanged. The sign is a true minus, U+2212, not a hyphen.
    const Case cases[] = {
        {1'000'000, 986'000, "거의 그대로", Tone::same},     {1'000'000, 985'000, "\u22122%", Tone::smaller},
        {1'000'000, 1'014'000, "거의 그대로", Tone::same},   {1'000'000, 1'015'000, "+2% 커져요", Tone::larger},
        {10'000'000, 4'550'773, "\u221254%", Tone::smaller}, {0, 100, "거의 그대로", Tone::same},
    };
    for (const Case& c : cases) {
        const CompressionBadge badge = compressionBadge(c.input, c.estimate);
        EXPECT_EQ(badge.text, c.text) << c.input << " -> " << c.estimate;
        EXPECT_EQ(badge.tone, c.tone) << c.input << " -> " << c.estimate;
    }
}

TEST(AskCompressionView, OnePdfAnswersWithItsStrengthAndStoresNoPassword) {
    if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;
    KestTest::TempFolder folder;
    const fs::path report = folder / "report.pdf";
    writePdf(report, 10'000'000);
    struct Case {
        const char* name;
        bool toggle;
        bool saveFails;
    };
    const Case cases[] = {{"toggle off", false, false}, {"toggle on", true, false}, {"saving fails", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KestCore::PresetOptions> stored;
        KestCore::ToolEnvironment environment;
        // Stands in for the preset store. It refers to this round's case and list, both declared
        // before the dialog and so destroyed after it.
        environment.savePreset = [&](KestCore::ToolWindowKind kind, const KestCore::PresetOptions& options) {
            EXPECT_EQ(kind, KestCore::ToolWindowKind::askCompression);
            if (c.saveFails) throw std::runtime_error("disk full");
            stored.push_back(options);
        };
        KestCore::PresetOptions initial;
        initial.pdf.emplace().password = "typed-for-this-run";
        Opened o({report}, initial, environment);
        ASSERT_TRUE(o.view);
        EXPECT_EQ(o.header()->name(), QStringLiteral("report.pdf"));
        EXPECT_EQ(o.header()->detail(), QStringLiteral("얼마나 줄일까요?"));
        ASSERT_TRUE(o.card("pdf"));
        EXPECT_FALSE(o.card("image"));
        EXPECT_EQ(o.text("pdf", "title"), QStringLiteral("PDF 압축 강도"));
        EXPECT_EQ(o.value("pdf"), QStringLiteral("60"));
        EXPECT_EQ(o.text("pdf", "original"), QStringLiteral("10 MB"));
        // Sizes are in decimal megabytes. An estimate of 4'550'773 bytes, as in the badge test,
        // would read as 4.6 MB and 54% smaller.
        EXPECT_EQ(o.text("pdf", "estimate"), QStringLiteral("약 4.6 MB"));
        EXPECT_EQ(o.text("pdf", "badge"), QStringLiteral("\u221254%"));
        EXPECT_TRUE(o.card("pdf")->findChild<QLabel*>("badge")->styleSheet().contains("#ff34c759"))
            << "the badge is green";
        if (c.toggle) static_cast<ToolToggle*>(o.view->findChild<QWidget*>("savePreset"))->toggle()->click();
        // The first case alone is pictured, as the dialog looks the same in the others apart from
        // the toggle.
        if (!c.toggle && !c.saveFails) snapshot(o.window, "pdf");
        o.press(Qt::Key_Return);
        ASSERT_EQ(o.results.size(), 1u);
        const auto* answer = std::get_if<Results::Options>(&o.results[0]);
        // Storing the preset is a side matter: even when it throws, the dialog must still give its
        // answer.
        ASSERT_TRUE(answer) << "the run goes on whatever the save did";
        EXPECT_EQ(answer->options.pdf->compress, 60);
        EXPECT_EQ(answer->options.pdf->password, "typed-for-this-run") << "this run still needs it";
        // One preset is expected only when the toggle is on and the store works; with the toggle
        // off nothing may be stored.
        EXPECT_EQ(stored.size(), c.toggle && !c.saveFails ? 1u : 0u);
    }
}

TEST(AskCompressionView, PhotosGetTheirEstimateOnceTheSliderRests) {
    if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;
    KEST_REQUIRE_PROGRAM("vips");
    KestTest::TempFolder folder;
    // Noise compresses badly, so a lower quality makes a clear difference in size. The names
    // include a space and a leading hyphen, which a command line could take for a separator or an
    // option; cp needs its "--" for the same reason.
    const auto made = KestTest::runShell("cd " + KestTest::quoted(folder.path()) +
                                         " && vips gaussnoise n.v 600 400 --sigma 40 && vips bandjoin 'n.v n.v n.v' "
                                         "c.v && vips cast c.v u.v uchar && vips copy u.v '사진 1.jpg[Q=95]' && "
                                         "cp -- '사진 1.jpg' -b.jpg && cp -- '사진 1.jpg' c.jpg 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    Opened o({folder / "사진 1.jpg", folder / "-b.jpg", folder / "c.jpg"});
    ASSERT_TRUE(o.view);
    EXPECT_EQ(o.header()->name(), QStringLiteral("파일 3개"));
    EXPECT_EQ(o.value("image"), QStringLiteral("80%"));
    EXPECT_EQ(o.text("image", "count"), QStringLiteral("3개"));
    snapshot(o.window, "photos-measuring");
    // The estimate appears once the photos have been measured, so it has to be awaited; the busy
    // sign must be gone by then.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return o.shows("image", "estimate"); }, 10s));
    EXPECT_FALSE(o.shows("image", "busy"));
    // Kept so that the wait below can tell the new estimate from this one.
    const QString at80 = o.text("image", "estimate");
    // Values outside the range are clamped: 3 becomes 10 and 140 becomes 100.
    o.slider("image")->drag(3);
    EXPECT_EQ(o.value("image"), QStringLiteral("10%")) << "photos go no lower than 10";
    o.slider("image")->drag(140);
    EXPECT_EQ(o.value("image"), QStringLiteral("100%"));
    o.slider("image")->drag(20);
    EXPECT_EQ(o.value("image"), QStringLiteral("20%"));
    // The slider's value changes at once but the estimate follows later, so the test waits for the
    // text to differ before it reads the badge.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return o.text("image", "estimate") != at80; }, 10s));
    EXPECT_EQ(o.text("image", "badge").left(1), QStringLiteral("\u2212")) << "quality 20 of a quality-95 photo";
    snapshot(o.window, "photos");
    o.press(Qt::Key_Return);
    ASSERT_EQ(o.results.size(), 1u);
    EXPECT_EQ(std::get<Results::Options>(o.results[0]).options.image->quality, 20);
}

TEST(AskCompressionView, VideoAndAudioShareOneValue) {
    if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KestTest::TempFolder folder;
    // Two short generated files, a three-second clip and a five-second tone, bring up both cards
    // in one dialog.
    const auto made = KestTest::runShell(
        "cd " + KestTest::quoted(folder.path()) +
        " && ffmpeg -v error -f lavfi -i testsrc=duration=3:size=320x240:rate=25 -c:v libx264 -b:v 1M clip.mp4"
        " && ffmpeg -v error -f lavfi -i sine=duration=5 -c:a libmp3lame -b:a 192k tone.mp3 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    Opened o({folder / "clip.mp4", folder / "tone.mp3"});
    ASSERT_TRUE(o.view);
    EXPECT_EQ(o.text("video", "title"), QStringLiteral("영상 품질"));
    EXPECT_EQ(o.text("audio", "title"), QStringLiteral("소리 품질"));
    // Only the audio card carries the note about the shared value.
    EXPECT_TRUE(o.card("audio")->findChild<QLabel*>("sharedNote"));
    EXPECT_FALSE(o.card("video")->findChild<QLabel*>("sharedNote"));
    // Moving one slider must move the other, as both stand for the same setting.
    o.slider("video")->drag(35);
    EXPECT_EQ(o.value("video"), QStringLiteral("35%"));
    EXPECT_EQ(o.value("audio"), QStringLiteral("35%"));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return o.shows("video", "estimate") && o.shows("audio", "estimate"); }, 20s));
    snapshot(o.window, "media");
    o.press(Qt::Key_Return);
    ASSERT_EQ(o.results.size(), 1u);
    // The answer has a single media quality, which serves the clip and the tone alike.
    EXPECT_EQ(std::get<Results::Options>(o.results[0]).options.media->quality, 35);
}

TEST(AskCompressionView, UnknownFilesOnlyCancel) {
    if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;
    KestTest::TempFolder folder;
    // Neither file is of a kind the dialog can compress, so it offers no strength to choose, only
    // a warning.
    const fs::path notes = folder.write("notes.txt", "plain"), data = folder.write("data.bin", "\x01\x02");
    Opened o({notes, data});
    ASSERT_TRUE(o.view);
    auto* notice = static_cast<ToolNotice*>(o.view->findChild<QWidget*>("notice"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind(), ToolNotice::Kind::warning);
    EXPECT_EQ(notice->textLabel()->text(), QStringLiteral("압축할 수 있는 사진·PDF·영상·오디오가 없어요."));
    EXPECT_FALSE(o.button("confirm")->isEnabled());
    EXPECT_EQ(o.button("confirm")->text(), QStringLiteral("압축"));
    EXPECT_EQ(o.button("confirm")->toolTip(), QStringLiteral("압축 (⏎)"));
    snapshot(o.window, "unknown");
    // Return must respect the disabled button; Escape afterwards still has to end the dialog with
    // exactly one result, the cancelled one.
    o.press(Qt::Key_Return);
    EXPECT_TRUE(o.results.empty()) << "Return does nothing";
    o.press(Qt::Key_Escape);
    ASSERT_EQ(o.results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Results::Cancelled>(o.results[0]));
}
