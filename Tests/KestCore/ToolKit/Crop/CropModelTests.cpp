// test-label: cropstage
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropModel.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// Two by two pixels of four bytes make the 16 bytes, all opaque white. The image size that the
// model reports comes from the file name, not from this buffer.
ToolImage tinyImage() {
    auto buffer = std::make_shared<VisualKit::PixelBuffer>();
    buffer->width = buffer->height = 2;
    buffer->data.assign(16, 0xFF);
    return buffer;
}

// Files by name: "W×H.jpg" an image of that size, "W×H.pdf" a three-page PDF,
// "WxH-WxH.pdf" one whose pages alternate between two sizes; anything else unreadable.
CropModel::Loaded fakeLoad(const fs::path& file, bool isPDF, int page) {
    // On odd pages the part after the dash is used, so page 1 of "612x792-792x612" is 792 × 612.
    // On even pages the whole stem stays, and the scan below stops after its first two numbers.
    std::string stem = file.stem().string();
    const auto dash = stem.find('-');
    if (dash != std::string::npos && page % 2 == 1) stem = stem.substr(dash + 1);
    double w = 0, h = 0;
    // Both numbers must be read. A name like "broken" gives an empty result without an image,
    // which the model reports as an error.
    if (std::sscanf(stem.c_str(), "%lfx%lf", &w, &h) != 2) return {};
    return {tinyImage(), {w, h}, isPDF ? 3 : 1};
}

// The third argument to make runs each load on the spot, and its result then waits in the manual
// queue. Tests thus decide when it is applied, with no threads involved.
struct Rig {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<CropModel> model =
        CropModel::make(queue, fakeLoad, [](std::function<void()> work) { work(); });
    // Loads and applies at once; the frame shows the image at `scale`.
    CropModel& open(const std::string& name, double scale = 1, bool keepPage = false) {
        model->load(name, keepPage);
        // The result has to be applied before the frame is set, since the model's size is known
        // only then. A 4000 × 3000 image at 0.25 gets the frame (36, 52, 1000, 750).
        queue->runPending();
        model->frame = Rect(36, 52, model->size().width * scale, model->size().height * scale);
        return *model;
    }
};

// Compares the extents, with a looser default tolerance than plain geometry needs, because many
// results went through stage coordinates and a division by the scale.
void expectRect(const Rect& got, const Rect& want, double tolerance = 1e-6) {
    EXPECT_NEAR(got.minX(), want.minX(), tolerance);
    EXPECT_NEAR(got.minY(), want.minY(), tolerance);
    EXPECT_NEAR(got.width(), want.width(), tolerance);
    EXPECT_NEAR(got.height(), want.height(), tolerance);
}

// ToolKey takes the modifiers before the text, whereas this helper has them last so that both can
// be left out.
ToolKey key(std::uint16_t code, std::string characters = "", std::uint8_t modifiers = 0) {
    return {code, modifiers, std::move(characters)};
}
// Every letter gets key code 0, so only the text can tell "g" from "q" in these tests.
ToolKey letter(std::string characters, std::uint8_t modifiers = 0) { return key(0x00, std::move(characters), modifiers); }

class CropModelTest : public ::testing::Test {
protected:
    // The language is shared by the whole process, so it is set before each test; some of them
    // compare with Korean texts.
    void SetUp() override { L10n::setLanguage("ko"); }
};

} // namespace

