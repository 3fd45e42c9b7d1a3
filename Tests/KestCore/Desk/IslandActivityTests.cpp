// test-label: quick-rules
#include "KestCore/Desk/IslandActivity.hpp"
#include "KestCore/Desk/NotchPlacement.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>

using namespace KestCore;

namespace {

// Progress stays 0 unless given, also for a file that is done, so a case can tell whether the
// result comes from the state or from this number.
FileSnapshot file(std::string input, FileState state, double progress = 0) {
    FileSnapshot f;
    f.input = std::move(input);
    f.state = state;
    f.progress = progress;
    return f;
}

// The title is the same for every job and is what an activity shows as its filename when there are
// no files. The stall time is set only on request and is a fixed moment, so no case depends on the
// clock.
JobSnapshot snapshot(JobState state, std::vector<FileSnapshot> files, bool stalled = false) {
    JobSnapshot s;
    s.title = "PNG로 변환";
    s.state = state;
    s.files = std::move(files);
    if (stalled) s.stalledSince = JobDate{} + std::chrono::seconds(5);
    return s;
}

} // namespace

TEST(IslandActivity, FileCaptionNamesTheFirstFileAndCountsTheRest) {
    struct Case {
        std::vector<fs::path> files;
        std::string caption;
    };
    // The count covers the files after the first, so three files give "외 2개". The fallback text is
    // used only for an empty list.
    const Case cases[] = {
        {{}, "대체"},
        {{"/in/a.png"}, "a.png"},
        {{"/in/a.png", "/in/b.png", "/in/c.png"}, "a.png 외 2개"},
        {{"/in/사진 1.heic", "/x/b"}, "사진 1.heic 외 1개"},
        // A folder given with its trailing separator is named by its last folder.
        {{"/in/Album/"}, "Album"},
    };
    for (const auto& c : cases) EXPECT_EQ(IslandActivity::fileCaption(c.files, "대체"), c.caption) << c.caption;
    // Twelve equal paths still count as twelve files, so eleven remain: repeats are not merged,
    // and the count may have two digits.
    std::vector<fs::path> many(12, "/in/z.webp");
    EXPECT_EQ(IslandActivity::fileCaption(many, ""), "z.webp 외 11개");
}

