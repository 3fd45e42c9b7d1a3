// test-label: toast
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"
#include "KestCore/SystemKit/Settings/HexColor.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using Outcome = ToastOutcome;

namespace {

// A model whose clock the test moves by hand.
struct Fixture {
    // Seconds. The deadlines below count from here: a card finished at 100 with a clock of 6 s
    // leaves at 106.
    double time = 100;
    ToastModel model;
    Fixture() {
        // The hook points at this Fixture, so it must stay where it was built; a copy's model
        // would still read the first one's time.
        model.now = [this] { return time; };
    }
    // A missing card fails the test but still gives an empty item, so the checks that follow do
    // not go through a null pointer. Look the card up again after each change to the model instead
    // of keeping the reference.
    const ToastItem& card(const std::string& id) {
        const ToastItem* found = model.item(id);
        EXPECT_NE(found, nullptr) << id;
        static const ToastItem none;
        return found ? *found : none;
    }
};

FileSnapshot file(const std::string& input, FileState state, std::optional<std::string> message = std::nullopt) {
    FileSnapshot f;
    f.input = input;
    f.state = state;
    f.message = std::move(message);
    // Only done files get an output, and this decides whether a card can have results to show.
    if (state == FileState::done) f.outputs = {input + ".out"};
    return f;
}

// The fixed id means that a second show() in the same test updates the first card instead of
// adding one.
JobSnapshot job(JobState state, std::vector<FileSnapshot> files) {
    JobSnapshot j;
    j.id = "JOB";
    j.title = "Photos";
    j.presetName = "To JPEG";
    j.state = state;
    j.files = std::move(files);
    return j;
}

} // namespace

TEST(ToastModel, FinishedJobsGiveTheirOutcome) {
    using FS = FileState;
    struct Case {
        const char* name;
        JobState state;
        std::vector<FileSnapshot> files;
        std::optional<std::string> message;
        Outcome expected;
        bool outputs;
    };
    // The job's state picks the group and the files settle the rest. A completed job with no done
    // file counts as skipped, even with no files at all. Partial{2, 3} is two failed out of three.
    // A failure takes the job's message first, then a file's, then none. A failed file that names
    // a missing font turns the whole job into MissingFonts, and then b.docx's output is not
    // offered; a cancelled job offers none either.
    const std::vector<Case> cases{
        {"all skipped",
         JobState::completed,
         {file("/a.png", FS::skipped), file("/b.png", FS::skipped)},
         {},
         Outcome::Skipped{},
         false},
        {"no files", JobState::completed, {}, {}, Outcome::Skipped{}, false},
        {"one done",
         JobState::completed,
         {file("/a.png", FS::skipped), file("/b.png", FS::done)},
         {},
         Outcome::Done{},
         true},
        {"partial",
         JobState::completedWithErrors,
         {file("/a.png", FS::failed, "bad"), file("/b.png", FS::done), file("/c.png", FS::failed)},
         {},
         Outcome::Partial{2, 3},
         true},
        {"failed, no message anywhere", JobState::failed, {file("/a.png", FS::failed)}, {}, Outcome::Failed{}, false},
        {"failed, the file's message",
         JobState::failed,
         {file("/a.png", FS::failed, "disk full")},
         {},
         Outcome::Failed{"disk full"},
         false},
        {"failed, the job's message first",
         JobState::failed,
         {file("/a.png", FS::failed, "disk full")},
         "stopped",
         Outcome::Failed{"stopped"},
         false},
        {"missing fonts beat outputs",
         JobState::failed,
         {file("/a.docx", FS::failed, "Missing font: Arial"), file("/b.docx", FS::done)},
         {},
         Outcome::MissingFonts{{"Arial"}},
         false},
        {"cancelled", JobState::cancelled, {file("/a.png", FS::done)}, {}, Outcome::Cancelled{}, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        JobSnapshot j = job(c.state, c.files);
        j.message = c.message;
        f.model.show(j);
        EXPECT_EQ(f.card("JOB").outcome, c.expected) << c.name;
        EXPECT_EQ(!f.card("JOB").outputs.empty(), c.outputs) << c.name;
        // Each of these outcomes ends the job, so the countdown that takes the card away must
        // already be going.
        EXPECT_TRUE(f.card("JOB").clock.isRunning()) << c.name;
    }
}

TEST(ToastModel, MissingFontLines) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> messages;
        std::vector<std::string> expected;
    };
    // Each line of a message is looked at by itself and must start with a known prefix. "x\nFONT:
    // Arial" therefore gives Arial from its second line, and the same name from another file is
    // not repeated. The result is sorted with capitals first, which puts Arial before arial. The
    // Korean name keeps its trailing blank, and the line without a colon names nothing.
    const std::vector<Case> cases{
        {"prefix case ignored, name case kept, once", {"Missing font: Arial", "x\nFONT: Arial"}, {"Arial"}},
        {"a blank before the prefix names nothing", {" font: Arial"}, {}},
        {"names differing in case are two", {"font: arial\nfont: Arial"}, {"Arial", "arial"}},
        {"the longer prefix wins", {"missing font: Noto"}, {"Noto"}},
        {"Korean prefix, no trimming", {"글꼴: 나눔고딕 ", "글꼴 없음"}, {"나눔고딕 "}},
        {"files without a message", {std::nullopt}, {}},
    };
    for (const auto& c : cases) {
        std::vector<FileSnapshot> files;
        for (const auto& message : c.messages) files.push_back(file("/a.docx", FileState::failed, message));
        EXPECT_EQ(ToastModel::missingFonts(job(JobState::failed, files)), c.expected) << c.name;
    }
    // Only failed files count.
    EXPECT_TRUE(ToastModel::missingFonts(job(JobState::failed, {file("/a", FileState::done, "font: X")})).empty());
}