// A free crop starts at 88 % of each side, centred: 4000 × 0.06 = 240 and 4000 × 0.88 = 3520. A
// fixed ratio takes the largest centred fit, so 16:9 is 4000 × 2250 with 375 above it.
TEST_F(CropModelTest, LoadResetsToTheAspect) {
    struct Case {
        CropAspect aspect;
        Rect rect;
    };
    const Case cases[] = {
        {CropAspect::free(), Rect(240, 180, 3520, 2640)},
        {CropAspect::ratio(16, 9), Rect(0, 375, 4000, 2250)},
        {CropAspect::ratio(1, 1), Rect(500, 0, 3000, 3000)},
        {CropAspect::original(), Rect(0, 0, 4000, 3000)},
    };
    for (const Case& c : cases) {
        Rig s;
        // Chosen before there is an image, so the aspect has to be kept and applied once the load
        // arrives.
        s.model->choose(c.aspect);
        CropModel& m = s.open("4000x3000.jpg");
        SCOPED_TRACE(c.aspect.label());
        expectRect(m.rect(), c.rect);
        ASSERT_EQ(m.quad().size(), 4u);
        // The perspective corners are set 8 % in from each side whatever the aspect is: 0.08 ×
        // 4000 = 320 and 0.08 × 3000 = 240.
        EXPECT_EQ(m.quad()[0], (Point{320, 240}));
        EXPECT_EQ(m.quad()[2], (Point{3680, 2760}));
        EXPECT_FALSE(m.loading());
        EXPECT_EQ(m.pageCount(), 1);
    }
}

TEST_F(CropModelTest, ReadoutAndDerivedValues) {
    Rig s;
    CropModel& m = s.open("4000x3000.jpg", 0.25);
    EXPECT_DOUBLE_EQ(m.scale(), 0.25);
    m.choose(CropAspect::ratio(16, 9));
    // The readout gives image pixels and not stage points, so the scale of 0.25 does not show in
    // it.
    EXPECT_EQ(m.readout(), "4000 × 2250 px");
    Rig pdf;
    pdf.open("612x792.pdf");
    EXPECT_TRUE(pdf.model->isPDF());
    EXPECT_EQ(pdf.model->readout(), "539 × 697 pt"); // 88 % of each side, rounded
    EXPECT_EQ(pdf.model->pageCount(), 3);
}

TEST_F(CropModelTest, ChooseAndSwap) {
    Rig t;
    CropModel& n = t.open("4000x3000.jpg");
    // Draw a fresh 300 × 100 rectangle from outside the current one.
    n.dragChanged({36 + 100, 52 + 100}, {36 + 400, 52 + 200});
    // Clearing the drag ends the gesture, so a later one is classified afresh.
    n.drag.reset();
    expectRect(n.rect(), Rect(100, 100, 300, 100));
    // The area of 300 × 100 = 30000 is kept, so the sides become its root, 173.205, around the
    // same centre (250, 150).
    n.choose(CropAspect::ratio(1, 1));
    EXPECT_NEAR(n.rect().width(), 173.205, 0.01);
    EXPECT_NEAR(n.rect().height(), 173.205, 0.01);
    EXPECT_NEAR(n.rect().midX(), 250, 1e-6);
    EXPECT_NEAR(n.rect().midY(), 150, 1e-6);
    const Rect kept = n.rect();
    // Going back to free only lifts the constraint. The 88 % start belongs to loading, not to
    // choosing.
    n.choose(CropAspect::free());
    EXPECT_EQ(n.rect(), kept);

    Rig photo;
    CropModel& p = photo.open("4032x3024.jpg");
    p.choose(CropAspect::original());
    // The original aspect has no numbers of its own to swap, so the result is a fixed ratio of
    // 3024 to 4032, taken from the image with its sides exchanged.
    p.swapOrientation();
    EXPECT_EQ(p.aspect(), CropAspect::ratio(3024, 4032));
    EXPECT_NEAR(*p.ratio(), 0.75, 1e-12);
    EXPECT_NEAR(p.rect().width() / p.rect().height(), 0.75, 1e-9);
    p.choose(CropAspect::custom());
    // A custom aspect stays custom and its two numbers change places: the initial 5 and 4 become 4
    // and 5.
    p.swapOrientation();
    EXPECT_EQ(p.aspect(), CropAspect::custom());
    EXPECT_EQ(p.customW(), 4);
    EXPECT_EQ(p.customH(), 5);
    EXPECT_NEAR(p.rect().width() / p.rect().height(), 0.8, 1e-9);
}

