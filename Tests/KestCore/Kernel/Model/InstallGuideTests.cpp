// test-label: formats
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;

// Checks the install hints shown for missing programs and how they are added to an error message.
// A hint is looked up by exact key, and decorate joins it to the message. Aliases such as soffice
// and libreoffice must give the same text.
TEST(InstallGuide, HintsMatchExactly) {
    KestTest::IsolatedHome home;
    EXPECT_EQ(InstallGuide::how("ffmpeg"), "설치 방법: 터미널에서 sudo apt install ffmpeg");
    EXPECT_EQ(InstallGuide::how("FFmpeg"), std::nullopt);
    EXPECT_EQ(InstallGuide::how(" ffmpeg"), std::nullopt);
    EXPECT_EQ(InstallGuide::how("soffice"), InstallGuide::how("libreoffice"));
    EXPECT_EQ(InstallGuide::how("ebook-convert"), InstallGuide::how("calibre"));
    for (const char* key : {"ffmpeg", "ollama", "whisper", "whisper-model", "upscayl", "exiftool", "tesseract",
                            "libredwg", "gdal", "ghostscript", "assimp", "libreoffice", "soffice", "calibre",
                            "ebook-convert", "pandoc", "rhwp", "webp", "libarchive"}) {
        auto hint = InstallGuide::how(key);
        ASSERT_TRUE(hint) << key;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(hint->rfind("설치 방법", 0), 0u) << key;
        EXPECT_EQ(hint->find("brew"), std::string::npos) << key;
    }
    // Programs Debian lacks are placed in the Engines folder, shown as the user's real folder.
    EXPECT_EQ(InstallGuide::enginesFolderPath(), "~/.local/share/Kestrand/Engines");
    EXPECT_NE(InstallGuide::how("libredwg")->find("~/.local/share/Kestrand/Engines 폴더"), std::string::npos);
    EXPECT_EQ(InstallGuide::debianPackage("gdal"), "gdal-bin");
    EXPECT_EQ(InstallGuide::debianPackage("libarchive"), "libarchive13");
    EXPECT_EQ(InstallGuide::debianPackage("libredwg"), std::nullopt);
}

TEST(InstallGuide, DecorateAppendsAtMostOnce) {
    const std::string gdal = *InstallGuide::how("gdal");
    struct Case {
        std::string message, package, expected;
    };
    // Blanks and tabs at the ends are trimmed, a full stop is added if missing, and the hint
    // follows after one space. A message that already holds a hint, or a package without one,
    // returns the text untouched, outer blanks included.
    const Case cases[] = {
        {"변환기가 없어요.", "gdal", "변환기가 없어요. " + gdal},
        {"변환기가 없어요", "gdal", "변환기가 없어요. " + gdal},
        {" \t변환기가 없어요.\t ", "gdal", "변환기가 없어요. " + gdal},
        {"\n줄바꿈\n", "gdal", "\n줄바꿈\n. " + gdal}, // line breaks stay
        {"이미 설치 방법: 있음", "ffmpeg", "이미 설치 방법: 있음"},
        {"  그대로  ", "nosuch", "  그대로  "},
    };
    for (const auto& c : cases) EXPECT_EQ(InstallGuide::decorate(c.message, c.package), c.expected) << c.message;
    std::string once = InstallGuide::decorate("x", "pandoc");
    EXPECT_EQ(InstallGuide::decorate(once, "pandoc"), once);
}