TEST(IslandActivity, DeskJobsShowTheirLabelOnlyWhenTheyReachedAResult) {
    struct Case {
        const char* what;
        IslandActivity::DeskJob job;
        IslandActivity expected;
    };
    // A job lists finished, progress, whether there is output, label, files and the fallback
    // title. Unfinished jobs read "변환 중" whatever their label, here "완료". Finished ones with
    // output keep their label. Without output only "취소됨" is kept, anything else turns into "실패",
    // and both warn.
    const Case cases[] = {
        {"running", {false, 0.4, false, "완료", {"/in/a.png"}, "PNG로"}, {"변환 중", "a.png", 0.4, false, false}},
        {"done with output keeps any label",
         {true, 1, true, "아무 말", {"/in/a.png", "/in/b.png"}, "PNG로"},
         {"아무 말", "a.png 외 1개", 1, true, false}},
        {"cancelled without output", {true, 0.5, false, "취소됨", {}, "PNG로"}, {"취소됨", "PNG로", 0.5, true, true}},
        {"other label without output", {true, 1, false, "완료", {}, "PNG로"}, {"실패", "PNG로", 1, true, true}},
        {"empty label without output", {true, 0, false, "", {"/in/a.png"}, "PNG로"}, {"실패", "a.png", 0, true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(IslandActivity::of(c.job), c.expected) << c.what;
}

TEST(IslandActivity, QueueJobsReadTheirStateAndWarnOnlyWhenShortOfAFullResult) {
    struct Case {
        const char* what;
        JobSnapshot job;
        std::string label;
        bool finished;
        bool warning;
    };
    // A stall changes the label and warns only while the job is running, and it does not finish
    // the job. Among finished jobs, only a full completion goes without a warning.
    const Case cases[] = {
        {"queued", snapshot(JobState::queued, {}), "대기 중", false, false},
        {"running", snapshot(JobState::running, {}), "변환 중", false, false},
        {"running stalled", snapshot(JobState::running, {}, true), "응답 대기", false, true},
        // A stall noted before completion no longer counts.
        {"completed", snapshot(JobState::completed, {}, true), "완료", true, false},
        {"completed with errors", snapshot(JobState::completedWithErrors, {}), "일부 실패", true, true},
        {"failed", snapshot(JobState::failed, {}), "실패", true, true},
        {"cancelled", snapshot(JobState::cancelled, {}), "취소됨", true, true},
    };
    for (const auto& c : cases) {
        auto activity = IslandActivity::of(c.job);
        EXPECT_EQ(activity.label, c.label) << c.what;
        EXPECT_EQ(activity.finished, c.finished) << c.what;
        EXPECT_EQ(activity.warning, c.warning) << c.what;
        // The jobs have no files, so the title takes the filename's place.
        EXPECT_EQ(activity.filename, "PNG로 변환") << c.what;
    }
}

TEST(IslandActivity, QueueJobsNameTheirFilesInOrderAndCarryTheirProgress) {
    // The files are deliberately out of alphabetical order: the caption has to take the first one
    // given, c.png, and not the first by name.
    auto job = snapshot(JobState::running, {file("/in/c.png", FileState::done), file("/in/a.png", FileState::running, 0.5),
                                            file("/in/b.png", FileState::pending)});
    auto activity = IslandActivity::of(job);
    EXPECT_EQ(activity, (IslandActivity{"변환 중", "c.png 외 2개", 0.5, false, false}));
    // The file's own progress was left at 0, yet the finished job reports 1.
    EXPECT_EQ(IslandActivity::of(snapshot(JobState::completed, {file("/in/d.jpg", FileState::done)})),
              (IslandActivity{"완료", "d.jpg", 1, true, false}));
}

TEST(NotchPlacement, OnlyTwoAuxiliaryAreasAtTheTopBandMakeANotch) {
    const Rect frame{0, 0, 1512, 982};
    // The visible area starts 32 below the top and is 950 high, which leaves a 32-high band at the
    // top of the 982-high screen.
    const Rect visible{0, 32, 1512, 950};
    struct Case {
        const char* what;
        double inset;
        std::optional<Rect> left;
        std::optional<Rect> right;
        std::optional<Rect> notch;
    };
    // The notch is the gap between the areas: the left one ends at 660, the right one starts at
    // 852, so it is 192 wide. Its height is the smaller area's but at least the inset: 40 and 38
    // give 38, while 24 and 30 give 32. There is none if the gap is empty, starts or ends at a
    // screen edge, or an area does not reach into the band.
    const Case cases[] = {
        {"usual notch", 32, Rect{0, 0, 660, 32}, Rect{852, 0, 660, 32}, Rect{660, 0, 192, 32}},
        {"200 wide", 32, Rect{0, 0, 656, 32}, Rect{856, 0, 656, 32}, Rect{656, 0, 200, 32}},
        {"251 wide", 32, Rect{0, 0, 630.5, 32}, Rect{881.5, 0, 630.5, 32}, Rect{630.5, 0, 251, 32}},
        {"no top inset (every Linux screen)", 0, Rect{0, 0, 660, 32}, Rect{852, 0, 660, 32}, std::nullopt},
        {"negative inset", -5, Rect{0, 0, 660, 32}, Rect{852, 0, 660, 32}, std::nullopt},
        {"left area missing", 32, std::nullopt, Rect{852, 0, 660, 32}, std::nullopt},
        {"right area missing", 32, Rect{0, 0, 660, 32}, std::nullopt, std::nullopt},
        {"areas overlap", 32, Rect{0, 0, 900, 32}, Rect{852, 0, 660, 32}, std::nullopt},
        {"areas meet", 32, Rect{0, 0, 852, 32}, Rect{852, 0, 660, 32}, std::nullopt},
        {"left area below the band", 32, Rect{0, 40, 660, 32}, Rect{852, 0, 660, 32}, std::nullopt},
        {"right area only touches the band", 32, Rect{0, 0, 660, 32}, Rect{852, 32, 660, 32}, std::nullopt},
        {"left area ends at the left edge", 32, Rect{-100, 0, 100, 32}, Rect{852, 0, 660, 32}, std::nullopt},
        {"right area starts at the right edge", 32, Rect{0, 0, 660, 32}, Rect{1512, 0, 100, 32}, std::nullopt},
        {"taller areas: the smaller one", 32, Rect{0, 0, 660, 40}, Rect{852, 0, 660, 38}, Rect{660, 0, 192, 38}},
        {"shorter areas: the inset", 32, Rect{0, 0, 660, 24}, Rect{852, 0, 660, 30}, Rect{660, 0, 192, 32}},
    };
    for (const auto& c : cases) {
        auto placement = NotchPlacement::of({frame, visible, c.inset, c.left, c.right});
        EXPECT_EQ(placement.notch, c.notch) << c.what;
        // Both frames come back unchanged, also in the cases that find no notch.
        EXPECT_EQ(placement.visibleFrame, visible) << c.what;
        EXPECT_EQ(placement.screenFrame, frame) << c.what;
    }
}

TEST(NotchPlacement, TheNotchTouchesTheTopOfAScreenAwayFromTheOrigin) {
    // A second screen left of and above the first one, in desktop coordinates (y downward).
    const Rect frame{-1512, -300, 1512, 982};
    // The left area ends at -1512 + 660 = -852 and the right one starts at -660, so the gap is
    // again 192 wide. The band is measured from this screen's own top at -300, not from zero.
    auto placement = NotchPlacement::of({frame, frame, 32, Rect{-1512, -300, 660, 32}, Rect{-660, -300, 660, 32}});
    EXPECT_EQ(placement.notch, (Rect{-852, -300, 192, 32}));
    // The same areas counted from the other screen's origin lie outside this one's band.
    EXPECT_EQ(NotchPlacement::of({frame, frame, 32, Rect{0, 0, 660, 32}, Rect{852, 0, 660, 32}}).notch, std::nullopt);
}
