// test-label: options
#include "KestCore/Kernel/Options/MediaOptions.hpp"

#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KestCore;

using KestTest::errorMessage;

// Pins the media rules that turn user options into numbers and names for an encoder: quality
// scales, codecs, size and bitrate budgets, cuts, splits, crops and frame rates. The rules build
// on each other: a size target becomes a stream budget for a given duration, the budget is divided
// between video and audio, and a result that came out too large leads to a lower retry rate.
// Out-of-range input is mostly pulled to the nearest limit, while input that leaves nothing to
// encode throws a message, read here through errorMessage. The tests share no state.
TEST(MediaRules, QualityMaps) {
    EXPECT_EQ(MediaRules::quality(std::nullopt), 70);
    EXPECT_EQ(MediaRules::quality(-5), 0);
    EXPECT_EQ(MediaRules::quality(300), 100);
    struct Case {
        VideoCodec codec;
        // The middle value stands last, so rows read 0, 100, 50. A better quality means a lower
        // factor.
        int atZero, atHundred, atFifty;
    };
    // The factor runs in a straight line between the two ends. For h264 that is 36 - 20 * 0.5 =
    // 26, and for vp9 48 - 33 * 0.5 = 31.5, which becomes 32.
    const Case cases[] = {
        {VideoCodec::h264, 36, 16, 26}, {VideoCodec::hevc, 38, 18, 28}, {VideoCodec::av1, 50, 22, 36},
        {VideoCodec::vp9, 48, 15, 32},  {VideoCodec::vp8, 48, 15, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MediaRules::constantRateFactor(c.codec, 0), c.atZero);
        EXPECT_EQ(MediaRules::constantRateFactor(c.codec, 100), c.atHundred);
        EXPECT_EQ(MediaRules::constantRateFactor(c.codec, 50), c.atFifty); // 31.5 rounds up for vp9
    }
    EXPECT_EQ(MediaRules::hardwareQuality(99), 84);
    EXPECT_EQ(MediaRules::mp3VariableBitrateLevel(50), 5); // 4.5 away from zero
    EXPECT_EQ(MediaRules::mp3VariableBitrateLevel(100), 0);
    // AAC runs the other way from the factors above: more quality means a higher number, from 96
    // to 320 kbit/s.
    EXPECT_EQ(MediaRules::aacBitrateKbps(0), 96);
    EXPECT_EQ(MediaRules::aacBitrateKbps(100), 320);
}

TEST(MediaRules, CodecNamesOnlyThroughTheTable) {
    // The whole name is looked up without regard to case, and several aliases lead to one codec.
    // Text with something appended, such as "libx264 -y", finds no entry, so free text never turns
    // into encoder arguments.
    const std::pair<const char*, std::optional<VideoCodec>> video[] = {
        {"H265", VideoCodec::hevc},   {"x265", VideoCodec::hevc}, {"hvc1", VideoCodec::hevc},
        {"AVC", VideoCodec::h264},    {"x264", VideoCodec::h264}, {"Theora", VideoCodec::theora},
        {"libx264 -y", std::nullopt}, {"", std::nullopt},
    };
    for (auto [name, codec] : video) EXPECT_EQ(MediaRules::videoCodec(std::string(name)), codec) << name;
    EXPECT_EQ(MediaRules::audioCodec(std::string("OPUS")), AudioCodec::opus);
    EXPECT_EQ(MediaRules::audioCodec(std::string("aac,evil")), std::nullopt);
    EXPECT_EQ(MediaRules::missingEncoderMessage("hevc"), "설치된 FFmpeg에 HEVC 인코더가 없어요.");
}

