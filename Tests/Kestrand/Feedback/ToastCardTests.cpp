// test-label: toast
// Notification cards drawn offscreen, one per outcome, saved under build/test-artefacts/toast/.
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "QtSupport/ToastCardImages.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace Kestrand;
using namespace KestCore;
using Outcome = ToastOutcome;

namespace {

std::filesystem::path artefacts() {
    return KestTest::artefact("toast", "");
}

// Builds a card's item without a model. The id "CARD" is what the cancel callback is expected to
// receive further down. With `retryable` set for each outcome, whether Retry appears depends only
// on the outcome and the model's callbacks.
ToastItem makeItem(Outcome outcome, int outputs = 0, std::optional<std::string> stalled = std::nullopt) {
    ToastItem item;
    item.id = "CARD";
    item.source = "PNG 3";
    item.target = "To JPEG";
    item.outcome = std::move(outcome);
    for (int i = 0; i < outputs; ++i) item.outputs.push_back("/tmp/out" + std::to_string(i) + ".jpg");
    // Unset means the job is not stalled, while an empty string means stalled on no known file:
    // the "stalled-nofile" case gets the warning text without a name in it.
    item.stalledOn = std::move(stalled);
    item.retryable = true;
    return item;
}

// Polishes the card first, since it is never shown, then paints it into an image. The tests use
// card coordinates directly as pixel positions, which agree only at a device pixel ratio of 1.
QImage render(ToastCard& card, const std::string& name = {}) {
    card.ensurePolished();
    // ARGB32 keeps the alpha channel, which the corner test reads.
    QImage image = card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (!name.empty()) image.save(QString::fromStdString((artefacts() / (name + ".png")).string()));
    return image;
}

// How far apart two colours are, channel by channel.
int distance(QColor a, QColor b) {
    // The largest difference of the three channels; alpha is ignored. The default accent (119,
    // 100, 232) and the warning colour (199, 128, 31) differ by 80, 28 and 201, so their distance
    // is 201.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Truncates to the pixel that holds the point; the point must lie inside the image.
QColor at(const QImage& image, QPointF point) { return image.pixelColor(int(point.x()), int(point.y())); }

// The point of the ring's stroke at a clock angle (0 at the top, clockwise), in degrees.
QPointF onRing(const ToastCard& card, double degrees) {
    // The inset of 2 on each side brings the radius onto the stroke. Half the width serves for
    // both axes, so the icon is taken to be square.
    const QRectF ring = card.iconRect().adjusted(2, 2, -2, -2);
    const double radians = degrees * M_PI / 180;
    // Widget y grows downwards, hence the minus: 0 degrees gives (0, -1), the top, and 90 degrees
    // gives (1, 0), three o'clock.
    return ring.center() + QPointF(std::sin(radians), -std::cos(radians)) * (ring.width() / 2);
}

// The accent expected from untouched theme settings, and also where a custom accent that cannot be
// read ends up.
const QColor defaultAccent(0x77, 0x64, 0xE8);

// Sets English first, because the expected texts are English. The callbacks do nothing, but they
// must be set: the card leaves out Retry and Get Fonts when theirs are missing.
struct Models {
    ToastModel model;
    Models() {
        L10n::setLanguage("en");
        model.onRetry = [](const std::string&) {};
        model.onGetFonts = [](const std::vector<std::string>&) {};
        model.onCancel = [](const std::string&) {};
    }
};

// Keeps the card's button order and marks prominent ones with a star, so a comparison catches a
// wrong order or emphasis as well as a wrong title.
std::vector<QString> titles(const ToastCard& card) {
    std::vector<QString> out;
    for (const auto& action : card.actions()) out.push_back(action.title + (action.prominent ? "*" : ""));
    return out;
}

} // namespace

TEST(ToastCard, EveryOutcome) {
    Models m;
    struct Case {
        const char* name;
        ToastItem item;
        QString status;
        std::vector<QString> buttons; // "*": prominent
    };
    // The file count shows from two outputs on: one output reads "Done", three read "Done · 3
    // files". Emphasis goes to Show when there are outputs, so Retry is plain on the partial card
    // and prominent on the failed one.
    const std::vector<Case> cases{
        {"queued", makeItem(Outcome::Queued{}), "Queued", {"Cancel"}},
        {"running", makeItem(Outcome::Running{0.42}), "42%", {"Cancel"}},
        {"stalled",
         makeItem(Outcome::Running{0.42}, 0, "big photo.png"),
         "Not responding \u00B7 big photo.png \u00B7 cancel if it is stuck",
         {"Cancel*"}},
        {"stalled-nofile",
         makeItem(Outcome::Running{0.1}, 0, ""),
         "Not responding \u00B7 cancel if it is stuck",
         {"Cancel*"}},
        {"done-none", makeItem(Outcome::Done{}), "Done", {}},
        {"done-one", makeItem(Outcome::Done{}, 1), "Done", {"Show*"}},
        {"done-three", makeItem(Outcome::Done{}, 3), "Done \u00B7 3 files", {"Show*"}},
        {"partial", makeItem(Outcome::Partial{2, 5}, 3), "2 of 5 failed", {"Copy Details", "Retry", "Show*"}},
        {"failed", makeItem(Outcome::Failed{"disk full"}), "Failed \u00B7 disk full", {"Copy Details", "Retry*"}},
        {"failed-nil", makeItem(Outcome::Failed{}), "Failed", {"Copy Details", "Retry*"}},
        {"missing-fonts",
         makeItem(Outcome::MissingFonts{{"Arial", "나눔고딕"}}),
         "Missing fonts: Arial, 나눔고딕",
         {"Copy Details", "Get Fonts*"}},
        {"cancelled", makeItem(Outcome::Cancelled{}), "Cancelled", {"Retry"}},
        {"skipped", makeItem(Outcome::Skipped{}, 1), "Skipped", {"Show*"}},
    };
    for (const auto& c : cases) {
        ToastCard card(m.model, c.item, ThemeSettings{});
        render(card, std::string("card-") + c.name);
        EXPECT_EQ(card.statusText(), c.status) << c.name;
        EXPECT_EQ(titles(card), c.buttons) << c.name;
        // The actions describe the buttons and the widgets are a second list; both must have the
        // same length.
        EXPECT_EQ(card.buttons().size(), c.buttons.size()) << c.name;
        EXPECT_EQ(card.cardRect().width(), 320) << c.name;
        // Only waiting and running cards have a bar; a stalled one is still running and keeps its
        // bar.
        EXPECT_EQ(card.hasBar(), c.item.outcome.is<Outcome::Running>() || c.item.outcome.is<Outcome::Queued>());
    }

    // Without the optional callbacks: no Retry, no Get Fonts.
    ToastModel bare;
    // The item is retryable here too, so the missing Retry comes from the unset callback alone.
    ToastCard failed(bare, makeItem(Outcome::Failed{}), ThemeSettings{});
    EXPECT_EQ(titles(failed), std::vector<QString>{"Copy Details"});
    ToastCard cancelled(bare, makeItem(Outcome::Cancelled{}), ThemeSettings{});
    EXPECT_TRUE(titles(cancelled).empty());
    ToastCard fonts(bare, makeItem(Outcome::MissingFonts{{"Arial"}}), ThemeSettings{});
    EXPECT_EQ(titles(fonts), std::vector<QString>{"Copy Details"});
}

TEST(ToastCard, RingAndBar) {
    Models m;
    // A fraction of 0.42 fills 0.42 × 360 = 151.2 degrees, so the probe at 140 is still on the arc
    // and the one at 200 is past its end. The gap between the limits 40 and 60 leaves room for
    // soft edges.
    ToastCard card(m.model, makeItem(Outcome::Running{0.42}), ThemeSettings{});
    QImage image = render(card, "ring-042");
    EXPECT_EQ(card.barValueText(), "42%");
    // Lit from the top through three o'clock, the track beyond.
    for (double degrees : {10.0, 90.0, 140.0})
        EXPECT_LT(distance(at(image, onRing(card, degrees)), defaultAccent), 40) << degrees;
    for (double degrees : {200.0, 270.0})
        EXPECT_GT(distance(at(image, onRing(card, degrees)), defaultAccent), 60) << degrees;

    // The same card takes the new item, so this also covers updating in place rather than building
    // a card anew.
    card.setItem(makeItem(Outcome::Running{0}));
    image = render(card, "ring-000");
    EXPECT_EQ(card.statusText(), "0%");
    // Two percent of the circle is 7.2 degrees, so a probe at 3 degrees hits the sliver although
    // the fraction is 0.
    EXPECT_LT(distance(at(image, onRing(card, 3)), defaultAccent), 40); // the 2 % sliver
    EXPECT_GT(distance(at(image, onRing(card, 90)), defaultAccent), 60);
    // The bar is 5 high, so y = 2.5 is its middle. With a 6 wide minimum fill, x = 3 is filled and
    // x = 12 is bare track.
    const QRectF bar = card.barRect();
    EXPECT_EQ(bar.height(), 5);
    EXPECT_LT(distance(at(image, bar.topLeft() + QPointF(3, 2.5)), defaultAccent), 40); // 6 pt minimum
    EXPECT_GT(distance(at(image, bar.topLeft() + QPointF(12, 2.5)), defaultAccent), 60);

    // 99.6 percent is shown as "100%" in the status but as "99%" beside the bar, so the two texts
    // do not share one rounding.
    card.setItem(makeItem(Outcome::Running{0.996}));
    EXPECT_EQ(card.statusText(), "100%");
    EXPECT_EQ(card.barValueText(), "99%");

    card.setItem(makeItem(Outcome::Queued{}));
    image = render(card, "bar-queued");
    EXPECT_TRUE(card.barValueText().isEmpty());
    // A queued card has no figure, yet its bar shows a stub of 8 percent of the width. The probes
    // sit 3 inside and 4 outside the stub's end, clear of the rounded edge.
    const double stub = card.barRect().width() * 0.08;
    EXPECT_LT(distance(at(image, card.barRect().topLeft() + QPointF(stub - 3, 2.5)), defaultAccent), 40);
    EXPECT_GT(distance(at(image, card.barRect().topLeft() + QPointF(stub + 4, 2.5)), defaultAccent), 60);
}

TEST(ToastCard, TicksLightByFraction) {
    Models m;
    ThemeSettings theme;
    theme.progressStyle = ProgressStyle::ticks;
    struct Case {
        double p;
        int lit;
    };
    // Each fraction times twelve ticks: 0.5 × 12 = 6 lit ticks, which are the numbers 0 to 5.
    for (const Case c : std::vector<Case>{{0, 0}, {0.5, 6}, {1, 12}}) {
        ToastCard card(m.model, makeItem(Outcome::Running{c.p}), theme);
        const QImage image = render(card, "ticks-" + std::to_string(int(c.p * 100)));
        const QPointF centre = card.iconRect().center();
        int lit = 0;
        for (int i = 0; i < 12; ++i) {
            // Twelve ticks stand 30 degrees apart, clockwise from the top, so tick 3 is at 90
            // degrees. A radius of 10 from the icon's centre meets the ticks.
            const double radians = i * 30 * M_PI / 180;
            const QPointF tick = centre + QPointF(std::sin(radians), -std::cos(radians)) * 10;
            if (distance(at(image, tick), defaultAccent) < 40) ++lit;
            else EXPECT_GE(i, c.lit) << "tick " << i << " at " << c.p;
        }
        // The count alone would accept the right number of ticks in the wrong places. Together
        // with the check in the loop, that no tick below `c.lit` is dark, it pins the lit ones to
        // the first `c.lit`.
        EXPECT_EQ(lit, c.lit) << c.p;
    }
}

TEST(ToastCard, StalledCardWarnsAndOffersCancel) {
    Models m;
    std::vector<std::string> cancelled;
    m.model.onCancel = [&](const std::string& id) { cancelled.push_back(id); };
    ToastCard card(m.model, makeItem(Outcome::Running{0.3}, 0, "a.png"), ThemeSettings{});
    const QImage image = render(card, "stalled-probe");
    const QColor warning(0xC7, 0x80, 0x1F);
    EXPECT_EQ(card.statusColor(), warning);
    // Some pixel of the status text is the warning colour.
    int closest = 255;
    // Rounds outwards to whole pixels so no edge of the text is lost. QRect's bottom and right are
    // inclusive, hence the <= in the loops.
    const QRect status = card.statusRect().toAlignedRect();
    for (int y = status.top(); y <= status.bottom(); ++y)
        for (int x = status.left(); x <= status.right(); ++x)
            closest = std::min(closest, distance(image.pixelColor(x, y), warning));
    // Text edges blend with the background, so the closest pixel is what counts, not an exact
    // match.
    EXPECT_LT(closest, 25);
    ASSERT_EQ(card.buttons().size(), 1u);
    const QRect button = card.buttons()[0]->geometry();
    // Four pixels in from the left edge is button fill rather than title text, so this shows that
    // Cancel is drawn as prominent.
    EXPECT_LT(distance(image.pixelColor(button.left() + 4, button.center().y()), defaultAccent), 40);
    card.buttons()[0]->click();
    EXPECT_EQ(cancelled, std::vector<std::string>{"CARD"});
}

TEST(ToastCard, ThemeCornersAndAccent) {
    Models m;
    ThemeSettings theme;
    theme.cornerRadius = 0;
    theme.palette = AccentPalette::custom;
    // This text is no colour, so the card has to fall back to the default accent.
    theme.customAccent = "not a colour";
    ToastCard card(m.model, makeItem(Outcome::Running{0.5}), theme);
    const QImage image = render(card, "theme-square");
    EXPECT_EQ(card.accent(), defaultAccent);
    // 2 pt corners: the card's corner pixel one in from the edge is already filled.
    const QRectF rect = card.cardRect();
    EXPECT_GT(image.pixelColor(int(rect.left()) + 1, int(rect.top()) + 1).alpha(), 100);
    // G is no hex digit. The parser's own fallback is a different colour from the accent that the
    // card falls back to above.
    EXPECT_EQ(ToastCard::hexColor("#GGGGGG"), QColor(175, 82, 222));
}

TEST(ToastCard, CopyDetailsSaysCopiedAndFillsTheClipboard) {
    Models m;
    // Connects the model to the real clipboard, which the test reads back below.
    m.model.copy = ToastPanelController::clipboardCopy();
    JobSnapshot job;
    job.id = "JOB";
    job.title = "Photos";
    job.presetName = "To JPEG";
    job.state = JobState::completedWithErrors;
    FileSnapshot bad;
    bad.input = "/x/a.png";
    bad.state = FileState::failed;
    bad.message = "too big";
    FileSnapshot good;
    good.input = "/x/b.png";
    good.state = FileState::done;
    // Only the failed file appears in the details, by its name without the folder: "/x/a.png"
    // becomes "a.png: too big", below the job's title.
    job.files = {bad, good};
    m.model.show(job);
    ToastCard card(m.model, m.model.items().front(), ThemeSettings{});
    ASSERT_EQ(titles(card).front(), "Copy Details");
    card.buttons().front()->click();
    EXPECT_EQ(titles(card).front(), "Copied");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Photos\na.png: too big");
    card.setItem(m.model.items().front()); // a later update keeps it
    EXPECT_EQ(titles(card).front(), "Copied");
    render(card, "copied");

    // Close removes the card's item and calls nothing.
    int calls = 0;
    // The counters replace the empty callbacks just before the close, so a cancel or retry set off
    // by closing would be counted.
    m.model.onCancel = [&](const std::string&) { ++calls; };
    m.model.onRetry = [&](const std::string&) { ++calls; };
    card.closeButton()->click();
    EXPECT_TRUE(m.model.items().empty());
    EXPECT_EQ(calls, 0);
}

TEST(ToastCard, HoverPausesTheItemsClock) {
    Models m;
    double now = 0;
    // The model's time stands still at 0, so the item cannot run out while the test looks at it.
    m.model.now = [&] { return now; };
    m.model.begin("J", "PNG", "", false);
    m.model.finish("J", Outcome::Done{}, {}, "");
    ToastCard card(m.model, m.model.items().front(), ThemeSettings{});
    // No pointer moves offscreen, so the enter event is made by hand; its three points are the
    // local, window and global positions.
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QCoreApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(m.model.items().front().clock.hovered());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&card, &leave);
    EXPECT_FALSE(m.model.items().front().clock.hovered());
}