// Finite input is clamped to the range 0.001 to 100000. NaN and both infinities are ignored and
// leave the previous number, here the initial 5 or 4. Each side is judged on its own, so (NaN, 7)
// gives 5 and 7.
TEST_F(CropModelTest, CustomRatioIsClamped) {
    struct Case {
        double w, h, wantW, wantH;
    };
    const Case cases[] = {
        {3, 2, 3, 2},
        {0, 2, 0.001, 2},
        {-5, 1e9, 0.001, 100000},
        {std::nan(""), 7, 5, 7},
        {INFINITY, -INFINITY, 5, 4},
    };
    for (const Case& c : cases) {
        Rig s;
        s.model->setCustom(c.w, c.h);
        EXPECT_EQ(s.model->customW(), c.wantW) << c.w;
        EXPECT_EQ(s.model->customH(), c.wantH) << c.h;
    }
    // Typing alone leaves the rectangle; choosing custom applies it.
    Rig s;
    CropModel& m = s.open("4000x3000.jpg");
    const Rect before = m.rect();
    m.setCustom(3, 2);
    EXPECT_EQ(m.rect(), before);
    m.choose(CropAspect::custom());
    EXPECT_NEAR(m.rect().width() / m.rect().height(), 1.5, 1e-9);
}

// A step is one stage point, 1 / scale pixels, but at least one pixel: 4 at scale 0.25, and 1 at
// scale 2, where a point is only half a pixel. Shift multiplies by ten after that minimum, so
// scale 2 gives 10 and not 5.
TEST_F(CropModelTest, ArrowsMoveByAScreenPointOrAPixel) {
    struct Case {
        double scale;
        std::uint8_t modifiers;
        double step;
    };
    const Case cases[] = {{0.25, 0, 4}, {0.25, ToolKey::shift, 40}, {2, 0, 1}, {2, ToolKey::shift, 10}};
    for (const Case& c : cases) {
        Rig s;
        CropModel& m = s.open("4000x3000.jpg", c.scale);
        const Rect before = m.rect();
        EXPECT_TRUE(m.handleKey(key(KeyCode::right, "", c.modifiers)));
        EXPECT_TRUE(m.handleKey(key(KeyCode::down, "", c.modifiers)));
        expectRect(m.rect(), Rect(before.minX() + c.step, before.minY() + c.step, before.width(), before.height()));
    }
    // The rectangle stops at the edge.
    Rig s;
    CropModel& m = s.open("4000x3000.jpg", 0.25);
    // A hundred steps of 40 pixels go far beyond the 240 available. The width must stay at 3520,
    // as the edge stops the move and does not shrink the rectangle.
    for (int i = 0; i < 100; ++i) m.handleKey(key(KeyCode::left, "", ToolKey::shift));
    EXPECT_EQ(m.rect().minX(), 0);
    EXPECT_NEAR(m.rect().width(), 3520, 1e-9);
}

TEST_F(CropModelTest, NudgedCornersMoveTogetherAndStayConvex) {
    Rig s;
    CropModel& m = s.open("4000x3000.jpg", 0.25);
    ASSERT_TRUE(m.handleKey(letter("p")));
    ASSERT_TRUE(m.perspective());
    const auto before = m.quad();
    // Twenty steps of 40 ask for 800 pixels, but the first corner is only 320 from the left and
    // 240 from the top. The shared move is cut to that; clamping each corner alone would let the
    // far ones go on and squash the shape.
    for (int i = 0; i < 20; ++i) {
        m.handleKey(key(KeyCode::left, "", ToolKey::shift));
        m.handleKey(key(KeyCode::up, "", ToolKey::shift));
    }
    ASSERT_EQ(m.quad().size(), 4u);
    EXPECT_TRUE(CropMath::isConvex(m.quad()));
    // A rigid move into the top-left corner: the shape is whole.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(m.quad()[i].x, before[i].x - 320, 1e-9) << i;
        EXPECT_NEAR(m.quad()[i].y, before[i].y - 240, 1e-9) << i;
    }
    int told = 0;
    // Subscribed only after the moves above, so the count covers the one key press that changes
    // nothing.
    m.subscribe([&] { ++told; });
    m.handleKey(key(KeyCode::left));
    EXPECT_EQ(told, 0); // nothing left to move
}

