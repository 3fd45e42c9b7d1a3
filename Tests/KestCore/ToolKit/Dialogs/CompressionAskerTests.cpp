// test-label: askcompression
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Dialogs/CompressionAsker.hpp"
#include "KestCore/ToolKit/Dialogs/CompressionEstimate.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
namespace Estimate = KestCore::CompressionEstimate;

namespace {

// Noise, so that the JPEG quality shows in the bytes.
void saveNoiseJpeg(const fs::path& file, int width, int height, int quality) {
    // A lambda and not a single image, because each call draws new noise. Joining one image with
    // itself three times would give plain grey, which has no colour detail for the encoder to
    // spend bytes on.
    const auto noise = [&] {
        return vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("mean", 128)->set("sigma", 30));
    };
    noise()
        .bandjoin(noise())
        .bandjoin(noise())
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(file.c_str(), vips::VImage::option()->set("Q", quality));
}

// An empty rate stands for a stream that is there but does not state its rate, as opposed to a
// stream that is absent.
MediaStream stream(MediaStream::Kind kind, std::optional<std::int64_t> rate) {
    MediaStream s;
    s.kind = kind;
    s.bitRate = rate;
    return s;
}

// Tells three situations apart with one argument per stream. No value means that there is no such
// stream, 0 means a stream without a stated rate, and another number is its rate in bits per
// second. So media(10, 0, 128'000, 3'000'000) has a video stream of unknown rate in a container of
// 3 Mbit/s.
MediaInfo media(double duration, std::optional<std::int64_t> videoRate, std::optional<std::int64_t> audioRate,
                std::optional<std::int64_t> containerRate = std::nullopt) {
    MediaInfo info;
    info.duration = duration;
    info.bitRate = containerRate;
    if (videoRate) info.streams.push_back(stream(MediaStream::Kind::video, *videoRate == 0 ? std::nullopt : videoRate));
    if (audioRate) info.streams.push_back(stream(MediaStream::Kind::audio, *audioRate == 0 ? std::nullopt : audioRate));
    return info;
}

// Everything on the test's thread: work runs at once, landing waits for runPending.
struct Harness {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::map<std::string, MediaInfo> probes; // by file name; others fail
    std::vector<int> encodes;                // the quality of each test encode

    // Replaces the slow and the timed services. Two of the functions hold a pointer to this
    // harness, so it has to outlive the askers made from it. Services not assigned here, such as
    // loadSample, keep what CompressionServices gives them.
    CompressionServices services() {
        CompressionServices s;
        s.main = main;
        s.clock = clock;
        // Runs the work inside the call that starts it. Its result still has to pass through the
        // main queue, so a test can look at the state between finished work and landed result.
        s.background = [](std::function<void()> work) { work(); };
        // Looks up the bare file name, so the folders in the tests' paths do not matter. An
        // unlisted name throws, which is how the tests make an unreadable media file.
        s.probe = [this](const fs::path& file) -> std::optional<MediaInfo> {
            const auto found = probes.find(file.filename().string());
            if (found == probes.end()) throw std::runtime_error("unreadable");
            return found->second;
        };
        // Builds the number of files and the quality into the result: two files at quality 33 give
        // 2 × 1000 + 33 = 2033. A test can thus read from an estimate which call produced it.
        s.estimateImages = [this](const std::vector<fs::path>& files, int quality, const ToolImage&) {
            encodes.push_back(quality);
            return static_cast<std::int64_t>(files.size()) * 1000 + quality;
        };
        return s;
    }
    std::shared_ptr<CompressionAsker> asker() { return CompressionAsker::create(services()); }
};

// Korean is fixed for the card title that one test compares, and the image layer is started for
// the tests that write or read real photos.
class CompressionAskerTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setLanguage("ko");
        ImageLayer::start();
    }
    TempFolder folder;
};

} // namespace

