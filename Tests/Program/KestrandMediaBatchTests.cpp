// test-label: mediaops
// Joins and slideshows through the built program, with Debian's ffmpeg.
#include "KestCore/Engines/Media/Video/MediaBatchTestSupport.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gmock/gmock.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Keeps the home folder together with the program's result, so that a test can still look into the
// output and cache folders once the program has ended.
struct Run {
    KestTest::TempFolder home;
    KestTest::ProgramResult result;
    // Has to match the relative "out" that convert() passes after -o.
    fs::path out() const { return home / "out"; }
    // Work folders of the command line left in the cache.
    std::vector<std::string> leftWork() const {
        std::vector<std::string> left;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test: "cli-7" counts, "old-cli-7" does not.
        for (const std::string& name : KestTest::fileNames(home / ".cache" / "Kestrand"))
            if (name.rfind("cli-", 0) == 0) left.push_back(name);
        return left;
    }
};

// `before` may set up the run's home (a library) before the program starts.
std::unique_ptr<Run> convert(const std::vector<fs::path>& inputs, const std::string& preset, bool json = false,
                             const std::function<void(const fs::path& home)>& before = {}) {
    auto run = std::make_unique<Run>();
    if (before) before(run->home.path());
    std::vector<std::string> arguments{"convert"};
    for (const auto& input : inputs) arguments.push_back(input.string());
    for (const char* word : {"--preset", preset.c_str(), "-o", "out"}) arguments.emplace_back(word);
    if (json) arguments.emplace_back("--json");
    // Both variables point into this run's own home, so the program finds the library.json that
    // `before` may have written under .local/share, and not the one of whoever runs the tests.
    run->result = KestTest::runProgram(
        arguments, run->home.path(),
        {{"HOME", run->home.path().string()}, {"XDG_DATA_HOME", (run->home / ".local" / "share").string()}});
    return run;
}

} // namespace

TEST(KestrandMediaBatch, JoinsVideosAndSounds) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    const auto video = convert({f.clip, f.silent}, "vid-join", true);
    // Fatal, unlike the checks below: after a failed run there is no joined file worth probing.
    ASSERT_EQ(video->result.exit, 0) << video->result.err;
    // Even with --json, standard output holds nothing but the path of the result; the events are
    // read from standard error.
    EXPECT_EQ(video->result.out, (video->out() / "clip.mov").string() + "\n");
    // Two inputs count as one piece of work, since a join makes a single file: the total is 1, not
    // 2.
    EXPECT_THAT(video->result.err, HasSubstr(R"({"event":"summary","failed":0,"total":1})"));
    EXPECT_EQ(KestTest::fileNames(video->out()), std::vector<std::string>{"clip.mov"});
    const auto v = MediaBatchTest::probe(video->out() / "clip.mov");
    EXPECT_NEAR(v.duration, 3.0, 0.15);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    EXPECT_TRUE(v.audio);
    EXPECT_TRUE(video->leftWork().empty());

    // The result takes the first input's format.
    const auto sound = convert({f.tone, f.voice}, "aud-join");
    ASSERT_EQ(sound->result.exit, 0) << sound->result.err;
    const auto s = MediaBatchTest::probe(sound->out() / "tone.mp3");
    EXPECT_FALSE(s.video);
    EXPECT_TRUE(s.audio);
    EXPECT_NEAR(s.duration, 2.5, 0.15);
}

// The built-in video join takes video files only; a library join preset
// without that limit lays a sound file in as black picture.
TEST(KestrandMediaBatch, LibraryJoinOfAClipASilentClipAndASong) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    // The callback runs inside convert(), before the program starts, so the preset named here
    // already exists when the program looks it up.
    const auto run = convert({f.clip, f.silent, f.tone}, "join-all", false, [](const fs::path& home) {
        // Must stay the same folder as the XDG_DATA_HOME set in convert(), or the program would
        // not know "join-all".
        KestCore::LibraryStore store(home / ".local" / "share" / "Kestrand" / "library.json");
        store.update([](KestCore::Library& library) {
            KestCore::Preset preset;
            preset.id = "join-all";
            preset.name = "join-all";
            preset.batch = KestCore::BatchKind::joinMedia;
            library.presets.push_back(preset);
        });
    });
    ASSERT_EQ(run->result.exit, 0) << run->result.err;
    const auto p = MediaBatchTest::probe(run->out() / "clip.mov");
    // The clip and the silent clip alone come to about 3.0 s in the test above, so the sound file
    // has to add about one second of its own.
    EXPECT_NEAR(p.duration, 4.0, 0.15);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_TRUE(p.audio);
}

TEST(KestrandMediaBatch, SlideshowFrameFollowsTheFirstPicture) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    // The first picture is given twice on purpose and must be shown twice.
    const auto wide = convert({f.p1, f.p2, f.p1}, "vid-slideshow");
    ASSERT_EQ(wide->result.exit, 0) << wide->result.err;
    const auto w = MediaBatchTest::probe(wide->out() / "p1.mp4");
    // Three pictures give 9.6 s and the two further down 6.6 s, so the third adds 3.0 s; dropping
    // the repeated one would show up here.
    EXPECT_NEAR(w.duration, 9.6, 0.1);
    EXPECT_EQ(w.width, 1920);
    EXPECT_EQ(w.height, 1080);
    EXPECT_TRUE(wide->leftWork().empty());

    // Skips only what follows: the checks of the wide slideshow have run by now.
    if (!f.turnedIsTagged) GTEST_SKIP() << "exiftool is needed to tag the turned photo";
    const auto tall = convert({f.turned, f.p1}, "vid-slideshow");
    ASSERT_EQ(tall->result.exit, 0) << tall->result.err;
    const auto t = MediaBatchTest::probe(tall->out() / "turned.mp4");
    EXPECT_NEAR(t.duration, 6.6, 0.1);
    // The same p1 that gave a 1920 by 1080 frame comes second here, and the frame is upright: a
    // later picture has no say in it.
    EXPECT_EQ(t.width, 1080);
    EXPECT_EQ(t.height, 1920);
}

// One unreadable input fails the whole join with exit code 1, and the good clip before it leaves
// no partial result.
TEST(KestrandMediaBatch, BadInputFailsTheJoinCleanly) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    const auto run = convert({f.clip, f.text}, "vid-join");
    EXPECT_EQ(run->result.exit, 1);
    // The message has to name the input at fault, not the first one, after which a join's result
    // is named.
    EXPECT_THAT(run->result.err, HasSubstr("text.mp4: "));
    EXPECT_TRUE(KestTest::fileNames(run->out()).empty());
    // Work folders must go after a failure just as after a success.
    EXPECT_TRUE(run->leftWork().empty());
}