TEST(ToastModel, TheFifthCardTakesTheOldestFinishedOne) {
    Fixture finished;
    // Four finished cards fill the stack. Beginning R pushes out A and beginning E pushes out B,
    // which leaves C, D, R and E.
    for (std::string id : {"A", "B", "C", "D"}) {
        finished.model.begin(id, id, "", false);
        finished.model.finish(id, Outcome::Done{}, {}, "");
    }
    finished.model.begin("R", "R", "", false); // running cards never leave
    finished.model.begin("E", "E", "", false);
    std::vector<std::string> ids;
    for (const auto& item : finished.model.items()) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"C", "D", "R", "E"}));

    Fixture running;
    // None of these has finished, so none may be pushed out and the stack grows past four. E
    // starts as queued, which counts as unfinished too.
    for (std::string id : {"A", "B", "C", "D", "E"}) running.model.begin(id, id, "", id == "E");
    EXPECT_EQ(running.model.items().size(), 5u);
}

TEST(ToastModel, ProgressOnlyGoesForward) {
    Fixture f;
    f.model.begin("J", "PNG", "", true);
    f.model.progress("J", 0.4);
    EXPECT_EQ(f.card("J").outcome, Outcome(Outcome::Running{0.4}));
    // A lower value is ignored, so the bar does not jump back from 0.4.
    f.model.progress("J", 0.3);
    EXPECT_EQ(f.card("J").outcome, Outcome(Outcome::Running{0.4}));
    // Values above one are cut to 1.0.
    f.model.progress("J", 1.3);
    EXPECT_EQ(f.card("J").outcome, Outcome(Outcome::Running{1.0}));

    f.model.finish("J", Outcome::Done{}, {}, "");
    // A running snapshot that arrives after the end must not reopen the card, nor mark it as
    // stalled.
    JobSnapshot late = job(JobState::running, {file("/a.png", FileState::running)});
    late.id = "J";
    late.stalledSince = JobDate{};
    f.model.show(late);
    EXPECT_EQ(f.card("J").outcome, Outcome(Outcome::Done{}));
    EXPECT_FALSE(f.card("J").stalledOn.has_value());
}