TEST(MediaRules, SizeTargets) {
    struct Case {
        std::optional<int> percent;
        std::optional<std::int64_t> bytes;
        MediaTarget target;
        // The input size in bytes; without it a percentage has nothing to work on and gives no
        // target.
        std::optional<std::int64_t> input;
        std::optional<std::int64_t> expected;
    };
    // Half of 10,000,001 is cut to 5,000,000, and 100 percent or 0 bytes means no target. A
    // service limit caps a larger request, 30,000,000 to 25,000,000 for email, but leaves
    // 5,000,000 alone. In the row with both, the explicit 3,000,000 stands against the 5,000,000
    // that 50 percent would give. The last row multiplies after dividing by 100 and adds the share
    // of the remainder 7, since multiplying the largest 64-bit value first would overflow.
    const Case cases[] = {
        {50, std::nullopt, MediaTarget::none, 10'000'001, 5'000'000},
        {100, std::nullopt, MediaTarget::none, 10'000'001, std::nullopt},
        {50, std::nullopt, MediaTarget::none, std::nullopt, std::nullopt},
        {std::nullopt, 30'000'000, MediaTarget::email, 1, 25'000'000},
        {std::nullopt, std::nullopt, MediaTarget::discord, 1, 10'000'000},
        {std::nullopt, 5'000'000, MediaTarget::email, 1, 5'000'000},
        {50, 3'000'000, MediaTarget::none, 10'000'000, 3'000'000},
        {std::nullopt, 0, MediaTarget::none, 1, std::nullopt},
        {99, std::nullopt, MediaTarget::none, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max() / 100 * 99 + 7 * 99 / 100},
    };
    for (const Case& c : cases) {
        MediaOptions o;
        o.targetPercent = c.percent;
        o.targetBytes = c.bytes;
        o.target = c.target;
        EXPECT_EQ(MediaRules::resolveTarget(o, c.input).bytes, c.expected);
    }
    MediaOptions whatsapp;
    whatsapp.target = MediaTarget::whatsapp;
    whatsapp.maxHeight = 1080;
    auto t = MediaRules::resolveTarget(whatsapp, 1);
    // The service limit of 720 lowers the requested 1080, but it does not raise the 480 asked for
    // further down.
    EXPECT_EQ(t.maxHeight, 720);
    EXPECT_TRUE(t.baselineProfile && t.capFrameRateAt30 && t.sharingCodecs);
    whatsapp.maxHeight = 480;
    EXPECT_EQ(MediaRules::resolveTarget(whatsapp, 1).maxHeight, 480);
    MediaOptions plain;
    // With no target set at all, the third argument alone brings in the 480 limit.
    EXPECT_EQ(MediaRules::resolveTarget(plain, 1, true).maxHeight, 480);
    EXPECT_EQ(MediaRules::resolveTarget(plain, 1, false).maxHeight, std::nullopt);
}

TEST(MediaRules, BudgetNeedsAUsableDuration) {
    // 10 MB over 100 s: 800 kbit/s, 94 % of it budgeted.
    EXPECT_DOUBLE_EQ(MediaRules::streamBudgetKbps(10'000'000, 100), 752);
    // NaN is false in every ordered comparison, so a plain test for "zero or less" would let it
    // through. Infinity would give a budget of 0. Each of them must end in the same message.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(errorMessage([&] { MediaRules::streamBudgetKbps(10'000'000, bad); }),
                  MediaRules::targetTooSmallMessage)
            << bad;

    // The bitrate is held between 8 and 320 kbit/s. FLAC is lossless and has no bitrate to aim
    // for, so it gives no value.
    EXPECT_EQ(MediaRules::audioOnlyBitrateKbps(1000, AudioCodec::mp3), 320);
    EXPECT_EQ(MediaRules::audioOnlyBitrateKbps(3, std::nullopt), 8);
    EXPECT_EQ(MediaRules::audioOnlyBitrateKbps(100, AudioCodec::flac), std::nullopt);

    // The steps are strict: above 900 gives 128, above 300 gives 96, above 120 gives 64, and the
    // rest 32. The pairs sit on both sides of the two lower limits.
    const std::pair<double, int> audio[] = {{1000, 128}, {900, 96}, {301, 96}, {300, 64}, {121, 64}, {120, 32}};
    for (auto [budget, kbps] : audio) EXPECT_EQ(MediaRules::videoBudget(budget, true).audioKbps, kbps) << budget;
    // Without sound the video gets the full budget.
    EXPECT_EQ(MediaRules::videoBudget(100, false).videoKbps, 100);
    EXPECT_EQ(errorMessage([] { MediaRules::videoBudget(79, true); }), MediaRules::targetTooSmallMessage);
    // The old rate is scaled by wanted size over actual size and then lowered by another 8
    // percent: 1000 * 10 / 20 * 0.92 = 460.
    EXPECT_DOUBLE_EQ(MediaRules::retryVideoKbps(1000, 10, 20), 460);
    // The same sum gives 18.4 here, so the floor of 30 takes over.
    EXPECT_DOUBLE_EQ(MediaRules::retryVideoKbps(40, 10, 20), 30);
}