TEST(ToastCard, ShadowOnlyWithACompositor) {
    Models m;
    ToastCard card(m.model, makeItem(Outcome::Done{}, 1), ThemeSettings{});
    // Draws the same card twice over white, with the compositor answer as the only difference.
    auto onWhite = [&](bool compositor) { return KestTest::cardOnWhite(card, compositor); };
    const QImage with = onWhite(true);
    with.save(QString::fromStdString((artefacts() / "shadow-on-white.png").string()));
    const QImage without = onWhite(false);
    const QRectF rect = card.cardRect();
    // Under the card's bottom edge, in the middle: darker with a compositor only.
    const QPoint below(int(rect.center().x()), int(rect.bottom()) + 4);
    // White is 255, so a limit of 245 accepts a faint shadow but not bare background.
    EXPECT_LT(with.pixelColor(below).red(), 245);
    EXPECT_EQ(without.pixelColor(below), QColor(Qt::white));
}

TEST(ToastCard, LongTextsKeepToTheirLines) {
    Models m;
    ToastItem item =
        makeItem(Outcome::Failed{std::string(40, 'x') + " 파일을 열 수 없습니다 " + std::string(300, 'y')});
    item.source = "아주 긴 이름의 사진 파일 " + std::string(120, 'z') + ".png";
    ToastCard card(m.model, item, ThemeSettings{});
    // The yardstick: a message of one letter takes a single status line.
    ToastCard shortCard(m.model, makeItem(Outcome::Failed{"x"}), ThemeSettings{});
    render(card, "long-texts");
    // Two status lines at most, whatever the message: the card grows by one line only.
    const double line = card.statusRect().height() / 2;
    // If the long title wrapped as well, the card would grow by more than the one status line
    // allowed here.
    EXPECT_NEAR(card.statusRect().height(), 2 * shortCard.statusRect().height(), 0.5);
    EXPECT_NEAR(card.cardRect().height() - shortCard.cardRect().height(), line, 0.5);
}
