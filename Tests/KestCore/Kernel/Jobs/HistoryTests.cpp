// test-label: history
#include "KestCore/Kernel/Jobs/History.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

using namespace KestCore;
using namespace std::chrono;

namespace {

// Moves the item's modification date by `shift` microseconds.
void shiftModified(const fs::path& path, std::int64_t shift) {
    // lstat and AT_SYMLINK_NOFOLLOW make both calls act on a link itself, not on its target. A
    // failed ASSERT in here leaves only this helper, so the calling test would carry on with the
    // date unshifted.
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    // Adding in whole nanoseconds lets the shift carry into the seconds: with 999,800,000 ns past
    // the second, a shift of 500 µs gives 1,000,300,000, which the split below turns into the next
    // second plus 300,000 ns. The split relies on a date after 1970, as a negative remainder is no
    // valid tv_nsec.
    std::int64_t ns = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec + shift * 1000;
    // The first slot is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time.
    timespec times[2] = {{0, UTIME_OMIT},
                         {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

FileSnapshot file(int id, const std::string& input, FileState state, std::vector<fs::path> outputs = {},
                  std::optional<std::string> message = {}) {
    FileSnapshot f;
    f.id = id;
    f.input = input;
    f.state = state;
    f.outputs = std::move(outputs);
    f.message = std::move(message);
    return f;
}

StoredDate at(double secondsSince2001) {
    // StoredDate counts microseconds from the Unix epoch, so the offset is added before scaling.
    // The cast cuts any rest below a microsecond towards zero. Negative arguments are fine:
    // at(-1.25) lies 1.25 seconds before the start of 2001.
    return StoredDate(microseconds(static_cast<std::int64_t>((secondsSince2001 + ReferenceDate::unixOffset) * 1e6)));
}

} // namespace

TEST(OutputRecord, RecordsWhatIsOnDiskAndTellsChangesWithinAMillisecond) {
    KestTest::TempFolder temp;
    OutputRecord missing = OutputRecord::recording(temp / "gone.png");
    // A path with nothing behind it still gives a record, with size 0 and no date. Such a record
    // does not count as unchanged, even though the file is just as absent now as it was when
    // recorded.
    EXPECT_EQ(missing, (OutputRecord{(temp / "gone.png").string(), 0, std::nullopt, false}));
    EXPECT_FALSE(missing.isUnchanged());
    // A missing date drops the key instead of writing null.
    EXPECT_EQ(missing.toJson().count("modified"), 0u);

    struct Case {
        const char* name;
        std::int64_t shiftMicros;
        const char* newContent; // null: unchanged content
        bool unchanged;
    };
    // Shifts below a millisecond are tolerated in both directions, while exactly 1000 µs is
    // already a change. The last two cases keep the date, so only the size can give an edit away:
    // "longer content" has 14 bytes against 7, but "CONTENT" has 7 as well and passes as
    // unchanged, because contents are not compared.
    const Case cases[] = {
        {"same", 0, nullptr, true},
        {"half-a-millisecond", 500, nullptr, true},
        {"half-a-millisecond-back", -500, nullptr, true},
        {"a-millisecond", 1000, nullptr, false},
        {"a-millisecond-back", -1000, nullptr, false},
        {"other-size", 0, "longer content", false},
        {"same-size-new-content", 0, "CONTENT", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = temp.write(std::string(c.name) + ".txt", "content");
        OutputRecord record = OutputRecord::recording(path);
        EXPECT_EQ(record.size, 7);
        ASSERT_TRUE(record.modified);
        EXPECT_EQ(record.url(), path);
        // Rewriting the file gives it a new modification date, which would hide what the size
        // alone does. The old date is therefore read before the write and put back after it.
        if (c.newContent) {
            struct stat before {};
            ::lstat(path.c_str(), &before);
            temp.write(std::string(c.name) + ".txt", c.newContent);
            timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        if (c.shiftMicros) shiftModified(path, c.shiftMicros);
        EXPECT_EQ(record.isUnchanged(), c.unchanged);
    }
    // A date on one side only is a change.
    fs::path dated = temp.write("dated.txt", "content");
    OutputRecord undated = OutputRecord::recording(dated);
    undated.modified.reset();
    EXPECT_FALSE(undated.isUnchanged());

    // A folder counts the files inside it and carries its own date.
    temp.write("folder/a.txt", "12345");
    temp.write("folder/sub/b.txt", "123");
    // The size adds up files at every depth: 5 bytes in a.txt and 3 in sub/b.txt make 8.
    OutputRecord folder = OutputRecord::recording(temp / "folder");
    EXPECT_EQ(folder.size, 8);
    EXPECT_TRUE(folder.modified);
    EXPECT_TRUE(folder.isUnchanged());
    // The new file changes the date of "sub", not that of "folder" itself, so it is the total, now
    // 9 instead of 8, that shows the change.
    temp.write("folder/sub/c.txt", "1");
    EXPECT_FALSE(folder.isUnchanged());
}

TEST(HistoryEntry, MadeFromAFinishedSnapshot) {
    KestTest::TempFolder temp;
    fs::path a = temp.write("out/a.png", "aaaa");
    fs::path b = temp.write("out/b.png", "bb");
    fs::path zip = temp.write("out/all.zip", "zzzzzz");
    JobSnapshot snapshot;
    snapshot.id = makeUUID();
    snapshot.title = "PNG로 변환";
    snapshot.presetID = "to-png";
    snapshot.presetName = "PNG";
    snapshot.state = JobState::completedWithErrors;
    // File b.png is a result of both file 0 and file 2, and a.png comes back among the shared
    // outputs below. The entry must list each path once, at its first place: a, b, then the
    // archive and the vanished file. The last file fails without a message to exercise the
    // fallback text.
    snapshot.files = {file(0, "/in/a.heic", FileState::done, {a, b}),
                      file(1, "/in/b.heic", FileState::failed, {}, "읽을 수 없어요."),
                      file(2, "/in/c.heic", FileState::done, {b}), file(3, "/in/d.heic", FileState::failed)};
    snapshot.sharedOutputs = {zip, a, temp / "out/vanished.png"};
    snapshot.message = "ZIP을 만들지 못했어요.";

    // The snapshot has no finish time yet, so the entry takes the current time, which must lie
    // between these two readings.
    auto before = ReferenceDate::now();
    HistoryEntry entry = HistoryEntry::recording(snapshot);
    auto after = ReferenceDate::now();
    EXPECT_EQ(entry.id, snapshot.id);
    EXPECT_GE(entry.date, before);
    EXPECT_LE(entry.date, after);
    EXPECT_EQ(entry.title, "PNG로 변환");
    EXPECT_EQ(entry.presetID, "to-png");
    EXPECT_EQ(entry.presetName, "PNG");
    EXPECT_EQ(entry.outcome, JobState::completedWithErrors);
    EXPECT_EQ(entry.inputs, (std::vector<std::string>{"/in/a.heic", "/in/b.heic", "/in/c.heic", "/in/d.heic"}));
    std::vector<std::string> paths;
    for (const auto& o : entry.outputs) paths.push_back(o.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{a.string(), b.string(), zip.string(), (temp / "out/vanished.png").string()}));
    EXPECT_EQ(entry.outputs[2].size, 6);
    EXPECT_EQ(entry.outputs[3], (OutputRecord{(temp / "out/vanished.png").string(), 0, std::nullopt, false}));
    // Failures follow the order of the files. One without a message gets the text "실패", and the
    // job's own message comes last with an empty path, which is why failedInputs() below returns
    // two paths and not three.
    EXPECT_EQ(entry.failures,
              (std::vector<FailureRecord>{
                  {"/in/b.heic", "읽을 수 없어요."}, {"/in/d.heic", "실패"}, {"", "ZIP을 만들지 못했어요."}}));
    EXPECT_EQ(entry.failedInputs(), (std::vector<fs::path>{"/in/b.heic", "/in/d.heic"}));
    EXPECT_FALSE(entry.retrySettings);
    EXPECT_TRUE(entry.canUndo());

    // Once a finish time is set it is used instead of the current time, cut to whole microseconds:
    // 123,456,789 ns become 123,456 µs.
    snapshot.finishedAt = system_clock::time_point(seconds(1'700'000'000)) + nanoseconds(123'456'789);
    EXPECT_EQ(HistoryEntry::recording(snapshot).date.time_since_epoch().count(), 1'700'000'000'123'456);

    // Undo needs at least one output that is not undone yet, so it is refused both when all are
    // marked and when the list is empty.
    for (auto& o : entry.outputs) o.undone = true;
    EXPECT_FALSE(entry.canUndo());
    entry.outputs.clear();
    EXPECT_FALSE(entry.canUndo());
}

namespace {

// One entry of every shape, newest first.
std::vector<HistoryEntry> everyShape() {
    // Two option groups carry a password, both starting with the same text, so that one search of
    // the encoded file finds either of them.
    Preset preset;
    preset.id = "pdf-protect";
    preset.name = "PDF 암호 걸기";
    preset.shortName = "암호";
    preset.target = FormatID("pdf");
    preset.options.pdf = PDFOptions{};
    preset.options.pdf->password = "s3cret-pdf";
    preset.options.archive = ArchiveOptions{};
    preset.options.archive->password = "s3cret-zip";
    preset.output.location = OutputLocation::subfolder("변환됨", true);

    JobRequest request;
    // No root is set, and both files lie in one folder; the settings made from this request are
    // expected to name that folder as their root. The spaces and Hangul in the paths exercise the
    // percent-encoding of URLs.
    request.preset = preset;
    request.files = {"/home/me/문서 1/a.pdf", "/home/me/문서 1/b.pdf"};
    request.askedFolder = fs::path("/home/me/고른 폴더");
    request.timeout = 60;

    std::vector<HistoryEntry> entries;
    const JobState outcomes[] = {JobState::completed, JobState::completedWithErrors,
                                 JobState::failed,    JobState::cancelled,
                                 JobState::queued,    JobState::running};
    for (std::size_t i = 0; i < std::size(outcomes); ++i) {
        HistoryEntry e;
        e.id = makeUUID();
        // Each entry is 1000 seconds older than the one before it, which keeps the list newest
        // first.
        e.date = at(700'000'000.123456 - static_cast<double>(i) * 1000);
        e.title = "작업 " + std::to_string(i);
        e.presetID = preset.id;
        e.presetName = preset.name;
        e.outcome = outcomes[i];
        entries.push_back(e);
    }
    entries[0].inputs = {"/home/me/a.pdf"};
    // The three outputs cover a plain one, one without a date, and one that strains the format:
    // quotes and a backslash in the path, a size beyond 32 bits, and a date before 2001, which is
    // written as a negative number.
    entries[0].outputs = {{"/home/me/a.enc.pdf", 1234, at(699'999'999.5), false},
                          {"/home/me/gone.pdf", 0, std::nullopt, true},
                          {"/home/me/\"quoted\"\\back/folder", 9'000'000'000'000LL, at(-1.25), true}};
    entries[0].retrySettings = RetrySettings(request, OutputLocation::default_(), true);
    entries[1].inputs = {"/home/me/x.pdf", "/home/me/y.pdf"};
    entries[1].failures = {{"/home/me/y.pdf", "암호가 틀려요."}, {"", "작업 전체 실패"}};
    entries[1].retrySettings = RetrySettings();
    entries[2].failures = {{"", "시간 초과"}};
    // The request is reused with an explicit root and no asked folder, the reverse of what entry 0
    // was made from.
    request.root = fs::path("/srv/share");
    request.askedFolder.reset();
    entries[3].retrySettings = RetrySettings(request, OutputLocation::custom("~/Out", true), false);
    return entries;
}

} // namespace

TEST(HistoryFile, EveryShapeReadsBackEqualAndKeepsNoPassword) {
    std::vector<HistoryEntry> entries = everyShape();
    std::string text = HistoryFile::encode(entries);
    EXPECT_EQ(HistoryFile::decode(text), entries);

    // The round trip above would also succeed with passwords kept in the file, so the raw text is
    // searched for the values and for the key.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("\"password\""), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    // With 0 as the start position, rfind can match only at the very beginning, so this is a
    // prefix test.
    EXPECT_EQ(text.rfind("[\n  {\n    \"date\": ", 0), 0u) << "pretty-printed";
    Json json = JsonText::parse(text);
    ASSERT_TRUE(json.is_array());
    EXPECT_EQ(json[0]["title"], "작업 0"); // newest first, as given
    EXPECT_EQ(json[0]["date"].get<double>(), 700'000'000.123456);
    EXPECT_EQ(json[0]["outputs"][1].count("modified"), 0u);
    EXPECT_EQ(json[2].count("retrySettings"), 0u);
    // Folders are written as file URLs with a closing slash, with the UTF-8 bytes of Hangul and
    // the spaces percent-encoded.
    EXPECT_EQ(json[0]["retrySettings"]["askedFolder"], "file:///home/me/%EA%B3%A0%EB%A5%B8%20%ED%8F%B4%EB%8D%94/");
    EXPECT_EQ(json[0]["retrySettings"]["root"], "file:///home/me/%EB%AC%B8%EC%84%9C%201/");
    EXPECT_EQ(json[1]["retrySettings"].count("root"), 0u);
    EXPECT_EQ(json[0]["id"], entries[0].id);
    EXPECT_TRUE(json[0]["outputs"][2]["size"].is_number_integer());
    // Keys come out sorted.
    EXPECT_LT(text.find("\"date\""), text.find("\"failures\""));
    EXPECT_LT(text.find("\"presetName\""), text.find("\"retrySettings\""));

    // A lower-case id reads as upper case; a wrong one cannot be written.
    json[0]["id"] = "abcdef01-2345-4678-9abc-def012345678";
    EXPECT_EQ(HistoryFile::decode(json.dump())[0].id, "ABCDEF01-2345-4678-9ABC-DEF012345678");
    // Encoding refuses an id that decoding would reject, so a file that can't be read back is not
    // produced.
    entries[0].id = "job-1";
    EXPECT_THROW(HistoryFile::encode(entries), JsonError);
}

TEST(HistoryFile, OneFaultAnywhereFailsTheWholeFile) {
    const Json good = JsonText::parse(HistoryFile::encode(everyShape()));
    ASSERT_EQ(HistoryFile::decode(good.dump()).size(), 6u);
    // These edits mark what the reader tolerates: an optional key left out, a key it doesn't know,
    // and null in place of an optional date. The table below holds what it must refuse.
    Json lenient = good;
    lenient[1].erase("retrySettings");
    lenient[0]["unknownKey"] = {1, 2};
    lenient[0]["outputs"][0]["modified"] = nullptr;
    EXPECT_NO_THROW(HistoryFile::decode(lenient.dump()));

    using Edit = void (*)(Json&);
    struct Case {
        const char* what;
        Edit edit;
    };
    const Case cases[] = {
        {"output without undone",
         [](Json& j) {
             // The last entry has no outputs of its own, so it borrows those of the first. The
             // fault then sits in the last output of the last entry, and a reader that stopped
             // early would miss it.
             j[5]["outputs"] = j[0]["outputs"];
             j[5]["outputs"][2].erase("undone");
         }},
        {"undone as text", [](Json& j) { j[0]["outputs"][0]["undone"] = "false"; }},
        {"size as text", [](Json& j) { j[0]["outputs"][0]["size"] = "1234"; }},
        {"size with a fraction", [](Json& j) { j[0]["outputs"][0]["size"] = 12.5; }},
        {"output without path", [](Json& j) { j[0]["outputs"][1].erase("path"); }},
        {"unknown outcome", [](Json& j) { j[3]["outcome"] = "done"; }},
        {"malformed id", [](Json& j) { j[4]["id"] = "not-a-uuid"; }},
        {"missing date", [](Json& j) { j[2].erase("date"); }},
        {"date as text", [](Json& j) { j[2]["date"] = "2024-01-01"; }},
        {"missing inputs", [](Json& j) { j[1].erase("inputs"); }},
        {"input not a string", [](Json& j) { j[0]["inputs"][0] = 1; }},
        {"failure without path", [](Json& j) { j[1]["failures"][1].erase("path"); }},
        {"null title", [](Json& j) { j[1]["title"] = nullptr; }},
        {"root not a URL", [](Json& j) { j[0]["retrySettings"]["root"] = "/home/me"; }},
        {"root of another scheme", [](Json& j) { j[3]["retrySettings"]["root"] = "https://example.org/"; }},
        {"retry without flag", [](Json& j) { j[0]["retrySettings"].erase("needsPDFPassword"); }},
        {"retry without preset", [](Json& j) { j[1]["retrySettings"].erase("preset"); }},
        {"not an array", [](Json& j) { j = Json::object(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case edits a fresh copy, so the exception can come only from its own fault.
        Json broken = good;
        c.edit(broken);
        EXPECT_THROW(HistoryFile::decode(broken.dump()), JsonError);
    }
    // Text cut off in the middle is a syntax error rather than a wrong shape, and must surface as
    // the same exception type.
    EXPECT_THROW(HistoryFile::decode("[{\"id\": "), JsonError);
}