TEST(MediaRules, KeptParts) {
    MediaOptions o;
    EXPECT_TRUE(MediaRules::keptParts(o, 60).whole);

    // One part that covers the full length at normal speed and volume counts as no cut, so it
    // reports whole like an empty list.
    o.parts = std::vector<ClipPart>{{0, 60}};
    EXPECT_TRUE(MediaRules::keptParts(o, 60).whole);

    // A part that ends before it starts is dropped, not swapped. Nothing is left then, which is an
    // error and not an empty result.
    o.parts = std::vector<ClipPart>{{5, 3}};
    EXPECT_EQ(errorMessage([&] { MediaRules::keptParts(o, 60); }), MediaRules::noPartsMessage);

    // The third part starts at 0 after clamping and lasts only 0.01 s, so it is dropped as too
    // short. With gaps kept, the 3 s between 5 and 8 become the pause before the second part.
    o.parts = std::vector<ClipPart>{{0, 5}, {8, 10}, {-2, 0.01}};
    o.closeGaps = false;
    auto kept = MediaRules::keptParts(o, 60);
    ASSERT_FALSE(kept.whole);
    EXPECT_EQ(kept.parts, (std::vector<KeptPart>{{0, 5, 1, 1, 0}, {8, 10, 1, 1, 3}}));
    o.closeGaps = true;
    EXPECT_EQ(MediaRules::keptParts(o, 60).parts.at(1).pauseBefore, 0);

    // Times are held to the duration, speed to 0.1 through 100, and volume to 0 or more.
    ClipPart read = MediaRules::readPart({-1, 100, 0, -1}, 60);
    EXPECT_EQ(read, (ClipPart{0, 60, 0.1, 0}));
    // Both ends land on 60, so the part is empty. Reading it is no error; weeding out such parts
    // is left to keptParts.
    EXPECT_EQ(MediaRules::readPart({70, 80, 500, 1}, 60), (ClipPart{60, 60, 100, 1}));
    EXPECT_EQ(MediaRules::readPart({70, 80}, 0), (ClipPart{70, 80})); // unknown duration

    MediaOptions silence;
    silence.removeSilence = true;
    // The 0.04 s sound is too short to keep, and the last range is cut from 70 to the duration of
    // 60. Gaps close by default, so no pause is put in.
    std::vector<TimeRange> sound{{1, 4}, {10, 10.04}, {20, 70}};
    auto cut = MediaRules::keptParts(silence, 60, sound);
    EXPECT_EQ(cut.parts, (std::vector<KeptPart>{{1, 4, 1, 1, 0}, {20, 60, 1, 1, 0}}));
    // An empty list means that no sound was found and throws, because the cut would remove
    // everything.
    EXPECT_EQ(errorMessage([&] { MediaRules::keptParts(silence, 60, {}); }), MediaRules::noSoundMessage);
}

TEST(MediaRules, SplitPiecesAndRingtone) {
    using Pieces = std::vector<TimeRange>;
    struct Case {
        std::optional<double> seconds;
        std::optional<int> parts;
        double total;
        Pieces expected;
    };
    // An empty result means "do not split". A remainder of 0.2 s joins the piece before it, so
    // 20.2 s gives two pieces and 10.2 s only one, which is no split. When both settings are
    // present the seconds win: 10 s over 25 s gives three pieces, not four. Lengths of 0.5 s and a
    // count of 1 are ignored.
    const Case cases[] = {
        {0.5, std::nullopt, 25, {}},
        {10, std::nullopt, 25, {{0, 10}, {10, 20}, {20, 25}}},
        {10, std::nullopt, 20.2, {{0, 10}, {10, 20.2}}},
        {10, 4, 25, {{0, 10}, {10, 20}, {20, 25}}},
        {std::nullopt, 4, 20, {{0, 5}, {5, 10}, {10, 15}, {15, 20}}},
        {std::nullopt, 1, 20, {}},
        {10, std::nullopt, 10.2, {}},
    };
    for (const Case& c : cases) {
        MediaOptions o;
        o.splitSeconds = c.seconds;
        o.splitParts = c.parts;
        EXPECT_EQ(MediaRules::splitPieces(o, c.total), c.expected) << c.seconds.value_or(0) << "/" << c.total;
    }
    // The first piece keeps the plain name; numbering starts with _p2, placed before the extension
    // if there is one.
    EXPECT_EQ(MediaRules::pieceFileName("clip.mp4", 1), "clip.mp4");
    EXPECT_EQ(MediaRules::pieceFileName("clip.mp4", 2), "clip_p2.mp4");
    EXPECT_EQ(MediaRules::pieceFileName("clip", 3), "clip_p3");

    MediaOptions ring;
    // A ringtone window lasts at most 39.9 s.
    EXPECT_EQ(MediaRules::ringtoneWindow(ring, "m4r", true, 60), (TimeRange{0, 39.9}));
    ring.ringtoneStart = 100;
    // A start past the end is pulled back so that one second remains, here 59 to 60.
    EXPECT_EQ(MediaRules::ringtoneWindow(ring, "m4r", true, 60), (TimeRange{59, 60}));
    ring.ringtoneStart = -5;
    // A clip shorter than that one second starts at 0 and is used in full, so the start never goes
    // negative.
    EXPECT_EQ(MediaRules::ringtoneWindow(ring, "m4r", true, 0.5), (TimeRange{0, 0.5}));
    EXPECT_EQ(MediaRules::ringtoneWindow(ring, "m4a", true, 60), std::nullopt);
    EXPECT_EQ(MediaRules::ringtoneWindow(ring, "m4r", false, 60), std::nullopt);
    // Splitting switches the ringtone window off, even for m4r with the flag set.
    ring.splitParts = 2;
    EXPECT_EQ(MediaRules::ringtoneWindow(ring, "m4r", true, 60), std::nullopt);
}