// A handle is tried first, then the inside, then drawing. A grabbed edge goes to the pointer
// itself: stage x 136 is (136 - 36) / 0.25 = 400. A move inside shifts by the difference, so 40
// and 20 points become 160 and 80 pixels.
TEST_F(CropModelTest, DragsAreClassifiedFromTheStart) {
    // Free crop of 4000 × 3000 at scale 0.25: on the stage (96, 97) to (976, 757).
    struct Case {
        const char* name;
        Point start, end;
        Rect want;
    };
    // The first start is 9.5 points off on both axes, about 13.4 in a straight line, and still
    // grabs the handle, so the reach is measured per axis. A drag of 3 points outside is too short
    // to draw anything.
    const Case cases[] = {
        {"top-left handle, 10 pt off", {86 + 0.5, 87 + 0.5}, {136, 137}, Rect(400, 340, 3360, 2480)},
        {"inside, far from handles", {500, 400}, {540, 420}, Rect(400, 260, 3520, 2640)},
        {"outside, moved 4 pt: nothing", {40, 60}, {43, 60}, Rect(240, 180, 3520, 2640)},
        {"outside, drawn", {40, 60}, {240, 160}, Rect(16, 32, 800, 400)},
    };
    for (const Case& c : cases) {
        // A fresh model for each case keeps the drag and rectangle of one case out of the next.
        Rig s;
        CropModel& m = s.open("4000x3000.jpg", 0.25);
        m.dragChanged(c.start, c.end);
        SCOPED_TRACE(c.name);
        expectRect(m.rect(), c.want, 1e-6);
    }
    // The handle's reach ends at 11 points.
    Rig s;
    CropModel& m = s.open("4000x3000.jpg", 0.25);
    m.dragChanged({85, 86}, {136, 137});
    // Here both axes are exactly 11 off. The drag is left in place after the call, so its kind can
    // still be read.
    EXPECT_EQ(m.drag->kind, CropModel::Drag::Kind::draw);
}

TEST_F(CropModelTest, PerspectiveCornerDrags) {
    Rig s;
    CropModel& m = s.open("4000x3000.jpg", 0.25);
    m.setPerspective(true);
    const auto start = m.quad();
    // Corners at scale 0.25: top-left (116, 112). 30 points from every corner grabs nothing.
    m.dragChanged({116 + 30, 112}, {300, 300});
    // A drag that missed still exists, with corner -1, and goes on changing nothing even when the
    // pointer moves far.
    EXPECT_EQ(m.drag->corner, -1);
    EXPECT_EQ(m.quad(), start);
    m.drag.reset();
    // The top-left corner pulled right across the opposite (right) edge.
    const Point grab{116, 112};
    std::vector<Point> last;
    // Each step repeats the same start, as one continuous drag would. At x 956 the corner would
    // land on the top-right one, (956 - 36) / 0.25 = 3680, and beyond that the sides would cross,
    // so the shape must hold before it.
    for (double x = 116; x <= 1100; x += 20) {
        m.dragChanged(grab, {x, 112});
        ASSERT_TRUE(CropMath::isConvex(m.quad())) << x;
        last = m.quad();
    }
    EXPECT_LT(last[0].x, start[1].x); // stopped before the right edge's corner
    EXPECT_GT(last[0].x, start[0].x);
    // Beyond the image the corner is clamped into it.
    m.drag.reset();
    // The bottom-right corner lies at (956, 742) on the stage. The start is 5 and 20 points away
    // from it, which is still within reach.
    m.dragChanged({116 + 840 - 5, 112 + 630 + 20}, {2000, 2000});
    EXPECT_EQ(m.drag->corner, 2);
    EXPECT_EQ(m.quad()[2], (Point{4000, 3000}));
}

