// test-label: studio-presets
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/PresetsModel.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Follows presets from the built-in starters through JSON files into the profiles a Desk stores.
// record() writes one preset as JSON text, decode() turns such text into profiles, and failureOf()
// turns a refused read into its message. Fixture adds a Desk that keeps its defaults in a
// temporary folder, for the tests that import and export. Where presets are checked against
// recipes, the catalogue is installed first, by the test or by Fixture. Every record() carries the
// one id below, so a changed id after import is easy to see.
const std::string anID = "0f0e0d0c-0b0a-4908-8706-050403020100";

// Steps and quality go in as raw JSON, so a case can write null, an empty list or a number that no
// 64-bit integer holds. An empty steps argument leaves the key out altogether, which is a
// different case from null or []. Name and action are not escaped, so they must not contain quotes
// or backslashes.
std::string record(const std::string& name, const std::string& action, const std::string& steps = "",
                   const std::string& quality = "82") {
    std::string out = "{\"id\":\"" + anID + "\",\"name\":\"" + name + "\",\"action\":\"" + action +
                      "\",\"quality\":" + quality + ",\"pixels\":1600,\"pages\":\"1\"";
    if (!steps.empty()) out += ",\"steps\":" + steps;
    return out + "}";
}

std::vector<Profile> decode(const std::string& text) { return ProfileCodec::read(std::string_view(text)); }

// An empty result means the file was read. Only UserError is caught, so an exception of another
// type escapes and fails the test instead of passing for a refusal.
std::string failureOf(const fs::path& file) {
    try {
        PresetsModel::readFile(file);
    } catch (const UserError& error) {
        return error.what();
    }
    return "";
}

// The catalogue is installed before the Desk is built. desk is declared last and so is destroyed
// first, while the queue and the folder it was set up with still exist.
struct Fixture {
    TempFolder folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Desk> desk;
    Fixture() {
        RecipeSetup::install();
        desk = std::make_unique<Desk>(Desk::Setup{main, folder / "defaults.json", {}, {}});
    }
};

} // namespace

TEST(PresetsModel, StartersAreTheFourFixedPresetsWithFreshIDs) {
    RecipeSetup::install();
    const auto first = PresetsModel::starters();
    // A second call shows that ids are made per call and not fixed along with the presets.
    const auto second = PresetsModel::starters();
    ASSERT_EQ(first.size(), 4u);
    struct Row {
        const char* name;
        const char* action;
        std::int64_t quality;
        // Holding nullopt apart from a list lets the table require that single-action starters
        // have no steps at all, not an empty list.
        std::optional<std::vector<std::string>> steps;
    };
    const std::vector<Row> rows{
        {"웹 사진 1600px", "resize", 82, std::vector<std::string>{"resize", "webp"}},
        {"사진을 PDF 한 권으로", "photos-pdf", 90, std::nullopt},
        {"스캔 PDF 본문 읽기", "pdf-ocr", 90, std::nullopt},
        {"공유용 720p 영상", "video-720", 90, std::nullopt},
    };
    std::set<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(first[i].name, rows[i].name);
        EXPECT_EQ(first[i].action, rows[i].action);
        EXPECT_EQ(first[i].quality, rows[i].quality);
        EXPECT_EQ(first[i].pixels, 1600);
        EXPECT_EQ(first[i].pages, "1");
        EXPECT_EQ(first[i].steps, rows[i].steps);
        EXPECT_TRUE(first[i].resolved());
        EXPECT_TRUE(isUUID(first[i].id));
        ids.insert(first[i].id);
        ids.insert(second[i].id);
    }
    // Four starters from each of two calls give eight ids, so a single repeat within a call or
    // between the calls would make the set smaller.
    EXPECT_EQ(ids.size(), 8u);
}