TEST(ToastModel, StalledRunningCardNamesTheFile) {
    Fixture f;
    JobSnapshot j =
        job(JobState::running, {file("/in/a.png", FileState::done), file("/in/my b.png", FileState::running)});
    // Only the presence of a date matters here; it marks the job as stalled.
    j.stalledSince = JobDate{};
    f.model.show(j);
    EXPECT_EQ(f.card("JOB").stalledOn, "my b.png");
    // Two files with one extension give "PNG 2", followed by the arrow and the preset's name.
    EXPECT_EQ(f.card("JOB").title(), "PNG 2 \u2192 To JPEG");
    // The job is still stalled but no file is running, so stalledOn is set and empty. That differs
    // from having no value, which means not stalled.
    j.files[1].state = FileState::done;
    f.model.show(j);
    EXPECT_EQ(f.card("JOB").stalledOn, "");
    j.stalledSince.reset();
    f.model.show(j);
    EXPECT_FALSE(f.card("JOB").stalledOn.has_value());
}

TEST(ToastModel, HoverPausesTheCountdown) {
    Fixture f;
    f.model.begin("J", "PNG", "", false);
    f.model.finish("J", Outcome::Done{}, {}, ""); // 6 s from 100
    f.time = 104;
    // Four of the six seconds are used up by now, so two remain, and the time up to 200 does not
    // count.
    f.model.hover("J", true);
    f.time = 200;
    f.model.tick();
    ASSERT_NE(f.model.item("J"), nullptr);
    f.model.hover("J", false); // 2 s were left
    f.time = 201.9;
    f.model.tick();
    ASSERT_NE(f.model.item("J"), nullptr);
    // Leaving at 200 with 2 s left puts the end at 202. The card stays at 201.9 and goes at
    // exactly 202.
    f.time = 202;
    f.model.tick();
    EXPECT_EQ(f.model.item("J"), nullptr);

    // Done under the pointer: counts only once the pointer leaves.
    f.model.begin("K", "PNG", "", false);
    f.model.hover("K", true);
    f.model.finish("K", Outcome::Done{}, {}, "");
    // Far past the 6 s that K would have had from 202, so only the pointer keeps it.
    f.time = 300;
    f.model.tick();
    ASSERT_NE(f.model.item("K"), nullptr);

    // A failure under the pointer gets a fresh, unhovered clock and counts at once.
    f.model.begin("L", "PNG", "", false);
    f.model.hover("L", true);
    f.model.finish("L", Outcome::Failed{}, {}, "");
    EXPECT_EQ(f.card("L").clock.duration(), 12);
    // The end is reached at exactly 12 s, though the pointer never left the card.
    f.time += 12;
    f.model.tick();
    EXPECT_EQ(f.model.item("L"), nullptr);
    EXPECT_NE(f.model.item("K"), nullptr); // a running card never goes... nor a hovered one
}

TEST(ToastModel, ClockDurations) {
    Fixture f;
    f.model.begin("J", "PNG", "", false);
    // A new card already has the 6 s of a success, before its clock starts.
    EXPECT_EQ(f.card("J").clock.duration(), 6);
    f.model.finish("J", Outcome::MissingFonts{{"Arial"}}, {}, "x");
    // The duration follows the outcome: 15 s for missing fonts, 12 s for a partial result.
    EXPECT_EQ(f.card("J").clock.duration(), 15);
    f.model.finish("J", Outcome::Partial{1, 2}, {}, "x");
    EXPECT_EQ(f.card("J").clock.duration(), 12);
    f.model.begin("J", "other", "", true); // reset keeps the duration, the source stays
    EXPECT_EQ(f.card("J").clock.duration(), 12);
    EXPECT_FALSE(f.card("J").clock.started());
    EXPECT_EQ(f.card("J").source, "PNG");
    EXPECT_EQ(f.card("J").outcome, Outcome(Outcome::Queued{}));
    f.model.finish("J", Outcome::Done{}, {}, "");
    EXPECT_EQ(f.card("J").clock.duration(), 12); // done keeps the clock it has
    // The time has stood at 100 since the start, so 11.9 s have passed: more than a usual success
    // gets and just less than the 12 s kept here. This shows that the longer duration is really
    // used for the countdown.
    f.time += 11.9;
    f.model.tick();
    EXPECT_NE(f.model.item("J"), nullptr);
}

