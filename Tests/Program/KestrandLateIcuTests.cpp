// test-label: fixed-start
#include "Support/OpenedLibraries.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> icuLibraries = {"libicuuc.so", "libicui18n.so", "libicudata.so"};

} // namespace

// ICU and its 30 MB of data come with the first text rule that needs them
// (a name outside ASCII, a pattern, a collation), never with a listing or a
// page tool on plainly named files; work that needs them gets its result.
TEST(KestrandLateIcu, MappedOnlyByWorkThatNeedsIt) {
    KEST_REQUIRE_PROGRAM("strace");
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::TempFolder home;
    KestTest::Pdf::page(home, "one.pdf");
    std::ofstream(home / "data.json") << R"({"name": "x"})";
    std::ofstream(home / "데이터.json") << R"({"name": "x"})";
    struct Case {
        const char* arguments;
        bool icu;
        const char* made = nullptr;
    };
    const std::vector<Case> cases = {
        {"--version", false},
        {"formats", false},
        {"engines", false},
        {"presets", false},
        {"convert one.pdf --preset pdf-rotate-right -o turned", false, "turned/one.pdf"},
        {"convert 데이터.json --to yaml -o named", true, "named/데이터.yaml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::vector<std::string> libraries = KestTest::openedLibraries(home, c.arguments);
        ASSERT_TRUE(KestTest::openedOne(libraries, "libc.so")) << "strace saw no start";
        EXPECT_EQ(KestTest::openedOne(libraries, "libicuuc.so"), c.icu);
        if (!c.icu)
            for (const std::string& icu : icuLibraries) EXPECT_FALSE(KestTest::openedOne(libraries, icu)) << icu;
        if (c.made) EXPECT_TRUE(fs::exists(home / c.made)) << c.made;
    }
}

// The executable names no ICU library: one ICU function called without a
// late line would link it again, mapped at every start.
TEST(KestrandLateIcu, TheExecutableDoesNotLinkIt) {
    KEST_REQUIRE_PROGRAM("readelf");
    const auto listing = KestTest::runShell(std::string("readelf -d '") + KEST_PROGRAM + "'");
    ASSERT_EQ(listing.status, 0);
    ASSERT_NE(listing.out.find("libstdc++"), std::string::npos) << listing.out;
    for (const std::string& icu : icuLibraries) EXPECT_EQ(listing.out.find(icu), std::string::npos) << icu;
}