TEST(MediaRules, PictureGeometry) {
    struct Case {
        MediaCrop crop;
        int w, h;
        std::optional<CropBox> box;
    };
    // The crop is the largest centred box of the given ratio: 640 wide at 16:9 is 360 high, with
    // (480 - 360) / 2 = 60 above it. An offset of 420.5 is cut to 420. Width and height never fall
    // below 2, even for a 1x1 source. Neither none nor auto_ has a fixed ratio, so they give no
    // box.
    const Case cases[] = {
        {MediaCrop::r16x9, 640, 480, CropBox{0, 60, 640, 360}},
        {MediaCrop::r9x16, 640, 480, CropBox{185, 0, 270, 480}},
        {MediaCrop::r1x1, 1921, 1080, CropBox{420, 0, 1080, 1080}},
        {MediaCrop::r21x9, 1, 1, CropBox{0, 0, 2, 2}},
        {MediaCrop::none, 640, 480, std::nullopt},
        {MediaCrop::auto_, 640, 480, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaRules::ratioCrop(c.crop, c.w, c.h), c.box) << c.w << "x" << c.h;

    EXPECT_EQ(MediaRules::instagramFrame(1080, 1920), (InstagramFrame{1080, 1920, true}));
    // The width becomes 1080 and this portrait height is brought down to 1350.
    EXPECT_EQ(MediaRules::instagramFrame(1080, 1500), (InstagramFrame{1080, 1350, true}));
    // 1080 * 9 / 16 is 607.5, and the even height 608 is used.
    EXPECT_EQ(MediaRules::instagramFrame(1920, 1080), (InstagramFrame{1080, 608, false}));
    EXPECT_EQ(MediaRules::instagramFrame(1000, 1000), (InstagramFrame{1080, 1080, false}));
    EXPECT_EQ(MediaRules::instagramFrame(4000, 1000), (InstagramFrame{1080, 566, false})); // ratio held to 1.91

    // Odd rates go to the closest standard one, and rates above the range end at 60.
    const std::pair<double, double> rates[] = {{23.9, 23.976}, {29, 29.97}, {31, 30}, {48, 50}, {120, 60}};
    for (auto [in, out] : rates) EXPECT_EQ(MediaRules::standardFrameRate(in), out) << in;
    MediaOptions share;
    share.target = MediaTarget::instagram;
    EXPECT_EQ(MediaRules::sharingFrameRate(share, 60), 30);
    // 30.5 is close enough to the limit of 30 to be left alone; no value means that the rate stays
    // as it is.
    EXPECT_EQ(MediaRules::sharingFrameRate(share, 30.5), std::nullopt);
    share.frameRate = 24;
    // A rate chosen by the user goes before the sharing limit.
    EXPECT_EQ(MediaRules::sharingFrameRate(share, 60), 24);
    // Null options are allowed here and give the default of 23.976.
    EXPECT_EQ(MediaRules::subtitleFrameRate(nullptr), 23.976);
    EXPECT_EQ(MediaRules::subtitleFrameRate(&share), 24);
}

TEST(MediaRules, TextReachingCommandLines) {
    // Only two or three lower-case letters pass. The rest becomes auto, so text like "--model"
    // cannot reach a command line as an option. EN is not lowered to en; it becomes auto as well.
    const std::pair<std::optional<std::string>, std::string> languages[] = {
        {std::nullopt, "auto"}, {"", "auto"},        {"ko", "ko"},     {"yue", "yue"},   {"EN", "auto"},
        {"en-US", "auto"},      {"--model", "auto"}, {"abcd", "auto"}, {"auto", "auto"},
    };
    for (const auto& [in, out] : languages) EXPECT_EQ(MediaRules::captionLanguage(in), out) << in.value_or("(none)");
    // Tracks count from 0, so with two of them a request for 5 ends at 1.
    EXPECT_EQ(MediaRules::subtitleTrack(5, 2), 1);
    EXPECT_EQ(MediaRules::subtitleTrack(-3, 2), 0);
    EXPECT_EQ(MediaRules::subtitleTrack(std::nullopt, 2), 0);
}