// The answer tells whether the key was used. Return and Escape count only while the dial is open,
// and a letter with Control is left alone.
TEST_F(CropModelTest, Keys) {
    struct Case {
        const char* name;
        ToolKey key;
        bool answer;
    };
    const Case cases[] = {
        {"ctrl+a", letter("a", ToolKey::control), false},
        {"return, dial closed", key(KeyCode::returnKey, "\r"), false},
        {"escape, dial closed", key(KeyCode::escape, "\x1b"), false},
        {"other letter", letter("q"), false},
        {"G", letter("G"), true},
        {"ㅎ", letter("ㅎ"), true},
        {"r", letter("r"), true},
        {"ㄱ", letter("ㄱ"), true},
    };
    for (const Case& c : cases) {
        Rig s;
        s.open("4000x3000.jpg");
        EXPECT_EQ(s.model->handleKey(c.key), c.answer) << c.name;
    }
    Rig s;
    CropModel& m = s.open("4000x3000.jpg");
    // The grid starts switched on, so the first press hides it. The Korean letter is the one on
    // the same key and must do the same.
    m.handleKey(letter("g"));
    EXPECT_FALSE(m.grid());
    m.handleKey(letter("ㅎ"));
    EXPECT_TRUE(m.grid());
    m.choose(CropAspect::ratio(4, 3));
    // Also a letter by key position: it shares the key with x, which swaps the orientation.
    m.handleKey(letter("ㅌ"));
    EXPECT_EQ(m.aspect(), CropAspect::ratio(3, 4));

    // Dial: A opens at the pointer, the sector follows the pointer, Return commits,
    // Escape closes without a choice.
    m.pointer = Point{400, 300};
    EXPECT_TRUE(m.handleKey(letter("a")));
    ASSERT_TRUE(m.dial());
    EXPECT_EQ(*m.dial(), (Point{400, 300}));
    // Sixty points to the right is beyond the dead zone and in sector 2, which is 4:3 in the dial
    // list. The aspect is 3:4 at this moment, so the commit shows.
    m.hover(Point{460, 300});
    EXPECT_EQ(m.dialHover(), 2);
    EXPECT_TRUE(m.handleKey(key(KeyCode::returnKey, "\r")));
    EXPECT_FALSE(m.dial());
    EXPECT_EQ(m.aspect(), CropAspect::ratio(4, 3));
    // Without a known pointer position the dial opens in the middle of the frame.
    m.pointer.reset();
    m.openDial();
    EXPECT_EQ(*m.dial(), (Point{m.frame.midX(), m.frame.midY()}));
    // Points at sector 6, which is 4:5, so the unchanged aspect below proves that Escape drops a
    // real choice.
    m.dialTrack({m.frame.midX() - 60, m.frame.midY()});
    EXPECT_TRUE(m.handleKey(key(KeyCode::escape, "\x1b")));
    EXPECT_FALSE(m.dial());
    EXPECT_EQ(m.aspect(), CropAspect::ratio(4, 3));
    // Inside the dead zone nothing is chosen.
    m.openDial();
    m.dialTrack({m.frame.midX() + 20, m.frame.midY()});
    EXPECT_FALSE(m.dialHover());
    // Committing with no sector under the pointer closes without touching the aspect.
    m.commitDial();
    EXPECT_EQ(m.aspect(), CropAspect::ratio(4, 3));
}

// The key is still answered with true, though neither the mode nor the rectangle changes and no
// subscriber is told. The Korean letter shares the key with p.
TEST_F(CropModelTest, PerspectiveIsRefusedForPDFsAndSinks) {
    Rig pdf;
    CropModel& m = pdf.open("612x792.pdf");
    const Rect before = m.rect();
    int told = 0;
    m.subscribe([&] { ++told; });
    EXPECT_TRUE(m.handleKey(letter("p")));
    EXPECT_TRUE(m.handleKey(letter("ㅔ")));
    EXPECT_FALSE(m.perspective());
    EXPECT_EQ(m.rect(), before);
    EXPECT_EQ(told, 0);

    Rig sink;
    // Set before loading, so the refusal here comes from the flag and not from the kind of file.
    sink.model->perspectiveAllowed = false;
    sink.open("40x30.jpg");
    EXPECT_TRUE(sink.model->handleKey(letter("p")));
    EXPECT_FALSE(sink.model->perspective());

    // A PDF switches perspective mode off.
    Rig both;
    both.open("40x30.jpg");
    both.model->setPerspective(true);
    both.open("612x792.pdf");
    EXPECT_FALSE(both.model->perspective());
}

