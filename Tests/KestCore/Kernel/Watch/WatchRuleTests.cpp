// test-label: watch
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Kernel/Library/WatchRule.hpp"
#include "KestCore/Kernel/Watch/WatchRequest.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

WatchRule ruleAt(const std::string& folder) {
    WatchRule rule;
    rule.id = "AAAAAAAA-0000-4000-8000-000000000001";
    rule.folder = folder;
    rule.presetID = "to-png";
    return rule;
}

} // namespace

TEST(WatchRule, JsonDefaultsAndRefusals) {
    // Only the folder and the preset are required. The checks below fix what every other field
    // becomes when its key is absent.
    WatchRule rule = WatchRule::fromJson(Json::parse(R"({"folder": "~/in", "presetID": "to-png"})"), "");
    EXPECT_TRUE(isUUID(rule.id));
    EXPECT_FALSE(rule.includeSubfolders);
    EXPECT_EQ(rule.outputFolder, "converted");
    EXPECT_TRUE(rule.include.empty());
    EXPECT_EQ(rule.pattern, "{name}");
    EXPECT_TRUE(rule.renameSteps.empty());
    EXPECT_EQ(rule.after, WatchAfter::keep);
    EXPECT_TRUE(rule.enabled);
    Json json = rule.toJson();
    // All ten fields are written, those with default values too, so a saved rule does not depend
    // on later defaults.
    EXPECT_EQ(json.size(), 10u);
    EXPECT_EQ(json["after"], "keep");
    EXPECT_EQ(WatchRule::fromJson(json, ""), rule);
    // A missing id is made anew at each decoding, so the same text read twice gives two different
    // rules. The id has to be saved for a rule to keep its identity.
    EXPECT_NE(WatchRule::fromJson(Json::parse(R"({"folder": "/a", "presetID": "x"})"), "").id,
              WatchRule::fromJson(Json::parse(R"({"folder": "/a", "presetID": "x"})"), "").id);

    // A missing required key, an unknown choice, a value of the wrong type and a malformed id are
    // each refused, with no default put in their place.
    for (const char* text :
         {R"({"presetID": "x"})", R"({"folder": "/a"})", R"({"folder": "/a", "presetID": "x", "after": "trash"})",
          R"({"folder": "/a", "presetID": "x", "enabled": "yes"})",
          R"({"folder": "/a", "presetID": "x", "id": "not-a-uuid"})"})
        EXPECT_THROW(WatchRule::fromJson(Json::parse(text), ""), JsonError) << text;
}

TEST(WatchRule, DerivedFolders) {
    // Must come before Paths::home() is asked, so that "~" leads to the temporary home in both the
    // rule and the expected paths.
    KestTest::IsolatedHome home;
    const fs::path homePath = Paths::home();
    struct Case {
        std::string outputFolder;
        fs::path expected;
    } cases[] = {
        {"", "/w/in/converted"},
        {"  \t", "/w/in/converted"},
        {"out/png", "/w/in/out/png"},
        {"/elsewhere/results/", "/elsewhere/results"},
        {"~/results", homePath / "results"},
        {"../side", "/w/side"},
    };
    for (const auto& c : cases) {
        // The extra "." and the closing slash are there to show that root() returns the path in
        // its plain form.
        WatchRule rule = ruleAt("/w/./in/");
        rule.outputFolder = c.outputFolder;
        EXPECT_EQ(rule.root(), fs::path("/w/in"));
        EXPECT_EQ(rule.outputDirectory(), c.expected) << c.outputFolder;
        // The originals folder stays inside the watched one whatever the output folder is.
        EXPECT_EQ(rule.originalsDirectory(), fs::path("/w/in/originals"));
    }
    EXPECT_EQ(ruleAt("~/in").root(), homePath / "in");
}