// Pins the estimates to exact byte counts, at the ends of the quality range and beyond them. The
// PDF numbers fit size × (1 − 0.82 × (q / 100)^0.8): at 60 the power is 0.66454, which leaves
// 0.455077 of the size. Qualities outside 0 to 100 count as the nearer end.
TEST(CompressionEstimateTest, ClosedFormulas) {
    struct Case {
        const char* name;
        std::int64_t got, expected;
    };
    // The audio numbers fit a rate of 64,000 + 256,000 × (q / 100)^1.4, capped by the source. At
    // 60 that is about 189,214 bit/s, and over 60 seconds at 8 bits a byte 1,419,102 bytes. A
    // source of 96,000 caps it at 96,000 × 60 / 8 = 720,000. A source rate of 0 means unknown and
    // sets no cap.
    const Case cases[] = {
        {"pdf 0", Estimate::pdf(1'000'000, 0), 1'000'000},
        {"pdf 60", Estimate::pdf(1'000'000, 60), 455'077},
        {"pdf 100", Estimate::pdf(1'000'000, 100), 180'000},
        {"pdf above the range", Estimate::pdf(1'000'000, 150), 180'000},
        {"pdf below the range", Estimate::pdf(1'000'000, -5), 1'000'000},
        {"pdf of 10 MB at 60", Estimate::pdf(10'000'000, 60), 4'550'773},
        {"audio below the source", Estimate::audio(60, 320'000, 60), 1'419'102},
        {"audio capped by the source", Estimate::audio(60, 96'000, 60), 720'000},
        {"audio without a source rate", Estimate::audio(60, 0, 60), 1'419'102},
        {"audio quality under 10 counts 10", Estimate::audio(60, 320'000, 5), 556'436},
        {"audio at 100", Estimate::audio(60, 320'000, 100), 2'400'000},
        {"video at 60", Estimate::video(10, 5'000'000, 192'000, 60), 3'338'872},
        {"video at 0", Estimate::video(10, 5'000'000, 192'000, 0), 910'000},
        {"video at 100, small audio", Estimate::video(10, 5'000'000, 96'000, 100), 6'370'000},
    };
    // The video numbers fit a share of 0.12 + 0.88 × (q / 100)^1.6 of the source rate plus audio
    // of at most 128,000 bit/s. At quality 0 that is 600,000 + 128,000 bit/s, or 910,000 bytes in
    // 10 seconds; at 100 with 96,000 of audio it is 5,096,000 bit/s, or 6,370,000 bytes.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

// The percentage is the share saved, and it is negative when the estimate is larger than the
// input. Saving 15,000 of 1,000,000 is exactly 1.5 and gives 2; growing by as much gives −2.
TEST(CompressionEstimateTest, BadgePercentRoundsHalvesAwayFromZeroExactly) {
    struct Case {
        std::int64_t input, estimate, percent;
    };
    // The last row would overflow 64 bits if the difference were simply multiplied by 100. An
    // input of 0 gives 0, as there is nothing to divide by. In the row of 10,000,000 the saving is
    // 54.49 percent, which has to round down.
    const Case cases[] = {
        {1'000'000, 986'000, 1},
        {1'000'000, 985'000, 2},
        {1'000'000, 1'014'000, -1},
        {1'000'000, 1'015'000, -2},
        {1'000'000, 1'000'000, 0},
        {10'000'000, 4'550'773, 54},
        {200, 1, 100},
        {0, 500, 0},
        {3, 0, 100},
        {INT64_MAX, INT64_MAX / 2, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compressionPercent(c.input, c.estimate), c.percent) << c.input << " -> " << c.estimate;
}

// Uses real JPEG encodes, so it compares sizes with one another and does not expect fixed byte
// counts, which would depend on the encoder.
TEST_F(CompressionAskerTest, PhotoEstimateScalesTheFirstEncodeToAllPhotos) {
    const fs::path a = folder / "a.jpg", empty = folder / "empty.jpg", missing = folder / "missing.jpg";
    saveNoiseJpeg(a, 400, 300, 95);
    // Exact copies of the first photo, so the estimate for the three must be three times that for
    // one.
    fs::copy_file(a, folder / "b.jpg");
    fs::copy_file(a, folder / "c.jpg");
    folder.write("empty.jpg", "");
    const std::int64_t size = Estimate::fileSize(a);
    ASSERT_GT(size, 0);
    const ToolImage sample = ToolImageIO::load(a);
    ASSERT_TRUE(sample);

    EXPECT_EQ(Estimate::images({}, 80, sample), 0);
    EXPECT_EQ(Estimate::images({a, missing}, 80, nullptr), size) << "no sample keeps the size; unreadable counts 0";
    EXPECT_EQ(Estimate::images({empty, a}, 80, sample), size) << "an empty first file keeps the size";

    const std::int64_t one = Estimate::images({a}, 40, sample);
    const std::int64_t three = Estimate::images({a, folder / "b.jpg", folder / "c.jpg"}, 40, sample);
    EXPECT_GT(one, 0);
    EXPECT_LT(one, size) << "quality 40 of a quality-95 photo is smaller";
    // The 3 bytes of tolerance leave room for rounding: a single estimate may be off by a fraction
    // of a byte, which the factor 3 enlarges.
    EXPECT_NEAR(static_cast<double>(three), 3.0 * one, 3);
    EXPECT_LT(Estimate::images({a}, 20, sample), Estimate::images({a}, 90, sample));
    // Without a sample there is nothing to encode, and 0 is the answer that stands for no
    // measurement.
    EXPECT_EQ(Estimate::bytesPerPixel(nullptr, 80), 0);
}

// The input order is mixed on purpose, to show that the cards keep their own order of photo, PDF,
// video and audio. The paths do not exist, so the kind comes from the name alone; a.PDF shows that
// capitals do not matter, and e.txt belongs to no kind and is left out.
TEST_F(CompressionAskerTest, SortsFilesIntoKindsInCardOrder) {
    Harness h;
    auto asker = h.asker();
    const std::vector<fs::path> files = {"/x/e.txt", "/x/d.mp3", "/x/c.mov", "/x/b.jpg", "/x/a.PDF", "/x/f.png"};
    asker->setUp(files, std::nullopt);
    using K = CompressionKind;
    EXPECT_EQ(asker->kinds(), (std::vector<K>{K::image, K::pdf, K::video, K::audio}));
    const std::map<K, std::vector<fs::path>> groups = {{K::image, {"/x/b.jpg", "/x/f.png"}},
                                                       {K::pdf, {"/x/a.PDF"}},
                                                       {K::video, {"/x/c.mov"}},
                                                       {K::audio, {"/x/d.mp3"}}};
    EXPECT_EQ(asker->groups(), groups);
    EXPECT_EQ(compressionTitle(K::pdf), "PDF 압축 강도");
}

// Follows the values from the preset through the sliders to the answer. A value missing in the
// preset takes its default: 80 for photos, 60 for PDFs and 60 for media.
TEST_F(CompressionAskerTest, SeedsFromThePresetAndAnswersOnlyForKindsPresent) {
    PresetOptions seeded;
    seeded.image.emplace().quality = 92;
    seeded.pdf.emplace(); // compress absent
    seeded.media.emplace().quality = 45;
    PresetOptions mediaOnly;
    mediaOnly.media.emplace().quality = 30;
    // Has a PDF password but no strength. The slider must take its default of 60, and the password
    // must still be in the answer.
    mediaOnly.pdf.emplace().password = "kept";

    struct Case {
        const char* name;
        std::vector<fs::path> files;
        std::optional<PresetOptions> initial;
        // These three are slider positions after setUp, which exist for absent kinds too. The
        // optional values in the next line are what the answer holds, and for "audio only" the
        // photo and PDF ones stay empty.
        double image, pdf, video;
        std::optional<int> imageQuality, pdfCompress, mediaQuality;
    };
    const Case cases[] = {
        {"seeded", {"a.jpg", "b.pdf", "c.mp4"}, seeded, 92, 60, 45, 92, 60, 45},
        {"no preset", {"a.jpg", "b.pdf", "c.mp4"}, std::nullopt, 80, 60, 60, 80, 60, 60},
        {"photos and PDFs keep media 30", {"a.jpg", "b.pdf"}, mediaOnly, 80, 60, 30, 80, 60, 30},
        {"audio only", {"d.mp3"}, std::nullopt, 80, 60, 60, std::nullopt, std::nullopt, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto asker = h.asker();
        asker->setUp(c.files, c.initial);
        EXPECT_EQ(asker->image(), c.image);
        EXPECT_EQ(asker->pdf(), c.pdf);
        EXPECT_EQ(asker->video(), c.video);
        // The preset goes in again as the base of the answer, so settings without a slider
        // survive. That is also why media quality 30 is returned for a list without media files.
        // Video and audio share the one media quality, so the audio-only case answers with the
        // video slider's 60.
        const PresetOptions answer = asker->options(c.initial);
        EXPECT_EQ(answer.image ? answer.image->quality : std::nullopt, c.imageQuality);
        EXPECT_EQ(answer.pdf ? answer.pdf->compress : std::nullopt, c.pdfCompress);
        EXPECT_EQ(answer.media ? answer.media->quality : std::nullopt, c.mediaQuality);
        if (c.initial && c.initial->pdf && c.initial->pdf->password) {
            EXPECT_EQ(answer.pdf->password, "kept");
        }
    }
}

// Longer files count for more. The mean video rate is (10 × 4,000,000 + 30 × 2,000,000) / 40 =
// 2,500,000, and the audio inside the videos gives (10 × 192,000 + 30 × 64,000) / 40 = 96,000. The
// song is measured apart, under audio.
TEST_F(CompressionAskerTest, MeasuresMediaWeightedByDuration) {
    Harness h;
    h.probes["v1.mp4"] = media(10, 4'000'000, 192'000);
    h.probes["v2.mp4"] = media(30, 2'000'000, 64'000);
    h.probes["song.mp3"] = media(60, std::nullopt, 128'000);
    // "broken.mp3" and "bad.mov" fail to probe.
    auto asker = h.asker();
    asker->setUp({"/m/v1.mp4", "/m/broken.mp3", "/m/v2.mp4", "/m/song.mp3", "/m/bad.mov"}, std::nullopt);
    // The probes have already run inside setUp, but their results wait in the main queue. Until
    // they land, a missing estimate means "not yet" and must not be reported as unavailable.
    EXPECT_FALSE(asker->videoInfo());
    EXPECT_FALSE(asker->estimate(CompressionKind::video));
    EXPECT_FALSE(asker->estimateUnavailable(CompressionKind::video)) << "still measuring";
    h.main->runPending();
    const CompressionVideoInfo video{40, 2'500'000, 96'000};
    EXPECT_EQ(asker->videoInfo(), video) << "the unreadable video adds nothing";
    EXPECT_EQ(asker->audioInfo(), (CompressionAudioInfo{60, 128'000}));
    EXPECT_FALSE(asker->estimateUnavailable(CompressionKind::audio));
    // The inputs do not exist: every estimate is capped at their 0 bytes.
    EXPECT_EQ(asker->estimate(CompressionKind::audio), 0);
}

// A stated stream rate wins over the container's. A video without one gets what the audio leaves
// over: 3,000,000 − 128,000 = 2,872,000. When the audio alone exceeds the container, the rest
// would be negative and counts as 0. In a file without video the container's rate goes to the
// audio.
TEST(CompressionMediaSampleTest, StreamWithoutRateTakesTheContainerRest) {
    struct Case {
        const char* name;
        MediaInfo info;
        double video, audio;
    };
    const Case cases[] = {
        {"both stated", media(10, 3'000'000, 128'000, 9'000'000), 3'000'000, 128'000},
        {"video from the container", media(10, 0, 128'000, 3'000'000), 2'872'000, 128'000},
        {"no container rate", media(10, 0, 0), 0, 0},
        {"audio file from the container", media(10, std::nullopt, 0, 192'000), 0, 192'000},
        {"audio above the container", media(10, 0, 400'000, 300'000), 0, 400'000},
    };
    for (const Case& c : cases) {
        const CompressionMediaSample s = compressionMediaSample(c.info);
        EXPECT_EQ(s.video, c.video) << c.name;
        EXPECT_EQ(s.audio, c.audio) << c.name;
    }
}

// Covers the end state in which measuring has finished without a result, for a photo that does not
// decode and for media that cannot be probed.
TEST_F(CompressionAskerTest, NothingReadableMeansNoEstimate) {
    Harness h;
    const fs::path photo = folder.write("broken.jpg", "not a picture");
    // No probes: every media file fails.
    CompressionServices services = h.services();
    // Uses the real loader, so the photo is rejected by actual decoding. The encode itself is
    // still the harness's, which records its calls.
    services.loadSample = [](const fs::path& file) { return ToolImageIO::load(file); };
    auto asker = CompressionAsker::create(services);
    asker->setUp({photo, "/m/a.mov", "/m/b.m4a"}, std::nullopt);
    h.main->runPending();
    // Present but zero: the measuring is done and found nothing. An absent value would mean that
    // it is still running.
    EXPECT_EQ(asker->videoInfo(), (CompressionVideoInfo{0, 0, 0}));
    EXPECT_TRUE(asker->sampleTried());
    for (CompressionKind kind : {CompressionKind::image, CompressionKind::video, CompressionKind::audio}) {
        EXPECT_TRUE(asker->estimateUnavailable(kind)) << rawValue(kind);
        EXPECT_FALSE(asker->estimate(kind)) << rawValue(kind);
    }
    EXPECT_TRUE(h.encodes.empty());
    // A slider move still estimates (at the current size, there being no sample).
    asker->setImage(50);
    // Steps past the pause that the asker leaves after a slider move. The clock is manual, so no
    // real time goes by.
    h.clock->advance(Seconds(0.2));
    h.main->runPending();
    EXPECT_EQ(h.encodes, std::vector<int>{50});
    EXPECT_FALSE(asker->estimateUnavailable(CompressionKind::image));
}

// Shows the two guards against needless or outdated results: quick moves are gathered into one
// encode, and a result for an earlier slider position is thrown away.
TEST_F(CompressionAskerTest, QuickSliderMovesMakeOneEncodeWithTheLastValue) {
    Harness h;
    auto asker = h.asker();
    asker->setUp({"/p/a.jpg", "/p/b.jpg"}, std::nullopt);
    h.main->runPending(); // the sample cannot be read: nothing scheduled
    ASSERT_TRUE(h.encodes.empty());
    // Each move restarts the pause, so the three moves 0.03 s apart lead to one encode. Of 33.7
    // the whole part 33 is used, which is why the estimate for two photos is 2033.
    for (double value : {70.0, 55.0, 33.7}) {
        asker->setImage(value);
        h.clock->advance(Seconds(0.03));
    }
    EXPECT_TRUE(h.encodes.empty()) << "0.09 s after the first move";
    h.clock->advance(Seconds(0.15));
    h.main->runPending();
    EXPECT_EQ(h.encodes, std::vector<int>{33});
    EXPECT_EQ(asker->imageEstimate(), 2033);

    // A result that arrives after a newer move is dropped.
    CompressionServices held = h.services();
    std::function<void()> pending;
    // Holds the latest job back, so the test decides when the worker finishes. There is room for
    // one job: it has to be run before the next one is handed over.
    held.background = [&](std::function<void()> work) { pending = std::move(work); };
    auto slow = CompressionAsker::create(held);
    slow->setUp({"/p/a.jpg"}, std::nullopt);
    pending(); // the sample, unreadable
    h.main->runPending();
    slow->setImage(40);
    h.clock->advance(Seconds(0.2));
    ASSERT_TRUE(pending);
    // Moves the slider while the encode for 40 is still held. The clock does not advance again, so
    // no encode for 90 begins, and an estimate appearing now could only be the outdated one.
    slow->setImage(90);
    pending();
    h.main->runPending();
    EXPECT_FALSE(slow->imageEstimate());
}

// Drops the asker while its jobs and its slider pause are still open, then lets all of them
// finish. None may reach the model that is gone.
TEST_F(CompressionAskerTest, ResultsAfterTheModelIsGoneAreDropped) {
    Harness h;
    h.probes["a.mp4"] = media(10, 1'000'000, 0);
    std::vector<std::function<void()>> work;
    CompressionServices services = h.services();
    services.background = [&](std::function<void()> item) { work.push_back(std::move(item)); };
    auto asker = CompressionAsker::create(services);
    // Watches the asker without owning it. If a stored job held a strong reference, the pointer
    // would not expire after the reset below.
    std::weak_ptr<CompressionAsker> weak = asker;
    asker->setUp({"/p/a.jpg", "/p/a.mp4"}, std::nullopt);
    asker->setImage(30);
    asker.reset();
    EXPECT_TRUE(weak.expired()) << "workers do not keep the model alive";
    for (auto& item : work) item();
    // Long enough for the pause after setImage(30) to end. The empty list of encodes then shows
    // that the timer did nothing without its model.
    h.clock->advance(Seconds(1));
    // Each job still posts its landing to the main queue, so the count matches the jobs; the
    // landings themselves find no model and do nothing.
    EXPECT_EQ(h.main->runPending(), work.size());
    EXPECT_TRUE(h.encodes.empty());
}

// Runs the built-in probe on files made by ffmpeg, where the other tests use invented values. The
// names hold Korean letters, a space and a leading dash, which would show a mistake in how a path
// is passed to a program.
TEST_F(CompressionAskerTest, MeasuresRealMediaFiles) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("ffprobe");
    const fs::path song = folder / "노래 60s.mp3", clip = folder / "-clip.mkv";
    folder.write("broken.mp3", "ID3 but nothing else");
    // The "./" before the clip's name keeps ffmpeg from taking the leading dash as the start of an
    // option.
    const auto made = KestTest::runShell(
        "cd " + KestTest::quoted(folder.path()) +
        " && ffmpeg -v error -f lavfi -i sine=frequency=440:duration=60 -c:a libmp3lame -b:a 128k " +
        KestTest::quoted(song) + " && ffmpeg -v error -f lavfi -i testsrc=duration=4:size=320x240:rate=25 -f lavfi " +
        "-i sine=duration=4 -c:v libx264 -b:v 800k -c:a aac -b:a 96k ./" + clip.filename().string() + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;

    auto main = std::make_shared<ManualMainQueue>();
    // The probe is left as CompressionServices sets it up; only the queue, the clock and the
    // background work are replaced, so the order of events stays under the test's control.
    CompressionServices services;
    services.main = main;
    services.clock = std::make_shared<ManualClock>();
    services.background = [](std::function<void()> work) { work(); };
    auto asker = CompressionAsker::create(services);
    asker->setUp({folder / "broken.mp3", song, folder.path() / clip.filename()}, std::nullopt);
    main->runPending();
    ASSERT_TRUE(asker->audioInfo());
    EXPECT_NEAR(asker->audioInfo()->duration, 60, 0.2) << "the broken file adds nothing";
    EXPECT_NEAR(asker->audioInfo()->rate, 128'000, 2'000);
    ASSERT_TRUE(asker->videoInfo());
    EXPECT_NEAR(asker->videoInfo()->duration, 4, 0.2);
    // Matroska states no stream rates: the video's comes from the container.
    EXPECT_GT(asker->videoInfo()->video, 300'000);
    // The range around the requested 800,000 bit/s is wide because a short, simple test picture
    // does not hold the encoder closely to its target.
    EXPECT_LT(asker->videoInfo()->video, 2'000'000);
    const auto estimate = asker->estimate(CompressionKind::video);
    ASSERT_TRUE(estimate);
    EXPECT_GT(*estimate, 0);
    // An estimate is capped at the size of the inputs, so it cannot promise a result larger than
    // the files themselves.
    EXPECT_LE(*estimate, asker->original(CompressionKind::video));
}