// Pages count from 0. A rectangle survives a page change only if the new page has the same size;
// otherwise it starts again at 88 % of the new one.
TEST_F(CropModelTest, Pages) {
    Rig same;
    CropModel& m = same.open("612x792.pdf");
    m.dragChanged({40, 60}, {200, 200});
    m.drag.reset();
    const Rect drawn = m.rect();
    // The page is set first and then loaded with keepPage, which is the order that brings a new
    // page in.
    m.setPage(1);
    same.open("612x792.pdf", 1, true);
    EXPECT_EQ(m.page(), 1);
    EXPECT_EQ(m.rect(), drawn);
    // Loading the same file again without keeping the page does nothing.
    m.load("612x792.pdf", false);
    // Nothing may even be queued. The Rig runs loads at once, so a started one would have left its
    // result here.
    EXPECT_EQ(same.queue->pending(), 0u);
    EXPECT_FALSE(m.loading());

    Rig other;
    CropModel& o = other.open("612x792-792x612.pdf");
    o.dragChanged({40, 60}, {200, 200});
    o.drag.reset();
    o.setPage(1);
    other.open("612x792-792x612.pdf", 1, true);
    EXPECT_EQ(o.size(), (Size{792, 612}));
    expectRect(o.rect(), Rect(792 * 0.06, 612 * 0.06, 792 * 0.88, 612 * 0.88));
    // Beyond the end the page is clamped to the last of three, index 2.
    o.setPage(7);
    EXPECT_EQ(o.page(), 2);
}

TEST_F(CropModelTest, UnreadableFiles) {
    struct Case {
        const char* file;
        const char* key;
    };
    // The upper-case extension must still count as a PDF, since both the message and the unit in
    // the readout depend on it.
    const Case cases[] = {{"broken.jpg", "tool.error.unreadable"}, {"broken.PDF", "tool.error.pdfUnreadable"}};
    for (const Case& c : cases) {
        Rig s;
        CropModel& m = s.open(c.file);
        EXPECT_FALSE(m.display());
        ASSERT_TRUE(m.error());
        EXPECT_EQ(*m.error(), L10n::t(c.key));
        EXPECT_EQ(m.rect(), Rect(0, 0, 0, 0));
        EXPECT_EQ(m.readout(), std::string("0 × 0 ") + (m.isPDF() ? "pt" : "px"));
    }
    // The comparison above takes its text from the same table, so the wording itself is pinned
    // here.
    EXPECT_EQ(L10n::t("tool.error.pdfUnreadable"), "PDF를 열 수 없어요.");
    EXPECT_EQ(L10n::t("tool.error.unreadable"), "이미지를 읽을 수 없어요.");
}

namespace {

// Loads that finish only when the test lets them, in any order.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, bool> open;
    void let(const std::string& name) {
        std::lock_guard guard(lock);
        open[name] = true;
        // Wakes every waiting load, because a single wake-up could go to one that waits for
        // another name.
        changed.notify_all();
    }
    void wait(const std::string& name) {
        std::unique_lock guard(lock);
        // The check under the lock sends a load back to waiting after a wake-up meant for another
        // name. Looking up a new name adds it as false, that is closed.
        changed.wait(guard, [&] { return open[name]; });
    }
};

} // namespace

