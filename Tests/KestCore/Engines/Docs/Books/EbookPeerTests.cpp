// test-label: ebooks
// Books and comics made by the built program, judged by the programs readers use.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

fs::path convert(const fs::path& input, const std::string& to, const fs::path& out) {
    const auto run = KestTest::runProgram({"convert", input.string(), "--to", to, "-o", out.string()});
    EXPECT_EQ(run.exit, 0) << input << " → " << to << ": " << run.err;
    return out / (input.stem().string() + "." + to);
}

// Debian installs the checker as a bare jar, which only binfmt support would run directly.
constexpr const char* epubcheckJar = "/usr/share/java/epubcheck.jar";

#define KEST_REQUIRE_EPUBCHECK()                                                                                       \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("java");                                                                                  \
        if (!fs::exists(epubcheckJar)) GTEST_SKIP() << "needs epubcheck (" << epubcheckJar << ")";                     \
    } while (0)

KestTest::CommandResult epubcheck(const fs::path& epub) {
    return runShell(std::string("java -jar ") + epubcheckJar + " -q " + quoted(epub) + " 2>&1");
}

std::string plainText(const fs::path& epub) {
    return runShell("pandoc -f epub -t plain " + quoted(epub) + " 2>/dev/null").out;
}

} // namespace

TEST(EbookPeers, ComicArchivesOfEveryKindBecomePagesOfTheirPixelSize) {
    for (const char* program : {"convert", "7z", "tar", "zip", "pdfinfo", "pdfimages"}) KEST_REQUIRE_PROGRAM(program);
    KEST_REQUIRE_EPUBCHECK();
    TempFolder folder;
    const fs::path pages = folder / "pages";
    fs::create_directories(pages);
    ASSERT_EQ(runShell("cd " + quoted(pages) +
                       " && convert -size 300x400 xc:'#3060c0' 1.jpg && convert -size 500x200 gradient: 2.jpg"
                       " && convert -size 120x160 xc:orange 10.png")
                  .status,
              0);
    const struct {
        const char* name;
        const char* pack;
    } kinds[] = {{"z.cbz", "zip -q ../z.cbz 1.jpg 2.jpg 10.png"},
                 {"s.cb7", "7z a -bd ../s.cb7 1.jpg 2.jpg 10.png >/dev/null"},
                 {"t.cbt", "tar -cf ../t.cbt 1.jpg 2.jpg 10.png"}};
    for (const auto& kind : kinds) {
        ASSERT_EQ(runShell("cd " + quoted(pages) + " && " + kind.pack).status, 0) << kind.pack;
        const fs::path pdf = convert(folder / kind.name, "pdf", folder / "out");
        const std::string info = runShell("pdfinfo -f 1 -l 3 " + quoted(pdf)).out;
        for (const char* size : {"300 x 400 pts", "500 x 200 pts", "120 x 160 pts"})
            EXPECT_NE(info.find(size), std::string::npos) << kind.name << "\n" << info;
        // The JPEG pages go in as they are; the PNG is deflated.
        const std::string images = runShell("pdfimages -list " + quoted(pdf) + " | awk 'NR>2 {print $9}'").out;
        EXPECT_EQ(images, "jpeg\njpeg\nimage\n") << kind.name;
    }
    const fs::path epub = convert(folder / "z.cbz", "epub", folder / "fixed");
    const auto check = epubcheck(epub);
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST(EbookPeers, OurBooksPassTheCheckerAndKeepTheirTextThroughKobo) {
    for (const char* program : {"pandoc", "zipinfo"}) KEST_REQUIRE_PROGRAM(program);
    KEST_REQUIRE_EPUBCHECK();
    TempFolder folder;
    const fs::path md = folder.write("novel.md", "# 첫 장\n\n어느 날 아침. 그는 일어났다! 정말?\n\n"
                                                 "A second paragraph, with *emphasis* and a [link](https://example.org).\n\n"
                                                 "# Second chapter\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    const fs::path epub = convert(md, "epub", folder / "e");
    const auto check = epubcheck(epub);
    EXPECT_EQ(check.status, 0) << check.out;
    // mimetype first and stored, as readers sniff it.
    EXPECT_EQ(runShell("zipinfo " + quoted(epub) + " | sed -n 3p | awk '{print $6, $NF}'").out, "stor mimetype\n");

    const fs::path kepub = convert(epub, "kepub", folder / "k");
    const fs::path back = convert(kepub, "epub", folder / "b");
    const auto again = epubcheck(back);
    EXPECT_EQ(again.status, 0) << again.out;
    const std::string text = plainText(epub);
    EXPECT_NE(text.find("어느 날 아침."), std::string::npos) << text;
    EXPECT_EQ(plainText(back), text);
}
