// test-label: queue
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;

namespace {

// The input path follows from the id, so file 2 reads `/in/2.png`.
FileSnapshot file(int id, FileState state, double progress = 0, std::optional<std::string> message = {}) {
    FileSnapshot f;
    f.id = id;
    f.input = "/in/" + std::to_string(id) + ".png";
    f.state = state;
    f.progress = progress;
    f.message = std::move(message);
    return f;
}

JobSnapshot job(JobState state, std::vector<FileSnapshot> files) {
    JobSnapshot s;
    s.id = "00000000-0000-4000-8000-000000000000";
    s.state = state;
    s.files = std::move(files);
    return s;
}

} // namespace

TEST(JobRecords, StatesRoundTripAndRefuseUnknownText) {
    // Runs over every listed case, so a state added to `allCases` is checked without touching this
    // test.
    for (auto state : allCases<JobState>()) EXPECT_EQ(decodeRawValue<JobState>(rawValueJson(state), "state"), state);
    for (auto state : allCases<FileState>()) EXPECT_EQ(decodeRawValue<FileState>(rawValueJson(state), "state"), state);
    // Pins the stored text itself. The round trip alone would still pass if the text were renamed,
    // and older records would become unreadable.
    EXPECT_EQ(rawValue(JobState::completedWithErrors), "completedWithErrors");
    EXPECT_THROW(decodeRawValue<JobState>(Json("partial"), "state"), JsonError);
    EXPECT_FALSE(isFinished(JobState::queued));
    EXPECT_FALSE(isFinished(JobState::running));
    EXPECT_TRUE(isFinished(JobState::cancelled));
    EXPECT_FALSE(isFinished(FileState::running));
    EXPECT_TRUE(isFinished(FileState::skipped));
}

TEST(JobRecords, ProgressAndSummary) {
    using J = JobState;
    using F = FileState;
    struct Case {
        const char* what;
        JobSnapshot snapshot;
        double progress;
        std::string summary;
    };
    // A stall changes only the summary. The progress of 0.5 stays as it is.
    auto stalled = job(J::running, {file(0, F::running, 0.5)});
    stalled.stalledSince = JobDate{};
    // Both the job and its file carry a message, to show that the job's wins.
    auto withMessage = job(J::failed, {file(0, F::failed, 0, "파일 메시지")});
    withMessage.message = "작업 메시지";
    // Progress is the mean over the files, with a finished file counting 1 whatever its own value:
    // (1 + 0.25) / 2 = 0.625, shown as 63%. A finished job is at 1 even without files. The error
    // count is taken over all files, skipped ones included (2 of 5). A failed job without a
    // message asks only its first failed file, so a message on the second is not used.
    const Case cases[] = {
        {"no files queued", job(J::queued, {}), 0, "대기 중"},
        {"no files running", job(J::running, {}), 0, "0%"},
        {"no files completed", job(J::completed, {}), 1, "완료"},
        {"done file counts 1, half rounds up", job(J::running, {file(0, F::done, 0.4), file(1, F::running, 0.25)}),
         0.625, "63%"},
        {"failed file counts 1", job(J::running, {file(0, F::failed, 0.3), file(1, F::pending)}), 0.5, "50%"},
        {"stalled", stalled, 0.5, "응답 없음"},
        {"some skipped", job(J::completed, {file(0, F::skipped), file(1, F::skipped), file(2, F::done)}), 1, "완료"},
        {"all skipped", job(J::completed, {file(0, F::skipped), file(1, F::skipped), file(2, F::skipped)}), 1,
         "건너뜀"},
        {"with errors",
         job(J::completedWithErrors,
             {file(0, F::failed), file(1, F::done), file(2, F::failed), file(3, F::done), file(4, F::skipped)}),
         1, "5개 중 2개 실패"},
        {"job message first", withMessage, 1, "작업 메시지"},
        {"first failed file only", job(J::failed, {file(0, F::failed), file(1, F::failed, 0, "둘째")}), 1, "실패"},
        {"first failed file message", job(J::failed, {file(0, F::done), file(1, F::failed, 0, "둘째")}), 1, "둘째"},
        {"cancelled", job(J::cancelled, {file(0, F::cancelled, 0.2)}), 1, "취소됨"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(c.snapshot.progress(), c.progress);
        EXPECT_EQ(c.snapshot.summary(), c.summary);
    }
}

TEST(JobRecords, DerivedLists) {
    auto s = job(JobState::running, {file(0, FileState::done), file(1, FileState::running), file(2, FileState::failed),
                                     file(3, FileState::running)});
    // Outputs are gathered file by file and then from the shared list, each path kept where it
    // first appears. The second `a.png` and the shared `b.png` therefore drop out.
    s.files[0].outputs = {"/out/a.png", "/out/b.png"};
    s.files[2].outputs = {"/out/c.png", "/out/a.png"};
    s.sharedOutputs = {"/out/b.png", "/out/all.zip"};
    EXPECT_EQ(s.outputs(), (std::vector<fs::path>{"/out/a.png", "/out/b.png", "/out/c.png", "/out/all.zip"}));
    ASSERT_EQ(s.failures().size(), 1u);
    EXPECT_EQ(s.failures()[0].id, 2);
    ASSERT_EQ(s.runningFiles().size(), 2u);
    // Running files keep their order in the job, so the second one is file 3.
    EXPECT_EQ(s.runningFiles()[1].id, 3);
    EXPECT_FALSE(s.isStalled());
    s.state = JobState::completed;
    // A stall date left on a finished job does not count: `isStalled()` also needs the running
    // state.
    s.stalledSince = JobDate{};
    EXPECT_FALSE(s.isStalled());
}

TEST(JobRecords, CommonParentIsTheDeepestSharedFolder) {
    struct Case {
        std::vector<fs::path> files;
        std::optional<fs::path> parent;
    };
    // Paths are normalised first, so `/a/./b/../b` counts as `/a/b`, and compared by whole names
    // with case respected, so `/A` and `/a` share only the root. A trailing slash does not make an
    // entry its own parent: `/a/b/` lies in `/a`. An empty list has no parent.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"/a/b/x.png"}, fs::path("/a/b")},
        {{"/a/b/x.png", "/a/c/y.png"}, fs::path("/a")},
        {{"/a/b/x.png", "/a/b/c/y.png", "/a/b/z.png"}, fs::path("/a/b")},
        {{"/a/./b/../b/x.png", "/a/b/y.png"}, fs::path("/a/b")},
        {{"/a/b/", "/a/b/c/y.png"}, fs::path("/a")},
        {{"/A/x.png", "/a/y.png"}, fs::path("/")},
        {{"/x.png", "/media/usb/y.png"}, fs::path("/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.empty() ? "none" : c.files.front().string());
        EXPECT_EQ(commonParent(c.files), c.parent);
    }
}