TEST_F(CropModelTest, TheLatestLoadWins) {
    auto gate = std::make_shared<Gate>();
    auto queue = std::make_shared<ManualMainQueue>();
    // The gate is captured by value, so a load that is still waiting keeps it alive. The page is
    // part of the name, which lets pages of one file finish in any order.
    auto loader = [gate](const fs::path& file, bool isPDF, int page) {
        gate->wait(file.string() + "#" + std::to_string(page));
        return fakeLoad(file, isPDF, page);
    };
    // Made without a runner of its own, unlike in the Rig. Loads must leave this thread here,
    // since one waiting at the gate would otherwise block the test that has to open it.
    auto model = CropModel::make(queue, loader);
    model->load("100x100.jpg", false);
    model->load("200x100.jpg", false);
    gate->let("200x100.jpg#0");
    ASSERT_TRUE(queue->waitForPending(1, Seconds(10)));
    queue->runPending();
    // The older load finishes second and still posts its result. It is only when the queue runs
    // that the model must see it is out of date and leave 200 × 100 in place.
    gate->let("100x100.jpg#0");
    ASSERT_TRUE(queue->waitForPending(1, Seconds(10)));
    queue->runPending();
    EXPECT_EQ(model->size(), (Size{200, 100}));
    EXPECT_EQ(*model->loaded(), fs::path("200x100.jpg"));
    EXPECT_FALSE(model->loading());

    // Two pages of one file: the page asked for last is shown, whichever finishes last.
    model->load("612x792-792x612.pdf", false);
    gate->let("612x792-792x612.pdf#0");
    ASSERT_TRUE(queue->waitForPending(1, Seconds(10)));
    queue->runPending();
    model->setPage(1);
    model->load("612x792-792x612.pdf", true);
    // Page 2 is 612 × 792 and page 1 is 792 × 612, so the final size shows which one won, although
    // page 1 arrives last.
    model->setPage(2);
    model->load("612x792-792x612.pdf", true);
    gate->let("612x792-792x612.pdf#2");
    ASSERT_TRUE(queue->waitForPending(1, Seconds(10)));
    queue->runPending();
    gate->let("612x792-792x612.pdf#1");
    ASSERT_TRUE(queue->waitForPending(1, Seconds(10)));
    queue->runPending();
    EXPECT_EQ(model->size(), (Size{612, 792}));

    // A model gone before its load ends drops the result.
    model->load("300x100.jpg", false);
    // A weak pointer does not keep the model alive, so after the reset it tells whether the
    // waiting load or its queued result still holds on to it.
    std::weak_ptr<CropModel> weak = model;
    model.reset();
    gate->let("300x100.jpg#0");
    ASSERT_TRUE(queue->waitForPending(1, Seconds(10)));
    queue->runPending();
    EXPECT_TRUE(weak.expired());
}

namespace {

// Every page has the same box and rotation and is filled with one colour, so only the requested
// size and the conversion of the pixels are tested.
class FlatPage final : public PdfModule::PdfPreview {
public:
    explicit FlatPage(PdfBox box, int rotation = 0) : box_(box), rotation_(rotation) {}
    State state() const override { return State::open; }
    int pageCount() const override { return 2; }
    std::optional<PdfModule::PdfThumbnail> thumbnail(int, int width, int height) const override {
        asked = {width, height};
        return PdfModule::PdfThumbnail{width, height, std::vector<std::uint32_t>(std::size_t(width) * height, 0xFF102030)};
    }
    std::optional<PdfBox> pageBox(int) const override { return box_; }
    int rotation(int) const override { return rotation_; }
    // Mutable because thumbnail is const yet has to record the request. It stays (0, 0) if no
    // drawing was asked for.
    mutable std::pair<int, int> asked{0, 0};

private:
    PdfBox box_;
    int rotation_;
};

} // namespace

