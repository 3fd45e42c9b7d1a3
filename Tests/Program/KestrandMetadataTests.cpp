// test-label: visual-tools
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gmock/gmock.h>

#include <fstream>

using KestTest::quoted;
using KestTest::runShell;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Writes a metadata preset into the library file under a test home, then has the built program
// apply it to a photo. The preset must be stored before the program starts, since the separate
// process learns of it through that file. The same preset is run on a whole photo, where the tags
// must change, and on a cut one, which must be refused without output.
void addPreset(const fs::path& home, const std::string& id, const KestCore::MetadataOptions& options) {
    KestCore::LibraryStore store(home / ".local" / "share" / "Kestrand" / "library.json");
    store.update([&](KestCore::Library& library) {
        KestCore::Preset preset;
        preset.id = id;
        preset.name = id;
        preset.mode = KestCore::EdgeMode::metadata;
        preset.options.metadata = options;
        library.presets.push_back(preset);
    });
}

} // namespace

// A library preset reaches the metadata engines through the planner and the image module.
TEST(KestrandMetadata, LibraryPresetsCleanPhotosAndRefuseCutOnes) {
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("vips");
    KestTest::IsolatedHome home;
    KestCore::MetadataOptions noGPS;
    noGPS.removeLocation = true;
    noGPS.edits = {{"Artist", "Kim"}};
    addPreset(home.path(), "no-gps", noGPS);
    const fs::path photo = home.path() / "photo.jpg";
    runShell("vips gaussnoise " + quoted(photo) + " 320 200");
    // Plants a location and an old artist, so that removing the one and replacing the other both
    // show in the result.
    runShell("exiftool -q -overwrite_original -GPSLatitude=37.5 -GPSLatitudeRef=N -Artist=Old " + quoted(photo));
    const fs::path out = home.path() / "out";
    fs::create_directories(out);

    const auto run = KestTest::runProgram({"convert", photo.string(), "--preset", "no-gps", "-o", out.string()});
    ASSERT_EQ(run.exit, 0) << run.err << run.out;
    const std::vector<std::string> made = KestTest::fileNames(out);
    ASSERT_EQ(made.size(), 1u);
    // The -a flag also lists duplicate tags and -G1 prints group names, so a leftover GPS entry
    // would show up.
    const std::string after = runShell("exiftool -a -G1 -s " + quoted(out / made[0])).out;
    EXPECT_THAT(after, HasSubstr("Artist                          : Kim"));
    EXPECT_THAT(after, testing::Not(HasSubstr("GPS")));

    const std::string whole = KestTest::readText(photo);
    const fs::path cut = home.path() / "cut.jpg";
    // Keeps the first half of the original bytes: the file still starts as a JPEG, but its picture
    // data breaks off.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const fs::path cutOut = home.path() / "cut-out";
    fs::create_directories(cutOut);
    const auto bad = KestTest::runProgram({"convert", cut.string(), "--preset", "no-gps", "-o", cutOut.string()});
    EXPECT_EQ(bad.exit, 1);
    EXPECT_THAT(bad.err, HasSubstr("이미지를 읽을 수 없어요."));
    EXPECT_TRUE(KestTest::fileNames(cutOut).empty());
}