TEST(ToastModel, CopyDetailsAndRetry) {
    Fixture f;
    std::vector<std::string> copied, retried;
    f.model.copy = [&](const std::string& text) { copied.push_back(text); };
    f.model.show(job(JobState::completed, {file("/a.png", FileState::done)}));
    f.model.copyDetails("JOB");
    // Same job id as before, so this snapshot replaces the details that the next copy takes.
    f.model.show(
        job(JobState::completedWithErrors, {file("/x/a.png", FileState::failed, "too big"),
                                            file("/x/b.png", FileState::done), file("/x/c.png", FileState::failed)}));
    f.model.copyDetails("JOB");
    // A success copies the card's title. A job with errors copies its own title and one line for
    // each failed file, leaving out b.png, which was done; c.png has no message, so nothing
    // follows its colon.
    EXPECT_EQ(copied, (std::vector<std::string>{"PNG \u2192 To JPEG", "Photos\na.png: too big\nc.png: "}));

    f.model.retry("nobody");
    EXPECT_TRUE(retried.empty());
    f.model.retry("JOB"); // no callback: the card still goes
    EXPECT_TRUE(f.model.items().empty());
    // Set only now, so the retry above ran without a callback.
    f.model.onRetry = [&](const std::string& id) { retried.push_back(id); };
    f.model.begin("J", "J", "", false);
    f.model.retry("J");
    EXPECT_EQ(retried, std::vector<std::string>{"J"});
}

TEST(ToastModel, ObserversHearEveryChange) {
    Fixture f;
    int heard = 0;
    // The token is what unobserve() needs later to end this subscription.
    auto token = f.model.observe([&] { ++heard; });
    f.model.begin("J", "J", "", true);
    f.model.progress("J", 0.5);
    f.model.close("J");
    // One call for each of begin, progress and close.
    EXPECT_EQ(heard, 3);
    f.model.close("J"); // nothing left to change
    f.model.tick();
    EXPECT_EQ(heard, 3);
    f.model.unobserve(token);
    // A real change, which the removed observer must no longer hear.
    f.model.begin("K", "K", "", true);
    EXPECT_EQ(heard, 3);
}

TEST(ToastModel, SourceLabels) {
    // The label for mixed files is a translated text, so the language has to be known.
    L10n::setLanguage("en");
    struct Case {
        std::vector<std::filesystem::path> urls;
        std::string expected;
    };
    // Extensions are compared without regard to case and shown in capitals, with a count when
    // there is more than one file. A file without an extension does not break the agreement but is
    // counted, so /a.png, /b.PNG and /c give "PNG 3". Alone, such a file gives its own name.
    const std::vector<Case> cases{
        {{"/a.png", "/b.PNG", "/c"}, "PNG 3"},
        {{"/a.png", "/b.jpg"}, "2 files"},
        {{"/d/README"}, "README"},
        {{"/d/a.png"}, "PNG"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ToastModel::sourceLabel(c.urls), c.expected) << c.expected;
}

TEST(HexColor, Parse) {
    struct Case {
        const char* text;
        std::optional<HexColor> expected;
    };
    const HexColor abc{0xA1, 0xB2, 0xC3};
    // Six hex digits in either case are needed, with at most one # before them. Spaces and tabs
    // around the text are dropped, but a line feed at the end makes it invalid, and the short form
    // #FFF is not accepted.
    const std::vector<Case> cases{
        {"a1b2c3", abc},        {" #A1B2C3 ", abc},          {"\t#a1b2c3", abc},
        {"#FFF", std::nullopt}, {"#GGGGGG", std::nullopt},   {"##A1B2C3", std::nullopt},
        {"", std::nullopt},     {"#A1B2C3\n", std::nullopt}, {"#7764E8", HexColor{0x77, 0x64, 0xE8}},
    };
    for (const auto& c : cases) EXPECT_EQ(HexColor::parse(c.text), c.expected) << c.text;
}
