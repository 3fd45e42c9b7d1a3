// test-label: speed3
#include "Support/OpenedLibraries.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

using KestTest::openedLibraries;

bool opened(const std::vector<std::string>& libraries, const std::string& name) {
    return KestTest::openedOne(libraries, name);
}

const std::vector<std::string> lateOnes = {"libarchive.so", "libxml2.so",      "libglib-2.0.so", "libz.so",
                                           "libbrotlienc.so", "libbrotlidec.so", "libdeflate.so"};

} // namespace

// What every command needs is mapped at start and nothing else: the archive,
// XML, compression and GLib libraries come with the first command that calls
// them, and then do their work.
TEST(KestrandLateLibraries, MappedOnlyByTheCommandsThatCallThem) {
    KEST_REQUIRE_PROGRAM("strace");
    KestTest::TempFolder home;
    fs::create_directories(home / "folder" / "inner");
    write(home / "folder" / "a.txt", "alpha\n");
    write(home / "folder" / "inner" / "b.txt", "beta\n");
    write(home / "data.json", R"({"name": "x", "list": [1, 2]})");
    struct Case {
        const char* arguments;
        std::vector<std::string> late; // the late libraries it must open; the others it must not
        const char* made = nullptr;    // an output it leaves, when set
    };
    const std::vector<Case> cases = {
        {"--version", {}},
        {"help", {}},
        {"formats", {}},
        {"presets", {}},
        {"convert data.json --to yaml -o out", {}, "out/data.yaml"},
        // libarchive brings the XML and zlib libraries it links itself.
        {"convert folder -r --to zip -o packed", {"libarchive.so", "libxml2.so", "libz.so"}, "packed/folder.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::vector<std::string> libraries = openedLibraries(home, c.arguments);
        ASSERT_TRUE(opened(libraries, "libc.so")) << "strace saw no start";
        for (const std::string& late : lateOnes) {
            const bool wanted = std::find(c.late.begin(), c.late.end(), late) != c.late.end();
            EXPECT_EQ(opened(libraries, late), wanted) << late;
        }
        if (c.made) {
            EXPECT_TRUE(fs::exists(home / c.made)) << c.made;
        }
    }
}

// The late libraries are not linked at all: a function the executable calls
// without a late line would link its library again, mapped at every start.
TEST(KestrandLateLibraries, TheExecutableDoesNotLinkThem) {
    KEST_REQUIRE_PROGRAM("readelf");
    const auto listing = KestTest::runShell(std::string("readelf -d '") + KEST_PROGRAM + "'");
    ASSERT_EQ(listing.status, 0);
    ASSERT_NE(listing.out.find("libstdc++"), std::string::npos) << listing.out;
    for (const std::string& late : lateOnes) EXPECT_EQ(listing.out.find(late), std::string::npos) << late;
}

// A module links every library it calls: the executable no longer brings
// them along at start, so a call it left to the executable would fail the
// first time the module ran it.
TEST(KestrandLateLibraries, EachModuleLinksTheLibrariesItCalls) {
    KEST_REQUIRE_PROGRAM("ldd");
    const fs::path folder = fs::path(KEST_PROGRAM).parent_path();
    for (const char* module :
         {"kestrand-app.so", "kestrand-image.so", "kestrand-pdf.so", "kestrand-vector.so", "kestrand-tiff.so"}) {
        SCOPED_TRACE(module);
        ASSERT_TRUE(fs::exists(folder / module));
        const auto report = KestTest::runShell("ldd -r '" + (folder / module).string() + "' 2>&1");
        std::istringstream lines(report.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("undefined symbol:") == std::string::npos) continue;
            // The layers the executable holds and exports are the modules' to take.
            if (line.find("Kest") != std::string::npos || line.find("GOMP_parallel") != std::string::npos) continue;
            ADD_FAILURE() << line;
        }
    }
}

// The modules map their heaviest libraries at their first call: pango and
// GLib for a drawing with text, libheif for a HEIC picture. Work that never
// calls them never loads them; work that does gets its result.
TEST(KestrandLateLibraries, ModulesMapTheirLateLibrariesForTheWorkThatCallsThem) {
    KEST_REQUIRE_PROGRAM("strace");
    KEST_REQUIRE_PROGRAM("readelf");
    KEST_REQUIRE_PROGRAM("vips");
    const fs::path folder = fs::path(KEST_PROGRAM).parent_path();
    struct Linked {
        const char* module;
        const char* kept; // a library it still links, so that the listing is read at all
        std::vector<const char*> late;
    };
    for (const Linked& l : {Linked{"kestrand-vector.so", "libcairo", {"libpango", "libglib-2.0", "libgobject-2.0"}},
                            Linked{"kestrand-image.so", "libvips", {"libheif"}},
                            Linked{"kestrand-app.so", "libQt6Widgets", {"libmpv"}}}) {
        SCOPED_TRACE(l.module);
        const auto listing = KestTest::runShell("readelf -d '" + (folder / l.module).string() + "'");
        ASSERT_EQ(listing.status, 0);
        ASSERT_NE(listing.out.find(l.kept), std::string::npos) << listing.out;
        for (const char* late : l.late) EXPECT_EQ(listing.out.find(late), std::string::npos) << late;
    }

    KestTest::TempFolder home;
    const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="30">)";
    write(home / "shape.svg", open + R"(<rect x="5" y="5" width="50" height="20" fill="#c00"/></svg>)");
    write(home / "words.svg", open + R"(<text x="2" y="22" font-size="20" fill="#000">Kest</text></svg>)");
    ASSERT_EQ(KestTest::runShell("vips black '" + (home / "dark.png").string() + "' 24 16 --bands 3").status, 0);
    struct Case {
        const char* arguments;
        const char* made;
        std::vector<const char*> opened, notOpened;
    };
    const std::vector<Case> cases = {
        {"convert shape.svg --to png -o a", "a/shape.png", {"kestrand-vector.so"}, {"libpango-1.0.so", "libheif.so"}},
        {"convert words.svg --to png -o b", "b/words.png", {"libpango-1.0.so", "libpangocairo-1.0.so"}, {"libheif.so"}},
        {"convert dark.png --to jpg -o c", "c/dark.jpg", {"kestrand-image.so"}, {"libheif.so"}},
        {"convert dark.png --to heic -o d", "d/dark.heic", {"kestrand-image.so", "libheif.so"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto libraries = openedLibraries(home, c.arguments);
        for (const char* name : c.opened) EXPECT_TRUE(opened(libraries, name)) << name;
        for (const char* name : c.notOpened) EXPECT_FALSE(opened(libraries, name)) << name;
        const fs::path made = home / c.made;
        ASSERT_TRUE(fs::exists(made));
        const auto width = KestTest::runShell("vipsheader -f width '" + made.string() + "'");
        EXPECT_EQ(width.status, 0) << made;
        // Drawings: something was drawn, the picture is not one flat colour.
        if (made.extension() == ".png") {
            const auto deviation = KestTest::runShell("vips deviate '" + made.string() + "'");
            EXPECT_GT(std::stod(deviation.out), 1.0) << deviation.out;
        }
    }
}
