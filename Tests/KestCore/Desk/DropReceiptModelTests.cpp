// test-label: palette
#include "KestCore/Desk/DropReceiptModel.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;
using Sign = ReceiptSummary::Sign;

namespace {

// A job that is done but has no output stands for a failed one, and its label then carries the
// reason.
Job job(std::string id, std::vector<fs::path> inputs, bool done, std::optional<fs::path> output,
        std::string label = "") {
    Job j;
    j.id = std::move(id);
    j.inputs = std::move(inputs);
    j.done = done;
    j.output = std::move(output);
    j.label = std::move(label);
    return j;
}

} // namespace

// In these cases one followed job shows the spinner and several show the ring while work goes on.
// Once nothing followed is running, a failure gives the warning sign. Ids that match no job count
// nothing, so they end as a success of 0/0.
TEST(ReceiptSummary, FollowsOnlyItsJobsAndCountsFilesNotJobs) {
    KestTest::InterfaceLanguage language("ko");
    const std::set<std::string> abc{"a", "b", "c"};
    struct Case {
        const char* name;
        std::vector<Job> jobs;
        std::set<std::string> ids;
        Sign sign;
        std::string title, detail;
        std::optional<fs::path> reveal;
    } cases[] = {
        {"one running", {job("a", {"/in/보고서.pdf"}, false, {})}, {"a"}, Sign::spinner, "1개 처리 중", "보고서.pdf", {}},
        {"one merge of three running",
         {job("a", {"/in/1.pdf", "/in/2.pdf", "/in/3.pdf"}, false, {})}, {"a"}, Sign::spinner, "3개 처리 중",
         "1.pdf", {}},
        {"the merge saved",
         {job("a", {"/in/1.pdf", "/in/2.pdf", "/in/3.pdf"}, true, "/in/병합.pdf")}, {"a"}, Sign::success,
         "3/3개 저장", "병합.pdf", "/in/병합.pdf"},
        {"three running, one done: the first not done names the detail",
         {job("a", {"/in/a.png"}, true, "/in/a.jpg"), job("b", {"/in/b.png"}, false, {}),
          job("c", {"/in/c.png"}, false, {})},
         abc, Sign::ring, "3개 처리 중", "b.png", {}},
        {"a running job without inputs",
         {job("a", {}, false, {}), job("b", {"/in/b.png"}, false, {})}, {"a", "b"}, Sign::ring, "1개 처리 중", "", {}},
        {"one of three failed",
         {job("a", {"/in/a.png"}, true, "/in/a.jpg"), job("b", {"/in/b.png"}, true, {}, "읽을 수 없는 파일이에요"),
          job("c", {"/in/c.png"}, true, "/in/c.jpg")},
         abc, Sign::warning, "2/3개 저장", "읽을 수 없는 파일이에요", "/in/c.jpg"},
        {"all failed",
         {job("a", {"/in/a.png"}, true, {}, "첫 실패"), job("b", {"/in/b.png"}, true, {}, "둘째 실패")},
         {"a", "b"}, Sign::warning, "0/2개 저장", "첫 실패", {}},
        {"jobs gone from the desk", {job("z", {"/in/z.png"}, false, {})}, {"a", "b"}, Sign::success, "0/0개 저장", "",
         {}},
        {"an earlier job is not counted",
         {job("old", {"/in/x.png", "/in/y.png"}, false, {}), job("a", {"/in/a.png"}, true, "/in/a.jpg")}, {"a"},
         Sign::success, "1/1개 저장", "a.jpg", "/in/a.jpg"},
    };
    // While work goes on, the title counts the inputs of all followed jobs, finished ones too: a,
    // b and c give 3 although a is done. Afterwards it is files saved over files followed, 2/3
    // when only b failed, or 3/3 for a single merge of three inputs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReceiptSummary summary = ReceiptSummary::of(c.jobs, c.ids);
        EXPECT_EQ(summary.sign, c.sign);
        EXPECT_EQ(summary.title, c.title);
        EXPECT_EQ(summary.detail, c.detail);
        // After a partial failure the file to reveal is that of the last saved job, /in/c.jpg and
        // not /in/a.jpg. With nothing saved there is none.
        EXPECT_EQ(summary.reveal, c.reveal);
    }
}