TEST(WatchRule, WhichFilesAreConsidered) {
    struct Case {
        std::string path;
        bool direct, recursive;
    } cases[] = {
        {"/w/in/a.png", true, true},
        {"/w/in/sub/a.png", false, true},
        {"/w/in", false, false},
        {"/w/in/", false, false},
        {"/w/input/a.png", false, false},
        {"/w/other/a.png", false, false},
        {"/w/in/.cache/a.png", false, false},
        {"/w/in/.a.png", false, false},
        {"/w/in/a.png.crdownload", false, false},
        {"/w/in/a.PART", false, false},
        {"/w/in/a.download", false, false},
        {"/w/in/~$report.docx", false, false},
        {"/w/in/x.kestrand-tmp.png", false, false},
        {"/w/in/converted/a.png", false, false},
        {"/w/in/originals/a.png", false, false},
        {"/w/in/sub/../b.png", true, true},
    };
    // Both settings give the same answers: the originals folder is left out even when the rule
    // keeps files in place, so files moved there earlier are not picked up again.
    for (auto after : {WatchAfter::keep, WatchAfter::moveToOriginals})
        for (const auto& c : cases) {
            WatchRule rule = ruleAt("/w/in");
            rule.after = after;
            // Paths are compared by whole parts after tidying: "/w/input" is not inside "/w/in",
            // and "sub/../b.png" counts as lying directly in the folder. Hidden names, unfinished
            // downloads and the program's own working files are refused at any depth.
            EXPECT_EQ(rule.shouldConsider(c.path), c.direct) << c.path;
            rule.includeSubfolders = true;
            EXPECT_EQ(rule.shouldConsider(c.path), c.recursive) << c.path;
        }
    WatchRule inside = ruleAt("/w/in");
    // Everything in the watched folder now lies in the output folder too, where files count as
    // results, so nothing is considered.
    inside.outputFolder = "/w"; // the output folder holds the watched folder
    EXPECT_FALSE(inside.shouldConsider("/w/in/a.png"));
}

TEST(WatchRule, IncludePatterns) {
    struct Case {
        std::vector<std::string> include;
        std::string name;
        bool matches;
    } cases[] = {
        {{}, "anything", true},
        {{" ", "\t"}, "anything", true},
        {{"*.PNG"}, "a.png", true},
        {{"*.PNG"}, "b.Png", true},
        {{"*.png"}, "a.jpg", false},
        {{".jpg"}, "a.JPG", true},
        {{".jpg"}, "a.jpeg", true},
        {{"jpg"}, "a.png", false},
        {{"report[0-9].pdf"}, "Report7.pdf", true},
        {{"report[0-9].pdf"}, "Reportx.pdf", false},
        {{"zzz"}, "a.zzz", true},
        {{"zzz"}, "azzz", false},
        {{"*"}, ".hidden", true},
        {{"pdf", " png "}, "a.png", true},
        {{"?.png"}, "ab.png", false},
    };
    // An entry with wildcards is matched against the whole name, and a bare word or ".word"
    // against the file's type. That is why ".jpg" also accepts "a.jpeg", while an unknown type
    // such as "zzz" needs that very extension. Blank entries are dropped, and a list with nothing
    // left accepts every file.
    for (const auto& c : cases) {
        WatchRule rule = ruleAt("/w");
        rule.include = c.include;
        // The list may be empty, so its first entry is read only after a check.
        EXPECT_EQ(rule.matchesFilters(c.name), c.matches) << c.name << " " << (c.include.empty() ? "" : c.include[0]);
    }
}

