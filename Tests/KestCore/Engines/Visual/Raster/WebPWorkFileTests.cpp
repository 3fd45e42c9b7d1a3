// test-label: speed
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <sys/stat.h>

using namespace KestCore;
namespace fs = std::filesystem;
using KestTest::quoted;

namespace {

// The umask in force for as long as it lives.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

mode_t mode(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// An untouched photo goes to our encoder, whose file becomes the result: the
// very bytes the encoder writes on its own, with the mode every result has
// under any umask, and never a file left over from before under its name.
TEST(WebPWorkFile, TheEncodersFileIsTheResult) {
    KEST_REQUIRE_PHOTO(photo, smallPhoto);
    ImageLayer::start();
    const auto engine = WebPImageEngine::shared();
    ASSERT_TRUE(engine->status().available);
    struct Case {
        const char* name;
        int quality;
        mode_t umask;
        bool stale; // a file already lies at the result's name
    };
    const Case cases[] = {
        {"default quality, umask 022", 75, 022, false},
        {"low quality, umask 077", 20, 077, false},
        {"a stale file at the result's name", 75, 022, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder folder;
        const fs::path alone = folder / "alone.webp";
        ASSERT_EQ(KestTest::runShell(std::string("'") + KEST_WEBP_PROGRAM + "' " + quoted(photo) + " " + quoted(alone) +
                                     " " + std::to_string(c.quality))
                      .status,
                  0);
        ConvertRequest r;
        r.input = photo;
        r.output = folder / "photo.webp";
        r.edge = engine->edges().front();
        ImageOptions options;
        options.quality = c.quality;
        r.options.image = options;
        r.work = folder / "work";
        if (c.stale) folder.write("photo.webp", "stale");
        CancelToken cancel;
        {
            const Umask mask(c.umask);
            EXPECT_EQ(engine->convert(r, nullptr, cancel), std::vector<fs::path>{r.output});
        }
        EXPECT_EQ(KestTest::readText(r.output), KestTest::readText(alone));
        EXPECT_EQ(mode(r.output), mode_t(0644));
    }
}