TEST(ReceiptSummary, TitlesInEveryLanguage) {
    // Job a has two inputs and b has one, so from the same list following both gives 3 in
    // progress, and following a alone gives 2/2 saved.
    const std::vector<Job> jobs{job("a", {"/in/a.png", "/in/b.png"}, true, "/in/a.pdf"),
                                job("b", {"/in/c.png"}, false, {})};
    struct Case {
        const char* language;
        std::string running, saved;
    } cases[] = {{"ko", "3개 처리 중", "2/2개 저장"}, {"en", "Processing 3", "2/2 saved"}, {"ja", "3件を処理中", "2/2件保存"}};
    for (const Case& c : cases) {
        // Stays in scope while both titles are read, since ReceiptSummary::of takes no language
        // argument.
        KestTest::InterfaceLanguage language(c.language);
        EXPECT_EQ(ReceiptSummary::of(jobs, {"a", "b"}).title, c.running);
        EXPECT_EQ(ReceiptSummary::of(jobs, {"a"}).title, c.saved);
    }
}

TEST(ReceiptFrame, BesideThePointerAndInsideTheWorkArea) {
    const Rect area(0, 27, 1440, 873); // a top bar of 27
    struct Case {
        const char* name;
        Point pointer;
        Rect frame;
    } cases[] = {
        {"open space", {700, 400}, {717, 410, 244, 58}},
        {"bottom-right corner", {1439, 899}, {1196, 842, 244, 58}},
        {"under the top bar", {100, 0}, {117, 27, 244, 58}},
        {"left of the area", {-300, 400}, {0, 410, 244, 58}},
    };
    // The card sits 17 right of the pointer and 10 below it, then is pushed inside the area: (700,
    // 400) gives (717, 410). In the corner the right edge allows x up to 1440 - 244 = 1196 and the
    // bottom allows y up to 900 - 58 = 842. In the small area after the loop, the bottom rule
    // gives y = 60 - 58 = 2, above the area's own top of 20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receiptFrame(c.pointer, area), c.frame);
    }
    // Too small: the left and bottom edges win.
    EXPECT_EQ(receiptFrame({50, 50}, Rect(10, 20, 100, 40)), Rect(10, 2, 244, 58));
}

TEST(ReceiptFollow, ClosesOnTheFirstTickThreeAndAHalfSecondsAfterAllFinished) {
    auto clock = std::make_shared<ManualClock>();
    ReceiptFollow follow(clock);
    std::vector<Job> jobs{job("a", {"/in/a.png"}, false, {}), job("b", {"/in/b.png"}, false, {})};
    follow.follow(jobs);
    EXPECT_FALSE(follow.update(jobs));
    EXPECT_FALSE(follow.timeout());
    jobs[0].done = true;
    // Ten seconds is longer than the linger, so a countdown begun by the first finished job alone
    // would show up here.
    clock->advance(Seconds(10));
    EXPECT_FALSE(follow.update(jobs));
    EXPECT_FALSE(follow.timeout()) << "one is still running";
    jobs[1].done = true;
    const auto finishedAt = clock->now();
    // This update is the first to see every job done. It sets the time-out from the clock's
    // present time and does not close yet.
    EXPECT_FALSE(follow.update(jobs));
    ASSERT_TRUE(follow.timeout());
    EXPECT_EQ(*follow.timeout() - finishedAt,
              std::chrono::duration_cast<Clock::TimePoint::duration>(ReceiptFollow::linger));
    // 3.48 and 0.02 seconds add up to the linger of 3.5, so the follow is checked just before the
    // time-out and exactly on it.
    clock->advance(Seconds(3.48));
    EXPECT_FALSE(follow.update(jobs));
    clock->advance(Seconds(0.02));
    EXPECT_TRUE(follow.update(jobs)) << "at the time-out";
    EXPECT_TRUE(follow.ids().empty());
}

TEST(ReceiptFollow, ASecondRunRestartsTheFollowAndGoneJobsDoNotHoldItOpen) {
    auto clock = std::make_shared<ManualClock>();
    ReceiptFollow follow(clock);
    const std::vector<Job> first{job("a", {"/in/a.png"}, true, "/in/a.jpg")};
    follow.follow(first);
    EXPECT_FALSE(follow.update(first));
    EXPECT_TRUE(follow.timeout());
    // Counted from the first run's end, its time-out stands at 3.5 seconds. The second follow
    // comes at 3 and its update at 4, which would close the card if the old time-out had survived.
    clock->advance(Seconds(3));
    std::vector<Job> both{first[0], job("b", {"/in/b.png"}, false, {})};
    follow.follow({both[1]});
    EXPECT_FALSE(follow.timeout()) << "a new run clears the time-out";
    clock->advance(Seconds(1));
    EXPECT_FALSE(follow.update(both)) << "the first card's time-out no longer counts";
    // The followed job leaves the desk before it finishes.
    EXPECT_FALSE(follow.update({first[0]}));
    // The update without b treated it as finished and began the linger, so the follow closes 3.5
    // seconds later although b was never seen done.
    clock->advance(Seconds(3.5));
    EXPECT_TRUE(follow.update({first[0]}));
}
