// test-label: render
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "RenderTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

using namespace KestCore;
using RenderTest::Job;

namespace {

using Segment = FFmpegRender::Segment;

// Turns a thrown MediaFailure into its user-facing message and a normal return into an empty
// string, so comparing the result with "" asserts success. An exception of an unrelated type is
// not caught here and leaves the helper.
std::string failureOf(const std::function<void()>& action, std::string* detail = nullptr) {
    try {
        action();
    } catch (const MediaFailure& e) {
        // A failure without a detail text gives an empty string, and on success the caller's
        // string is left untouched.
        if (detail) *detail = e.detail.value_or("");
        return e.message();
    }
    return "";
}

// The limit is a length in seconds: the cases below that pass 1 expect an output of one second.
// Without it the whole timeline is rendered.
void renderTo(const Job& job, const fs::path& out, std::optional<double> limit = std::nullopt,
              const FFmpegRender::Progress& progress = {}) {
    job.render.render(out, std::nullopt, limit, progress);
}

// The nw=1:nk=1 writer options drop section wrappers and key names, so ffprobe prints the bare
// value and tests can compare it as plain text, such as "hevc" or "15/1".
std::string streamEntry(const fs::path& file, const std::string& stream, const std::string& entry) {
    auto r = KestTest::runShell("ffprobe -v error -select_streams " + stream + " -show_entries " + entry +
                                " -of default=nw=1:nk=1 " + KestTest::quoted(file));
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The mean loudness in dB of 0.4 s of sound from `from` seconds on.
double meanVolume(const fs::path& file, double from) {
    // Because -ss and -t stand before -i they limit the input, so just the 0.4 s window is
    // measured. volumedetect reports through ffmpeg's log on stderr, which is why stderr is folded
    // into the captured output.
    auto r = KestTest::runShell("ffmpeg -nostdin -hide_banner -ss " + std::to_string(from) + " -t 0.4 -i " +
                                KestTest::quoted(file) + " -af volumedetect -f null - 2>&1");
    const auto at = r.out.find("mean_volume: ");
    // 13 is the length of the marker including its trailing space, and stod stops at the " dB"
    // behind the number. A missing report gives 0, which is full scale, so a failed reading of a
    // faded tail makes the loudness comparison fail and not pass.
    return at == std::string::npos ? 0 : std::stod(r.out.substr(at + 13));
}

// The codec ffprobe names for the logical codec of a format's row.
std::string probedName(std::string_view codec) {
    // Names absent from this table are returned unchanged, as with codecs whose logical name
    // equals ffprobe's. The views used as keys point at string literals, so they stay valid for as
    // long as the static map does.
    static const std::map<std::string_view, std::string> names{
        {"mpeg2", "mpeg2video"}, {"wmv", "wmv2"},   {"pcm16le", "pcm_s16le"}, {"pcm16be", "pcm_s16be"},
        {"wma", "wmav2"},        {"amr", "amr_nb"}, {"wavpack", "wavpack"},   {"speex", "speex"},
    };
    auto it = names.find(codec);
    return it == names.end() ? std::string(codec) : it->second;
}

} // namespace

TEST(FFmpegRenderRun, EveryOutputFormatFromAShortClip) {
    KEST_REQUIRE_RENDER_FIXTURES();
    const auto& f = RenderTest::fixtures();
    std::vector<std::pair<FormatID, std::string>> rows; // format, its first codec
    // The encoder list comes from the installed ffmpeg and decides below which audio formats can
    // be tried on this machine.
    const auto encoders = MediaTools::encoders(*MediaTools::ffmpeg());
    // No codec option is set in this test, so the render is expected to pick the first codec of
    // the container's row.
    for (const FormatID& id : MediaFormats::videoOutputs())
        rows.emplace_back(id, probedName(MediaFormats::container(id)->videoCodecs.front()));
    for (const FormatID& id : MediaFormats::audioOutputs()) {
        // An audio format is left out when the first encoder it requires is absent from this
        // build. The video formats above have no such filter, so a missing video encoder shows up
        // as a failure.
        const auto needs = MediaFormats::requiredEncoders(id);
        if (encoders.count(needs.front())) rows.emplace_back(id, probedName(MediaFormats::audioTarget(id)->codec));
    }
    // For these picture formats the format id is also the codec name ffprobe reports, so one
    // string serves as both.
    for (const char* id : {"gif", "apng", "webp"}) rows.emplace_back(id, id);
    for (const auto& [format, codec] : rows) {
        Job job(f.shortClip, format.raw);
        const fs::path out = job.output("short." + format.raw);
        EXPECT_EQ(failureOf([&] { renderTo(job, out); }), "") << format.raw;
        // An audio target decides which stream is probed; asking for a video stream in an audio
        // file would find nothing to compare.
        const bool audio = MediaFormats::audioTarget(format).has_value();
        const auto probe = RenderTest::probe(out, audio ? "a" : "v");
        EXPECT_EQ(probe.codec, codec) << format.raw;
        // ffprobe reads no length from an animated WebP or PNG.
        if (format.raw != "webp" && format.raw != "apng") {
            // The short clip lasts 2 s. The tolerance leaves room for lengths rounded to whole
            // frames and for codec padding.
            EXPECT_NEAR(probe.duration, 2, 0.1) << format.raw;
        }
    }
}

TEST(FFmpegRenderRun, OptionsOnRealFiles) {
    KEST_REQUIRE_RENDER_FIXTURES();
    const auto& f = RenderTest::fixtures();
    // One render with its expectations: setup changes the options before the target and timeline
    // are worked out, limit is passed on to render, and duration is the expected output length in
    // seconds. An empty check means that the length alone is tested.
    struct Case {
        const char* name;
        fs::path input;
        std::string format;
        std::function<void(FFmpegRender&)> setup;
        std::optional<double> limit;
        double duration;
        std::function<void(const fs::path&)> check;
    };
    // Builds a check for the output's pixel size. The inner lambda copies w and h because it runs
    // long after this call has returned.
    const auto size = [](long w, long h) {
        return [w, h](const fs::path& out) {
            const auto p = RenderTest::probe(out, "v");
            EXPECT_EQ(p.width, w);
            EXPECT_EQ(p.height, h);
        };
    };
    const std::vector<Case> cases = {
        {"worked-example timeline", f.clip, "mp4",
         [](FFmpegRender& r) {
             // The expected 9 s are 3 s from the first part, a kept gap of 10 - 5 = 5 s, and 2 s
             // played at double speed, which take 1 s.
             r.options.parts = std::vector<ClipPart>{{2, 5}, {10, 12, 2, 0.5}};
             r.options.closeGaps = false;
             r.options.fadeIn = 1;
             r.options.maxHeight = 360;
         },
         std::nullopt, 9, size(640, 360)},
        {"speed 3",
         f.clip,
         "mp4",
         [](FFmpegRender& r) {
             // Six seconds at triple speed last 2 s.
             r.options.parts = std::vector<ClipPart>{{0, 6, 3}};
             r.options.maxHeight = 240;
         },
         std::nullopt,
         2,
         {}},
        {"speed 0.2",
         f.shortClip,
         "mp4",
         [](FFmpegRender& r) {
             // One second at a fifth of the speed lasts 5 s, so both picture and sound have to be
             // stretched.
             r.options.parts = std::vector<ClipPart>{{0, 1, 0.2}};
         },
         std::nullopt,
         5,
         {}},
        {"looped music under the sound",
         f.clip,
         "m4a",
         [&](FFmpegRender& r) {
             // Looped music has no end of its own, so the expected 60 s prove that the clip's
             // length bounds the output.
             r.options.music = f.song.string();
             r.options.loopMusic = true;
         },
         std::nullopt,
         60,
         {}},
        {"cover on mp3", f.shortClip, "mp3", [&](FFmpegRender& r) { r.options.coverArt = f.cover.string(); },
         std::nullopt, 2,
         [](const fs::path& out) {
             // An MP3 cover is stored as a video stream, and the attached_pic flag marks it as a
             // still picture and not as a film.
             EXPECT_EQ(streamEntry(out, "v:0", "stream=codec_name"), "mjpeg");
             EXPECT_EQ(streamEntry(out, "v:0", "stream_disposition=attached_pic"), "1");
         }},
        {"instagram landscape", f.clip, "mp4", [](FFmpegRender& r) { r.options.target = MediaTarget::instagram; }, 1, 1,
         size(1080, 608)},
        {"instagram from a turned clip", f.rotated, "mp4",
         [](FFmpegRender& r) { r.options.target = MediaTarget::instagram; }, 1, 1, size(1080, 1920)},
        {"gif", f.clip, "gif", [](FFmpegRender&) {}, 1, 1,
         [&](const fs::path& out) {
             // 480 lines at 16:9 would be 853.33 pixels wide, which becomes the even 854.
             size(854, 480)(out);
             EXPECT_EQ(streamEntry(out, "v:0", "stream=r_frame_rate"), "15/1");
         }},
        {"crop 9:16", f.clip, "mp4", [](FFmpegRender& r) { r.options.crop = MediaCrop::r9x16; }, 1, 1, size(606, 1080)},
        {"height 720", f.clip, "mp4", [](FFmpegRender& r) { r.options.maxHeight = 720; }, 1, 1, size(1280, 720)},
        {"ringtone", f.song, "m4r", [](FFmpegRender&) {}, std::nullopt, 25,
         [](const fs::path& out) {
             // The last second fades out: its second half is far quieter than the middle of the song.
             EXPECT_LT(meanVolume(out, 24.6), meanVolume(out, 10) - 6);
         }},
        {"hevc in mp4", f.shortClip, "mp4", [](FFmpegRender& r) { r.options.videoCodec = "h265"; }, std::nullopt, 2,
         [](const fs::path& out) {
             EXPECT_EQ(streamEntry(out, "v:0", "stream=codec_name"), "hevc");
             // HEVC in MP4 may be tagged hev1 or hvc1, and players on Apple systems expect hvc1.
             EXPECT_EQ(streamEntry(out, "v:0", "stream=codec_tag_string"), "hvc1");
         }},
        {"two kept parts of 5.1", f.surround, "m4a",
         [](FFmpegRender& r) {
             // One second, a kept gap of one second and another second make 3 s. The silence in
             // the gap has to carry the same 5.1 layout as the parts, or the joined sound would
             // not keep its six channels.
             r.options.parts = std::vector<ClipPart>{{0, 1}, {2, 3}};
             r.options.closeGaps = false;
         },
         std::nullopt, 3, [](const fs::path& out) { EXPECT_EQ(streamEntry(out, "a:0", "stream=channels"), "6"); }},
        {"5.1 to mp3", f.surround, "mp3", [](FFmpegRender&) {}, std::nullopt, 4,
         [](const fs::path& out) { EXPECT_EQ(streamEntry(out, "a:0", "stream=channels"), "2"); }},
    };
    for (const Case& c : cases) {
        Job job(c.input, c.format);
        c.setup(job.render);
        // The order matters: setup fills the options, resolveTarget turns a chosen target into
        // concrete limits, and buildTimeline turns the parts into clips and gaps. The render then
        // works from these results.
        job.render.resolveTarget(MediaFiles::size(c.input));
        job.render.buildTimeline();
        const fs::path out = job.output("out." + c.format);
        // A failed render ends the test here, since probing a file that was not written would only
        // add misleading errors.
        ASSERT_EQ(failureOf([&] { renderTo(job, out, c.limit); }), "") << c.name;
        EXPECT_NEAR(
            RenderTest::probe(out, c.format == "m4a" || c.format == "mp3" || c.format == "m4r" ? "a" : "v").duration,
            c.duration, 0.1)
            << c.name;
        if (c.check) {
            SCOPED_TRACE(c.name);
            c.check(out);
        }
    }
}

TEST(FFmpegRenderRun, FirstPassWritesNoFile) {
    KEST_REQUIRE_RENDER_FIXTURES();
    Job job(RenderTest::fixtures().shortClip, "mp4");
    job.render.targetBytes = 1'000'000;
    const fs::path out = job.output("out.mp4");
    // 500 and 64 are the video and audio bitrates in kbit/s, and Pass{1, ...} asks for the
    // analysis pass, whose product is a log and not a film.
    const auto args = job.render.arguments(out, std::nullopt, std::nullopt, {false, false, false}, 500, 64,
                                           FFmpegRender::Pass{1, "pass-TEST"});
    EXPECT_EQ(job.render.execute(args, 2, {}).status, 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(KestTest::fileNames(job.folder.path()).empty()) << "the pass log lies in the work folder";
}

TEST(FFmpegRenderRun, SpeechAndCropAnalyses) {
    KEST_REQUIRE_RENDER_FIXTURES();
    const auto& f = RenderTest::fixtures();
    Job speech(f.speech, "mp3");
    const auto ranges = speech.render.detectSpeech();
    const std::vector<std::pair<double, double>> expected{{0, 2.15}, {3.85, 6.15}, {9.85, 12}};
    // The sizes must agree before the loop, which indexes expected by the position in ranges.
    ASSERT_EQ(ranges.size(), expected.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_NEAR(ranges[i].first, expected[i].first, 0.05) << i;
        EXPECT_NEAR(ranges[i].second, expected[i].second, 0.05) << i;
    }
    speech.render.options.removeSilence = true;
    speech.render.buildTimeline();
    ASSERT_TRUE(speech.render.timeline);
    // Three items and not five: the silences between the speech ranges leave no gap items in the
    // timeline.
    EXPECT_EQ(speech.render.timeline->size(), 3u);

    Job bars(f.bars, "mp4");
    bars.render.detectCrop();
    // The box is width, height, x and y. On a 1080-line picture it leaves 140 lines above and 1080
    // - 140 - 800 = 140 below.
    EXPECT_EQ(bars.render.cropBox, (FFmpegRender::CropBox{1920, 800, 0, 140}));

    // What a detector reports is checked for plausibility first.
    struct Case {
        const char* report;
        int status;
        std::optional<FFmpegRender::CropBox> box;
    };
    // A box that trims just 4 columns of 1920 is ignored, and an x of -2 is raised to 0. A failed
    // run, a picture 16 pixels wide and a report with three numbers where four are needed give no
    // crop.
    const std::vector<Case> cases = {
        {"crop=1916:1080:2:0", 0, std::nullopt},  {"crop=1920:800:-2:140", 0, FFmpegRender::CropBox{1920, 800, 0, 140}},
        {"crop=1920:800:0:140", 1, std::nullopt}, {"crop=16:800:0:140", 0, std::nullopt},
        {"crop=1920:800:0", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        Job job(f.bars, "mp4");
        // The fake prints a cropdetect-style line to stderr, where ffmpeg logs, and exits with the
        // wanted status, so the parsing is tested without analysing any picture.
        job.render.ffmpeg =
            RenderTest::wrapper(job.folder, "echo '[Parsed_cropdetect_1] x1:0 " + std::string(c.report) +
                                                "' >&2\nexit " + std::to_string(c.status));
        job.render.detectCrop();
        EXPECT_EQ(job.render.cropBox, c.box) << c.report;
    }
}

TEST(FFmpegRenderRun, SizeTargets) {
    KEST_REQUIRE_RENDER_FIXTURES();
    const auto& f = RenderTest::fixtures();
    {
        Job job(f.clip, "mp4");
        // The script hands its arguments to the real ffmpeg, so the render is genuine while runs()
        // can still count the calls. The old path is read before the assignment replaces it.
        job.render.ffmpeg = RenderTest::wrapper(job.folder, "exec " + job.render.ffmpeg.string() + " \"$@\"");
        job.render.options.target = MediaTarget::discord;
        job.render.resolveTarget(MediaFiles::size(f.clip));
        const fs::path out = job.output("discord.mp4");
        ASSERT_EQ(failureOf([&] { renderTo(job, out); }), "");
        EXPECT_LE(MediaFiles::size(out), 10'000'000);
        EXPECT_EQ(RenderTest::probe(out, "v").height, 540);
        // Two runs are the two passes of one attempt, so the first bitrate already met the limit.
        EXPECT_EQ(RenderTest::runs(job.folder), 2);
    }
    {
        Job job(f.clip, "mp4");
        job.render.ffmpeg = RenderTest::wrapper(job.folder, "exit 0");
        job.render.info.duration = 600;
        // 1,000,000 bytes over 600 s leave about 13 kbit/s for picture and sound together. The
        // render must refuse this before starting ffmpeg, which the run count of 0 confirms.
        job.render.targetBytes = 1'000'000;
        EXPECT_EQ(failureOf([&] { renderTo(job, job.output("small.mp4")); }),
                  "목표 크기가 영상 길이에 비해 너무 작아요. 크기를 늘리거나 구간을 줄여 주세요.");
        EXPECT_EQ(RenderTest::runs(job.folder), 0);
    }
    {
        // A fake that always writes twice the limit to its last argument.
        Job job(f.clip, "mp4");
        // The empty for loop leaves the final argument in $last. First passes write to /dev/null
        // and are skipped; the others produce 20,000,000 bytes against a limit of 10,000,000.
        job.render.ffmpeg = RenderTest::wrapper(
            job.folder, "for last; do :; done\n[ \"$last\" = /dev/null ] || truncate -s 20000000 \"$last\"");
        job.render.options.target = MediaTarget::discord;
        // The input size can be 0 because this target is a fixed number of bytes and not a
        // percentage of the input.
        job.render.resolveTarget(0);
        const fs::path out = job.output("big.mp4");
        EXPECT_EQ(failureOf([&] { renderTo(job, out); }),
                  "목표 크기 안으로 줄이지 못했어요. 목표 크기를 늘리거나 구간을 줄여 주세요.");
        // The retries are bounded: after eight runs the render gives up, and the oversized file is
        // removed.
        EXPECT_EQ(RenderTest::runs(job.folder), 8);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(FFmpegRenderRun, CancelInTheFirstVariantStopsEverything) {
    KEST_REQUIRE_RENDER_FIXTURES();
    Job job(RenderTest::fixtures().shortClip, "mp4");
    // The fake leaves a partial output and then hangs. exec replaces the shell with sleep, so
    // stopping the started process stops the wait too and leaves no child behind.
    job.render.ffmpeg =
        RenderTest::wrapper(job.folder, "for last; do :; done\nprintf partial > \"$last\"\nexec sleep 30");
    const fs::path out = job.output("cancelled.mp4");
    std::thread canceller([&] {
        // Waits up to 500 × 10 ms = 5 s for the fake to start; the extra 100 ms below give it time
        // to write the partial file. Cancelling earlier would not test the clean-up.
        for (int i = 0; i < 500 && RenderTest::runs(job.folder) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        job.cancel.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(renderTo(job, out), CancelledError);
    // EXPECT_THROW lets the test go on after a mismatch, so the thread is joined either way;
    // destroying a joinable thread would end the program.
    canceller.join();
    // Ten seconds is far below the fake's 30 s sleep, so passing means that the process was
    // stopped and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(out));
    // One run shows that cancelling does not lead to a try with the next variant, as an ordinary
    // failure might.
    EXPECT_EQ(RenderTest::runs(job.folder), 1);
}

TEST(FFmpegRenderRun, BadInputsFailQuicklyWithoutOutput) {
    KEST_REQUIRE_RENDER_FIXTURES();
    const auto& f = RenderTest::fixtures();
    {
        Job job(f.song, "mp4");
        job.render.ffmpeg = RenderTest::wrapper(job.folder, "exit 0");
        EXPECT_EQ(failureOf([&] { renderTo(job, job.output("song.mp4")); }), "영상 트랙이 없어요.");
        EXPECT_EQ(RenderTest::runs(job.folder), 0);
    }
    {
        Job job(f.clip, "mp4");
        // The path is swapped after the Job was set up, so the stream information still describes
        // a proper clip. The failure therefore comes from ffmpeg reading the file, and its own
        // words must arrive in the detail.
        job.render.inputPath = f.notes.string();
        const fs::path out = job.output("notes.mp4");
        std::string detail;
        EXPECT_EQ(failureOf([&] { renderTo(job, out); }, &detail), "손상되었거나 지원하지 않는 미디어 파일이에요.");
        EXPECT_THAT(detail, testing::HasSubstr("Invalid data found"));
        EXPECT_FALSE(fs::exists(out));
    }
    {
        Job job(f.shortClip, "mp4");
        // Removing the encoder from the known set imitates a build without it, so the codec choice
        // fails with a clear message.
        job.render.encoders.erase("libx265");
        job.render.options.videoCodec = "hevc";
        EXPECT_EQ(failureOf([&] { renderTo(job, job.output("x.mp4")); }), "설치된 FFmpeg에 HEVC 인코더가 없어요.");
    }
}

TEST(FFmpegRenderRun, ProgressRisesToOneOnce) {
    KEST_REQUIRE_RENDER_FIXTURES();
    Job job(RenderTest::fixtures().clip, "mp4");
    job.render.options.maxHeight = 240;
    std::vector<double> seen;
    // The render's raw values go through the reporter, and the list records what it lets through
    // to a listener.
    auto reporter = MediaProgress::make([&](double v) { seen.push_back(v); });
    renderTo(job, job.output("clip.mp4"), std::nullopt, [&](double v) { reporter->report(v); });
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    // The end can be reached twice, by the output time meeting the expected length and by ffmpeg's
    // closing progress line, yet listeners must see 1.0 once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1.0), 1);
    // An early value below 0.9 shows that progress arrives during the work and not just at its
    // end.
    EXPECT_LT(seen.front(), 0.9);
}
