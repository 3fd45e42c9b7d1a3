// test-label: output
#include "KestCore/Kernel/Output/OutputRule.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

using namespace KestCore;
using Kind = OutputLocation::Kind;

// Reading is lenient about what is absent and strict about what is present with a wrong type,
// while writing spells out the defaults too. A key added to the rule therefore has to be added to
// the expected JSON here.
TEST(OutputRule, JsonReadsDefaultsAndWritesAllTenKeys) {
    OutputRule empty = OutputRule::fromJson(Json::object(), "");
    EXPECT_EQ(empty, OutputRule());
    Json written = empty.toJson();
    EXPECT_EQ(written, Json::parse(R"({
        "location": {"default": {}}, "conflict": "rename", "pattern": "{name}", "renameSteps": [],
        "keepDates": false, "zipResult": false, "onlyIfSmaller": false, "replaceOriginal": false,
        "trashOriginal": false, "moveInsteadOfCopy": false})"));

    // Each of the ten fields gets a value other than its default, so one lost in toJson or
    // fromJson makes the round trip unequal.
    OutputRule full;
    full.location = OutputLocation::custom("~/Out", true);
    full.conflict = ConflictPolicy::skip;
    full.pattern = "{name}-{index}";
    full.renameSteps = {RenameStep::of(RenameStep::Kind::lowercase), RenameStep::prefix("x")};
    full.keepDates = full.zipResult = full.onlyIfSmaller = full.replaceOriginal = full.trashOriginal =
        full.moveInsteadOfCopy = true;
    EXPECT_EQ(OutputRule::fromJson(full.toJson(), ""), full);
    // The built-in "converted" location is an ordinary subfolder in JSON and has no key of its
    // own.
    EXPECT_EQ(OutputLocation::converted().toJson(),
              Json::parse(R"({"subfolder":{"name":"converted","onlyWhenMany":false}})"));

    struct Good {
        const char* json;
        OutputRule rule;
    };
    OutputRule emptyPattern;
    emptyPattern.pattern = "";
    OutputRule same;
    same.location = OutputLocation::same();
    OutputRule overwrite;
    overwrite.conflict = ConflictPolicy::overwrite;
    // A null value counts as a missing key, but an empty pattern is a real value and is kept.
    // Unknown keys are ignored at the top level, beside the location's own key and inside its
    // object.
    const Good good[] = {
        {R"({"keepDates": null, "pattern": null, "location": null})", OutputRule()},
        {R"({"pattern": ""})", emptyPattern},
        {R"({"location": {"same": {}, "elsewhere": 1}, "unknown": [1]})", same},
        {R"({"location": {"same": {"ignored": true}}})", same},
        {R"({"conflict": "overwrite"})", overwrite},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.json);
        EXPECT_EQ(OutputRule::fromJson(Json::parse(g.json), ""), g.rule);
    }

    struct Bad {
        const char* json;
        const char* message;
    };
    // Policy names are case-sensitive, so "Skip" fails where "skip" would decode, and the number 1
    // is not accepted as a boolean. A location must hold exactly one known key: both none and two
    // are refused. Inside a location a missing key is an error, unlike at the top level.
    const Bad bad[] = {
        {R"({"conflict": "Skip"})", "expected one of"},
        {R"({"conflict": "replace"})", "expected one of"},
        {R"({"keepDates": 1})", "expected a boolean"},
        {R"({"pattern": 5})", "expected a string"},
        {R"({"renameSteps": {}})", "expected an array"},
        {R"({"renameSteps": [{"upper": {}}]})", "Invalid number of keys found, expected one."},
        {R"({"location": {"same": {}, "custom": {"path": "/x", "keepTree": false}}})",
         "location: Invalid number of keys found, expected one."},
        {R"({"location": {}})", "Invalid number of keys found, expected one."},
        {R"({"location": {"same": true}})", "expected an object"},
        {R"({"location": {"subfolder": {"name": "out"}}})", "missing key"},
        {R"({"location": {"custom": {"path": 1, "keepTree": true}}})", "expected a string"},
        {R"({"location": "same"})", "expected an object"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.json);
        try {
            OutputRule::fromJson(Json::parse(b.json), "");
            // Reaching this line means that bad input was decoded without an exception.
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            // The message is searched for a fragment because the text can begin with the place of
            // the error, as in "location: Invalid number of keys found".
            EXPECT_NE(std::string(error.what()).find(b.message), std::string::npos) << error.what();
        }
    }
    try {
        // With an empty path and the location as the outermost value there is no place to name, so
        // the message can be compared whole.
        OutputLocation::fromJson(Json::parse(R"({"same":{},"custom":{}})"), "");
        ADD_FAILURE();
    } catch (const JsonError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

TEST(OutputRule, ResolvesFolders) {
    // The "~" in the custom folders must expand to this temporary home, which the expected paths
    // are built from.
    KestTest::IsolatedHome home;
    const fs::path input = "/A/x/y/f.png";
    struct Case {
        const char* what;
        OutputLocation location;
        OutputContext context;
        fs::path expected;
    };
    // The first context value is the location that a rule set to "default" falls back on. When
    // that is "default" as well, the result is the input's own folder, so the lookup ends.
    const OutputLocation def = OutputLocation::default_();
    // The number in the context is how many inputs there are, which "only when many" compares: 1
    // stays in /A/x/y and 2 goes to /A/x/y/out. A custom folder that keeps the tree appends the
    // part below the root: /A/x/y with root /A gives x/y under Out. Without a root, or with one
    // that does not contain the input, the result is flat. A subfolder name cannot climb out of
    // the input's folder: "../a:b" becomes "_a_b".
    const Case cases[] = {
        {"same", OutputLocation::same(), {def, 1}, "/A/x/y"},
        {"default of default", def, {def, 3}, "/A/x/y"},
        {"default as subfolder", def, {OutputLocation::converted(), 1}, "/A/x/y/converted"},
        {"empty subfolder name", OutputLocation::subfolder("", false), {def, 1}, "/A/x/y/converted"},
        {"unsafe subfolder name", OutputLocation::subfolder("../a:b", false), {def, 1}, "/A/x/y/_a_b"},
        {"only when many, one", OutputLocation::subfolder("out", true), {def, 1}, "/A/x/y"},
        {"only when many, two", OutputLocation::subfolder("out", true), {def, 2}, "/A/x/y/out"},
        {"asked", OutputLocation::askEveryTime(), {def, 1, std::nullopt, fs::path("/Chosen")}, "/Chosen"},
        {"custom keeping the tree",
         OutputLocation::custom("~/Out", true),
         {def, 1, fs::path("/A")},
         home.path() / "Out/x/y"},
        {"custom, no root", OutputLocation::custom("~/Out", true), {def, 1}, home.path() / "Out"},
        {"custom, flat", OutputLocation::custom("/Flat", false), {def, 1, fs::path("/A")}, "/Flat"},
        {"custom, root elsewhere", OutputLocation::custom("/Out", true), {def, 1, fs::path("/B")}, "/Out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OutputRule rule;
        rule.location = c.location;
        EXPECT_EQ(rule.directory(input, c.context), c.expected);
    }
    OutputRule ask;
    ask.location = OutputLocation::askEveryTime();
    // Asking needs a folder already chosen in the context; without one there is nothing to return,
    // so it throws.
    EXPECT_THROW(ask.directory(input, {def, 1}), OutputError);
    OutputRule byDefault;
    try {
        // The same error must appear when the asking comes from the context's default and not from
        // the rule itself.
        byDefault.directory(input, {OutputLocation::askEveryTime(), 1});
        ADD_FAILURE();
    } catch (const OutputError& error) {
        EXPECT_EQ(error, OutputError::needsFolder());
        EXPECT_STREQ(error.what(), "저장할 폴더를 고르세요.");
    }
}

// The part of the folder below the root is appended to the base, and a folder outside the root
// gives the bare base.
TEST(OutputRule, Mirror) {
    const std::string composed = "\xED\x95\x9C", decomposed = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
    struct Case {
        fs::path folder;
        std::optional<fs::path> root;
        fs::path expected;
    };
    // Dots are resolved first, so /A/x/../z/./w is z/w below /A, and a trailing slash on the root
    // changes nothing. Letter case counts here, unlike in the reserver's keys: "photos" is not
    // inside "Photos". Composed and decomposed forms still match.
    const Case cases[] = {
        {"/A/x/y", fs::path("/A"), "/Base/x/y"},
        {"/A", fs::path("/A/"), "/Base"},
        {"/A/x/../z/./w", fs::path("/A"), "/Base/z/w"},
        {"/A/photos/x", fs::path("/A/Photos"), "/Base"},
        {"/A", fs::path("/A/x"), "/Base"},
        {"/A/x", std::nullopt, "/Base"},
        {"/" + decomposed + "/x", fs::path("/" + composed), "/Base/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        EXPECT_EQ(OutputRule::mirror(c.folder, c.root, "/Base"), c.expected);
    }
}

TEST(OutputRule, StemAndSameFormat) {
    OutputRule rule;
    rule.pattern = "{name} ({ext})";
    rule.renameSteps = {RenameStep::of(RenameStep::Kind::uppercase)};
    // Only the last extension is cut, so the name is "archive.tar". The uppercase step changes
    // that name before it goes into the pattern, which is why "(zip)" stays in lower case.
    EXPECT_EQ(rule.stem("/in/archive.tar.gz", "zip", "ZIP", 1, 1, {}), "ARCHIVE.TAR (zip)");

    // Replacing needs both the switch and an unchanged format. Case, a leading dot and the
    // spelling pairs jpeg/jpg and tif/tiff make no difference; png to jpg does.
    const std::tuple<bool, const char*, const char*, bool> cases[] = {{true, "/in/a.JPEG", "jpg", true},
                                                                      {true, "/in/a.jpg", ".JPG", true},
                                                                      {true, "/in/a.png", "jpg", false},
                                                                      {false, "/in/a.jpg", "jpg", false},
                                                                      {true, "/in/tif.TIF", "tiff", true}};
    for (const auto& [replace, input, ext, expected] : cases) {
        SCOPED_TRACE(std::string(input) + " to " + ext);
        rule.replaceOriginal = replace;
        EXPECT_EQ(rule.canReplace(input, ext), expected);
    }
}

TEST(FileOps, SizeAndDates) {
    KestTest::TempFolder temp;
    temp.write("tree/a", std::string(10, 'a'));
    temp.write("tree/deep/b", std::string(20, 'b'));
    fs::create_directories(temp / "tree/empty");
    temp.write("big", std::string(1000, 'x'));
    fs::create_directory_symlink(temp.path(), temp / "tree/loop"); // counted as a link, never walked
    // A symbolic link's own size is the byte length of its target path. The expected sum is thus
    // 10 + 20 plus that length, and neither the folders themselves nor the file "big" outside the
    // tree add to it.
    const std::int64_t linkSize = static_cast<std::int64_t>(temp.path().string().size());
    EXPECT_EQ(FileOps::size(temp / "tree"), 30 + linkSize);
    EXPECT_EQ(FileOps::size(temp / "tree/deep/b"), 20);
    EXPECT_EQ(FileOps::size(temp / "missing"), 0);

    fs::path from = temp.write("from", "x"), to = temp.write("to", "y");
    // UTIME_OMIT leaves the access time alone and sets just the modification time. The uneven
    // nanoseconds would expose a copy that rounds to seconds or microseconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    FileOps::copyDates(from, to);
    struct stat info;
    ASSERT_EQ(stat(to.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
    FileOps::copyDates(temp / "missing", to); // nothing happens, nothing thrown
}

TEST(FileOps, ZipHoldsTheStagedNamesAtItsTopLevel) {
    KEST_REQUIRE_PROGRAM("bsdtar");
    KestTest::TempFolder temp;
    // The inputs come from different folders, but the archive must hold their bare names. The
    // folder "tree" goes in whole, with its inner path kept.
    std::vector<fs::path> files = {temp.write("in/one.txt", "first"), temp.write("other/사진.png", "second")};
    temp.write("tree/inner/deep.txt", "deep");
    files.push_back(temp / "tree");
    fs::create_directories(temp / "out");
    FileOps::zip(files, temp / "out/result.zip", temp / "work/zip", nullptr);
    // Sorting makes the check independent of the order in which entries were stored.
    auto listing = KestTest::runShell("bsdtar -tf '" + (temp / "out/result.zip").string() + "' | sort");
    ASSERT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out, "one.txt\ntree/\ntree/inner/\ntree/inner/deep.txt\n사진.png\n");
    auto content = KestTest::runShell("bsdtar -xOf '" + (temp / "out/result.zip").string() + "' 사진.png");
    EXPECT_EQ(content.out, "second");
    // Nothing but the archive is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "out"), fs::directory_iterator()), 1);
}

TEST(FileOps, ZipFailuresLeaveNothingAndReplaceNothing) {
    KestTest::TempFolder temp;
    fs::create_directories(temp / "out");
    // Two files of one name: the second cannot be staged.
    std::vector<fs::path> twins = {temp.write("a/same.txt", "1"), temp.write("b/same.txt", "2")};
    EXPECT_THROW(FileOps::zip(twins, temp / "out/twins.zip", temp / "stage1"), FileError);
    EXPECT_FALSE(SafeMove::exists(temp / "out/twins.zip"));

    // A file already at the archive's name stays as it was.
    fs::path taken = temp.write("out/taken.zip", "user's file");
    EXPECT_THROW(FileOps::zip({temp.write("c/x.txt", "x")}, taken, temp / "stage2"), FileError);
    EXPECT_EQ(KestTest::readText(taken), "user's file");

    CancelToken token;
    // The token is cancelled before the call, so zip has to notice it by itself and throw instead
    // of finishing the archive.
    token.cancel();
    EXPECT_THROW(FileOps::zip({temp.write("d/y.txt", "y")}, temp / "out/cancelled.zip", temp / "stage3", &token),
                 CancelledError);
    // The one entry is taken.zip from above; a partial archive or temporary file left by any of
    // the three failures would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "out"), fs::directory_iterator()), 1);

    // The archive library failing (no folder to write into) gives the user's message.
    try {
        // The input is the file written for the taken.zip case, so this also relies on that failed
        // call having left its source in place.
        FileOps::zip({temp / "c/x.txt"}, temp / "no/such/folder/x.zip", temp / "stage4");
        ADD_FAILURE();
    } catch (const WorkError& error) {
        EXPECT_STREQ(error.what(), "ZIP을 만들지 못했어요.");
    }
}

TEST(FileOps, TrashIsInjectableAndTheSystemTrashNeverDeletes) {
    std::vector<fs::path> trashed;
    // The trash action is passed in as a function, so the path "/x" is only recorded and need not
    // exist.
    FileOps fake([&](const fs::path& path) { trashed.push_back(path); });
    fake.trash("/x");
    EXPECT_EQ(trashed, std::vector<fs::path>{"/x"});

    KestTest::IsolatedHome home;
    fs::path data = home.path() / "data";
    // The system trash is looked up under XDG_DATA_HOME, so this keeps the test out of the real
    // user's trash. It has to be set before the first call to the system trash below.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    fs::create_directories(data);
    fs::path file = home.path() / "docs/report.txt";
    fs::create_directories(file.parent_path());
    { std::ofstream(file) << "content"; }
    // A Trash that cannot be made: the move throws and the file stays.
    { std::ofstream(data / "Trash") << "not a folder"; }
    // A plain file sits where the Trash folder belongs. The move must fail with the report intact,
    // not fall back to deleting it.
    EXPECT_THROW(FileOps::system().trash(file), UserError);
    EXPECT_EQ(KestTest::readText(file), "content");

    // With the blocking file gone, trash creates the folders it needs by itself.
    fs::remove(data / "Trash");
    FileOps::system().trash(file);
    EXPECT_FALSE(SafeMove::exists(file));
    // The Trash keeps the content under files and a matching .trashinfo under info. The Path entry
    // there holds the original location, which a restore depends on.
    EXPECT_EQ(KestTest::readText(data / "Trash/files/report.txt"), "content");
    std::string info = KestTest::readText(data / "Trash/info/report.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path=" + file.string()), std::string::npos);
    // A missing file is reported as an error and not treated as already trashed.
    EXPECT_THROW(FileOps::system().trash(home.path() / "docs/missing.txt"), UserError);
}