TEST(PresetsModel, AStarterIsSavedWhenNameActionAndStepsMatch) {
    RecipeSetup::install();
    const Profile web = PresetsModel::starters()[0];
    const Profile pdf = PresetsModel::starters()[1];
    // Takes the starter by value, gives the copy a new id and then applies one change, so a match
    // can never come from equal ids.
    auto with = [](Profile p, auto change) {
        p.id = makeUUID();
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        Profile starter;
        std::vector<Profile> saved;
        bool expected;
    };
    // Quality, pixels and pages play no part in the match. Steps are compared as optional lists:
    // their order counts, and an empty list is not the same as no list.
    const std::vector<Case> cases{
        {"nothing saved", web, {}, false},
        {"other options", web, {with(web, [](Profile& p) { p.quality = 10, p.pixels = 3, p.pages = "9"; })}, true},
        {"other name", web, {with(web, [](Profile& p) { p.name = "웹 사진"; })}, false},
        {"steps reversed", web, {with(web, [](Profile& p) { p.steps = std::vector<std::string>{"webp", "resize"}; })}, false},
        {"no steps against steps", web, {with(web, [](Profile& p) { p.steps.reset(); })}, false},
        {"both without steps", pdf, {with(pdf, [](Profile&) {})}, true},
        {"empty steps against none", pdf, {with(pdf, [](Profile& p) { p.steps = std::vector<std::string>{}; })}, false},
        {"other action", pdf, {with(pdf, [](Profile& p) { p.action = "pdf-merge"; })}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(PresetsModel::alreadySaved(c.starter, c.saved), c.expected) << c.what;
}

TEST(PresetsModel, ImportKeepsOnlyRecordsThatCanRunAndGivesThemNewIDs) {
    RecipeSetup::install();
    struct Case {
        const char* what;
        std::string record;
        bool kept;
    };
    // Null steps count as absent, while an empty list is refused. A chain has to begin with the
    // preset's own action, so resize with webp then resize is dropped. Two crop-region steps agree
    // with their action but do not resolve to something that can run, so that record goes too.
    const std::vector<Case> cases{
        {"steps absent", record("보관", "resize"), true},
        {"chain", record("웹", "resize", "[\"resize\",\"webp\"]"), true},
        {"steps null", record("보관", "resize", "null"), true},
        {"steps empty", record("빈", "resize", "[]"), false},
        {"first step is not the action", record("다른", "resize", "[\"webp\",\"resize\"]"), false},
        {"name empty", record("", "resize"), false},
        {"unknown action", record("모름", "no-such-recipe"), false},
        {"unresolved chain", record("접힘", "crop-region", "[\"crop-region\",\"crop-region\"]"), false},
    };
    std::string all = "[";
    for (const Case& c : cases) {
        // Each record is tried alone first, so a wrong verdict is reported under its own name
        // before the combined list is checked.
        const auto kept = PresetsModel::importable(decode("[" + c.record + "]"));
        EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.what;
        if (!kept.empty()) {
            // The record is decoded again to get the id as it stood in the text, which the kept
            // preset must no longer carry.
            EXPECT_NE(kept[0].id, decode("[" + c.record + "]")[0].id) << c.what;
            EXPECT_TRUE(isUUID(kept[0].id));
        }
        // The text starts as a lone bracket, so a length above 1 means a record is already in it
        // and a comma is due.
        all += (all.size() > 1 ? "," : "") + c.record;
    }
    // A whole file keeps its order.
    const auto kept = PresetsModel::importable(decode(all + "]"));
    // The first three cases are the ones kept, so the chain named 웹 stays at index 1 between the
    // two named 보관.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].name, "웹");
}

TEST(PresetsModel, ReadingIsBoundedAndRefusesWhatDoesNotDecode) {
    RecipeSetup::install();
    TempFolder folder;
    const std::string one = "[" + record("보관", "resize") + "]";
    // Spaces after the closing bracket leave the JSON valid, so size alone decides whether the
    // file is read. The size asked for must be at least that of the record, or the unsigned
    // subtraction wraps round.
    auto padded = [&](std::size_t size) { return one + std::string(size - one.size(), ' '); };
    // The brackets balance, so depth is the only odd thing about the text. The reader has to
    // answer with its ordinary message and not run out of stack.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    struct Case {
        const char* what;
        std::string bytes;
        std::string failure; // empty: read
    };
    // The size limit is exclusive: 999,999 bytes are read and 1,000,000 are refused. Numbers must
    // be whole and fit a signed 64-bit integer, so 9223372036854775808, one past the largest, is
    // refused along with 1e30 and 82.5. Nothing is read in part: one record with missing fields
    // refuses the good one beside it.
    const std::vector<Case> cases{
        {"999,999 bytes", padded(999'999), ""},
        {"1,000,000 bytes", padded(1'000'000), PresetsModel::tooLargeText},
        {"object, not array", record("보관", "resize"), PresetsModel::badFileText},
        {"cut short", one.substr(0, one.size() - 3), PresetsModel::badFileText},
        {"empty file", "", PresetsModel::badFileText},
        {"nested 10,000 deep", deep, PresetsModel::badFileText},
        {"quality past 64 bits", "[" + record("보관", "resize", "", "9223372036854775808") + "]", PresetsModel::badFileText},
        {"quality 1e30", "[" + record("보관", "resize", "", "1e30") + "]", PresetsModel::badFileText},
        {"quality below 64 bits", "[" + record("보관", "resize", "", "-9223372036854775809") + "]", PresetsModel::badFileText},
        {"pixels 2^64", "[" + std::string("{\"id\":\"") + anID + "\",\"name\":\"n\",\"action\":\"resize\",\"quality\":82,\"pixels\":18446744073709551616,\"pages\":\"1\"}" + "]", PresetsModel::badFileText},
        {"quality a fraction", "[" + record("보관", "resize", "", "82.5") + "]", PresetsModel::badFileText},
        {"one bad record refuses all", "[" + record("보관", "resize") + ",{\"id\":\"x\"}]", PresetsModel::badFileText},
    };
    for (const Case& c : cases) {
        const fs::path file = folder.write("presets.json", c.bytes);
        EXPECT_EQ(failureOf(file), c.failure) << c.what;
    }
    EXPECT_EQ(PresetsModel::readFile(folder.write("p.json", padded(999'999))).size(), 1u);
    // The largest value that fits is read exactly, which places the limit between this number and
    // the refused one directly above it.
    EXPECT_EQ(PresetsModel::readFile(folder.write("p.json", "[" + record("x", "resize", "", "9223372036854775807") + "]"))[0].quality,
              INT64_MAX);

    // Missing, a folder, a pipe.
    EXPECT_NE(failureOf(folder / "missing.json").find("missing.json"), std::string::npos);
    fs::create_directory(folder / "folder.json");
    EXPECT_EQ(failureOf(folder / "folder.json"), PresetsModel::badFileText);
    // Nothing ever writes to this pipe, and an ordinary blocking open for reading would wait for a
    // writer for ever. The refusal therefore has to come without waiting.
    ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(failureOf(folder / "pipe.json"), PresetsModel::badFileText);
}

// The size is what the opened file yields, not what stat said: a file whose
// stat size is 0 but that gives more than the limit is refused.
TEST(PresetsModel, AFileLargerThanItsStatSizeIsRefused) {
    const fs::path pagemap = "/proc/self/pagemap";
    struct stat info {};
    // The case needs a file whose stat size really is 0, so the test is skipped where the platform
    // has none.
    if (::stat(pagemap.c_str(), &info) != 0 || info.st_size != 0) GTEST_SKIP() << "no /proc/self/pagemap with stat size 0";
    std::ifstream probe(pagemap, std::ios::binary);
    std::string bytes(1'000'000, '\0');
    probe.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A read of exactly 1,000,000 bytes is already enough to be refused, so the probe asks for no
    // more than that.
    if (probe.gcount() < 1'000'000) GTEST_SKIP() << "/proc/self/pagemap gives fewer than 1,000,000 bytes here";
    EXPECT_EQ(failureOf(pagemap), PresetsModel::tooLargeText);
}

TEST(PresetsModel, ExportRoundTripsAndImportAddsDuplicatesWithNewIDs) {
    Fixture f;
    Desk& desk = *f.desk;
    auto starters = PresetsModel::starters();
    desk.setProfiles({starters[0], starters[1]});
    const fs::path file = f.folder / "Kestrand-presets.json";

    // The mask is set so that the export's permissions can be predicted: 0666 without the bits in
    // 027 leaves 0640. It belongs to the whole process, so it is put back straight after the
    // export.
    const mode_t before = ::umask(027);
    PresetsModel::exportTo(file, desk.profiles());
    ::umask(before);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Position 1 is right after the opening bracket, so this fixes the first record completely:
    // key order, no spaces, and Korean text written as it is and not as escapes.
    EXPECT_EQ(text.find("{\"id\":\"" + starters[0].id + "\",\"name\":\"웹 사진 1600px\",\"action\":\"resize\",\"quality\":82,"
                        "\"pixels\":1600,\"pages\":\"1\",\"steps\":[\"resize\",\"webp\"]}"),
              1u);
    // Reading alone keeps the ids, which is why the lists are equal here. New ids are given only
    // on import.
    EXPECT_EQ(PresetsModel::readFile(file), desk.profiles());

    // Both presets are already on the desk under the same names, yet importing adds them again at
    // the end and returns the number added.
    EXPECT_EQ(PresetsModel::importInto(desk, file), 2u);
    ASSERT_EQ(desk.profiles().size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        Profile copy = desk.profiles()[i + 2];
        EXPECT_NE(copy.id, desk.profiles()[i].id);
        // Setting the id back to the original's lets the comparison below cover all the other
        // fields at once.
        copy.id = desk.profiles()[i].id;
        EXPECT_EQ(copy, desk.profiles()[i]);
    }
    // Stored at once.
    EXPECT_EQ(Desk(Desk::Setup{f.main, f.folder / "defaults.json", {}, {}}).profiles(), desk.profiles());

    // A file that does not decode changes nothing.
    f.folder.write("bad.json", "{}");
    // The braces are valid JSON but not an array. The throw has to come before the desk is
    // touched, so the count below stays at 4.
    EXPECT_THROW(PresetsModel::importInto(desk, f.folder / "bad.json"), UserError);
    EXPECT_EQ(desk.profiles().size(), 4u);
}

TEST(PresetsModel, ExportIntoAReadOnlyFolderLeavesTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    RecipeSetup::install();
    TempFolder folder;
    const fs::path file = folder.write("locked/Kestrand-presets.json", "old");
    // Mode 0500 lets the folder be listed and entered but not have entries added, replaced or
    // removed. It does not by itself stop writing into a file already there, so the old text
    // surviving shows that the export did not write over it in place.
    ASSERT_EQ(::chmod(file.parent_path().c_str(), 0500), 0);
    // The message is kept for later so that write permission can be given back before a check can
    // end the test, letting the folder be cleaned up.
    std::string failure;
    try {
        PresetsModel::exportTo(file, PresetsModel::starters());
    } catch (const UserError& error) {
        failure = error.what();
    }
    ::chmod(file.parent_path().c_str(), 0700);
    EXPECT_FALSE(failure.empty());
    std::ifstream in(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "old");
    // One entry means the failed export left no half-written file beside the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);
}