// The long side is drawn at 1800, but at no more than 4 times the page: 1800 / 792 × 612 gives
// 1391, while 100 × 50 stops at 400 × 200. A quarter turn swaps the sides before the limits apply.
TEST_F(CropModelTest, PdfPagesAreRenderedWithinTheLimits) {
    struct Case {
        PdfBox box;
        int rotation;
        Size size;
        std::pair<int, int> asked;
    };
    const Case cases[] = {
        {{0, 0, 612, 792}, 0, {612, 792}, {1391, 1800}},
        {{0, 0, 612, 792}, 90, {792, 612}, {1800, 1391}},
        {{10, 10, 100, 50}, 0, {100, 50}, {400, 200}}, // at most 4 times
        {{0, 0, 0, 792}, 0, {0, 0}, {0, 0}},            // no width: unreadable, nothing drawn
        {{0, 0, 612, -1}, 0, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        const FlatPage page(c.box, c.rotation);
        const auto loaded = CropModel::readPage(page, 5);
        EXPECT_EQ(loaded.size, c.size);
        EXPECT_EQ(page.asked, c.asked);
        // A page without an area must give no image and a zero size, even though the stub would
        // have drawn one.
        EXPECT_EQ(bool(loaded.image), c.size.width > 0);
        if (loaded.image) {
            EXPECT_EQ(loaded.pageCount, 2);
            // The thumbnail's word 0xFF102030 has alpha in its top byte, while the buffer wants it
            // last. A plain copy on a little-endian machine would put 0x30 first.
            EXPECT_EQ(loaded.image->data[0], 0x10);
            EXPECT_EQ(loaded.image->data[2], 0x30);
            EXPECT_EQ(loaded.image->data[3], 0xFF);
        }
    }
}

TEST_F(CropModelTest, RealFiles) {
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path photo = folder / "a.jpg";
    KestTest::Pdf::run("vips black " + quoted(photo) + " 4000 3000 --bands 3");
    const fs::path pdf = KestTest::Pdf::joined(folder, "two.pdf",
                                               {KestTest::Pdf::page(folder, "p1.pdf", "", 612, 792),
                                                KestTest::Pdf::page(folder, "p2.pdf", "", 400, 300)});
    auto queue = std::make_shared<ManualMainQueue>();
    // With only the queue given, the model uses its own loader and reads the real files.
    auto model = CropModel::make(queue);
    // Waits in short turns because results arrive from elsewhere and are applied only when the
    // queue runs. The deadline of 60 seconds turns a hang into a failure. The assertion inside
    // leaves only the lambda, not the test.
    const auto settle = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (model->loading() && std::chrono::steady_clock::now() < until) {
            queue->waitForPending(1, Seconds(0.1));
            queue->runPending();
        }
        ASSERT_FALSE(model->loading());
    };
    model->choose(CropAspect::ratio(16, 9));
    model->load(photo, false);
    settle();
    ASSERT_TRUE(model->display());
    EXPECT_EQ(model->size(), (Size{4000, 3000}));
    // The shown image is reduced to a long side of 2200, a factor of 0.55 that makes 3000 into
    // 1650. Size and rectangle keep counting in full pixels.
    EXPECT_EQ(model->display()->width, 2200);
    EXPECT_EQ(model->display()->height, 1650);
    expectRect(model->rect(), Rect(0, 375, 4000, 2250));

    // Chosen before the PDF is loaded, so the second page, which has another size, starts with the
    // free 88 %.
    model->choose(CropAspect::free());
    model->load(pdf, false);
    settle();
    ASSERT_TRUE(model->display());
    EXPECT_EQ(model->pageCount(), 2);
    EXPECT_EQ(model->size(), (Size{612, 792}));
    EXPECT_EQ(model->display()->height, 1800);
    model->setPage(1);
    model->load(pdf, true);
    settle();
    EXPECT_EQ(model->size(), (Size{400, 300}));
    // Filling 1800 would need a factor of 4.5, so the limit of 4 applies: 4 × 400 = 1600.
    EXPECT_EQ(model->display()->width, 1600);
    expectRect(model->rect(), Rect(24, 18, 352, 264));

    // The extension alone picks the PDF path, so the plain text inside must come out as the PDF
    // error; the same sort of content named .jpg gives the image error.
    const fs::path text = folder.write("text.pdf", "not a pdf");
    model->load(text, false);
    settle();
    EXPECT_EQ(model->error(), L10n::t("tool.error.pdfUnreadable"));
    model->load(folder.write("text.jpg", "not a picture"), false);
    settle();
    EXPECT_EQ(model->error(), L10n::t("tool.error.unreadable"));
}