TEST(WatchRule, RequestsWithinALibrary) {
    WatchRule rule = ruleAt("/w/Inbox");
    rule.includeSubfolders = true;
    rule.pattern = "{name}-w";
    rule.renameSteps = {RenameStep::of(RenameStep::Kind::lowercase)};
    Library library = Library::defaults();
    Preset preset = *library.preset("to-png");
    // These three options would alter or remove the original. They are switched on here so that
    // the checks below can show the request switching them off, while the conflict policy and the
    // dates pass through.
    preset.output.replaceOriginal = true;
    preset.output.trashOriginal = true;
    preset.output.moveInsteadOfCopy = true;
    preset.output.conflict = ConflictPolicy::skip;
    preset.output.keepDates = true;
    // Puts the changed preset into the library, because watchRequest is given the library and
    // looks the preset up by the rule's id.
    std::replace_if(
        library.presets.begin(), library.presets.end(), [](auto& p) { return p.id == "to-png"; }, preset);
    library.watchRules = {rule};

    const std::vector<fs::path> files{"/w/Inbox/b.jpg", "/w/Inbox/a.jpg"};
    auto request = watchRequest(rule, files, library);
    ASSERT_TRUE(request);
    // The files keep the order in which they were given, with "b.jpg" before "a.jpg".
    EXPECT_EQ(request->files, files);
    EXPECT_EQ(request->title, "Inbox 감시: " + preset.name);
    EXPECT_EQ(request->root, fs::path("/w/Inbox"));
    EXPECT_FALSE(request->askedFolder);
    EXPECT_FALSE(request->timeout);
    const OutputRule& out = request->preset.output;
    EXPECT_EQ(out.location, OutputLocation::custom("/w/Inbox/converted", true));
    EXPECT_EQ(out.pattern, "{name}-w");
    EXPECT_EQ(out.renameSteps, rule.renameSteps);
    EXPECT_EQ(out.conflict, ConflictPolicy::skip);
    EXPECT_TRUE(out.keepDates);
    // The rule decides what happens to the original, so none of the preset's own options for it
    // may remain.
    EXPECT_FALSE(out.replaceOriginal || out.trashOriginal || out.moveInsteadOfCopy);

    WatchRule disabled = rule;
    disabled.enabled = false;
    library.watchRules = {disabled};
    EXPECT_FALSE(watchRequest(disabled, files, library));
    // The library still holds the rule without this filter. A rule that was edited after its files
    // were handed on yields no request.
    WatchRule edited = rule;
    edited.include = {"png"};
    library.watchRules = {rule};
    EXPECT_FALSE(watchRequest(edited, files, library));

    // An unknown preset and one that cannot be used for watching end in the same message. Both
    // throw, unlike a disabled rule, which quietly gives no request.
    for (std::string presetID : {"no-such-preset", "grp-nup"}) {
        WatchRule other = rule;
        other.presetID = presetID;
        library.watchRules = {other};
        try {
            watchRequest(other, files, library);
            ADD_FAILURE() << presetID;
        } catch (const WorkError& e) {
            EXPECT_EQ(e.message(), L10n::t("preset.watchUnsupported"));
        }
    }
}

// The path below the watched folder is rebuilt inside "originals", so files of the same name from
// different folders stay apart.
TEST(WatchRule, MoveToOriginalsMirrorsFoldersAndNeverReplaces) {
    KestTest::TempFolder temp;
    WatchRule rule = ruleAt(temp.path().string());
    rule.includeSubfolders = true;
    fs::path deep = temp.write("a/b/x.png", "first");
    fs::path moved = rule.moveToOriginals(deep);
    EXPECT_EQ(moved, temp / "originals/a/b/x.png");
    EXPECT_EQ(KestTest::readText(moved), "first");
    EXPECT_FALSE(fs::exists(deep));

    // The same path is used again, so its place in "originals" is taken. The second file gets a
    // counter and the first one stays as it was.
    temp.write("a/b/x.png", "second");
    EXPECT_EQ(rule.moveToOriginals(temp / "a/b/x.png"), temp / "originals/a/b/x (2).png");
    EXPECT_EQ(KestTest::readText(moved), "first");

    fs::path top = temp.write("y.png", "top");
    EXPECT_EQ(rule.moveToOriginals(top), temp / "originals/y.png");
    // A file that is already gone raises an error, so the caller cannot take it for moved.
    EXPECT_THROW(rule.moveToOriginals(temp / "gone.png"), FileError);
}
