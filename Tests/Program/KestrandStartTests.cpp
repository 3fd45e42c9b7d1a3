// test-label: speed
#include "Support/TestSupport.hpp"

#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The files the program opens, as strace saw them (successful opens only).
std::vector<std::string> openedFiles(const KestTest::TempFolder& home, const std::string& arguments) {
    const fs::path log = home / "opens.log";
    KestTest::runShell("cd '" + home.path().string() + "' && HOME='" + home.path().string() +
                       "' strace -f -qq -e trace=openat,open -o '" + log.string() + "' '" + KEST_PROGRAM + "' " +
                       arguments + " >/dev/null 2>&1");
    std::vector<std::string> files;
    std::istringstream lines(KestTest::readText(log));
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('"'), close = line.find('"', open + 1);
        if (open == std::string::npos || close == std::string::npos || line.find("= -1") != std::string::npos) continue;
        files.push_back(line.substr(open + 1, close - open - 1));
    }
    return files;
}

long countContaining(const std::vector<std::string>& files, const std::string& part) {
    return std::count_if(files.begin(), files.end(),
                         [&](const std::string& f) { return f.find(part) != std::string::npos; });
}

} // namespace

// Listings start nothing of the image layer; a conversion starts only the
// vips module its file needs and opens its input once, however many steps
// sniff, check and decode it.
TEST(KestrandStart, OnlyWhatTheCommandNeedsIsOpened) {
    KEST_REQUIRE_PROGRAM("strace");
    KEST_REQUIRE_PROGRAM("vips");
    KestTest::TempFolder home;
    ASSERT_EQ(KestTest::runShell("cd '" + home.path().string() +
                                 "' && vips black photo.jpg 64 48 --bands 3"
                                 " && vips copy photo.jpg photo.png && vips copy photo.jpg photo.webp")
                  .status,
              0);
    // HEIF needs an encoder that some vips builds lack.
    const bool heic = KestTest::runShell("cd '" + home.path().string() +
                                         "' && vips heifsave photo.jpg photo.heic >/dev/null 2>&1")
                              .status == 0 &&
                      fs::exists(home / "photo.heic");
    // An animation and a multi-page file, where ImageMagick is there to make them.
    const bool magick = KestTest::findProgram("convert").has_value();
    if (magick)
        ASSERT_EQ(KestTest::runShell("cd '" + home.path().string() +
                                     "' && convert -delay 8 -size 32x24 xc:red xc:blue xc:green -loop 0 anim.gif"
                                     " && convert photo.jpg photo.png photo.jpg -compress lzw pages.tif")
                      .status,
                  0);
    struct Case {
        const char* arguments;
        std::vector<std::string> modules; // vips modules that must be opened, and no other
        const char* input;                // opened `opens` times, when set
        long opens = 1;
    };
    const std::vector<Case> cases = {
        {"--version", {}, nullptr},
        {"help", {}, nullptr},
        {"formats", {}, nullptr},
        {"presets", {}, nullptr},
        {"convert photo.jpg --to png -o out", {}, "photo.jpg"},
        {"convert photo.jpg --to tiff -o out", {}, "photo.jpg"},
        {"convert photo.heic --to jpg -o out", {"vips-heif.so"}, "photo.heic"},
        {"convert anim.gif --to webp -o out", {}, "anim.gif"},
        {"convert pages.tif --to pdf -o out", {}, "pages.tif"},
        {"convert photo.jpg --to pdf -o out", {}, "photo.jpg"},
        {"convert photo.webp --to png -o out", {}, "photo.webp"},
        // The encoder program reads the file handed to it by name.
        {"convert photo.png --to webp -o out", {}, "photo.png", 2},
        {"--convert image-png --output out -- photo.jpg", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        if (!magick && c.input && (std::string(c.input) == "anim.gif" || std::string(c.input) == "pages.tif")) {
            std::cout << "skipped " << c.arguments << ": needs the program convert\n";
            continue;
        }
        if (!heic && c.input && std::string(c.input) == "photo.heic") {
            std::cout << "skipped " << c.arguments << ": vips could not write a HEIC here\n";
            continue;
        }
        const std::vector<std::string> files = openedFiles(home, c.arguments);
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(countContaining(files, "vips-modules-"), static_cast<long>(c.modules.size()));
        for (const std::string& module : c.modules) EXPECT_EQ(countContaining(files, module), 1);
        EXPECT_EQ(countContaining(files, "libMagick"), 0);
        // Text recognition and the PDF layer only for the actions that use them.
        EXPECT_EQ(countContaining(files, "libtesseract"), 0);
        EXPECT_EQ(countContaining(files, "libpoppler"), 0);
        if (c.input) {
            EXPECT_EQ(countContaining(files, c.input), c.opens);
        }
    }
    EXPECT_TRUE(fs::exists(home / "out" / "photo.png"));
    EXPECT_TRUE(fs::exists(home / "out" / "photo.tiff") || fs::exists(home / "out" / "photo.tif"));
    // The one module loaded on demand does its work: the HEIC is read.
    if (heic) {
        EXPECT_TRUE(fs::exists(home / "out" / "photo.jpg"));
    }
    for (const char* made : {"anim.webp", "pages.pdf", "photo.pdf", "photo.webp"})
        if (magick || std::string(made) == "photo.pdf" || std::string(made) == "photo.webp")
            EXPECT_TRUE(fs::exists(home / "out" / made)) << made;
}
