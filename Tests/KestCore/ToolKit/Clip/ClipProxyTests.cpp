// test-label: clippreview
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Clip/ClipProxy.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "Support/ClipMedia.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
using namespace KestTest;

namespace {

// Checks when a video source needs a lighter copy, how that copy is made and where it lives. The
// first test needs no files, because it feeds hand-built stream descriptions to the decision. The
// second makes a real copy with ffmpeg, probes it, asks for it again, then cancels and fails on
// purpose. The last one follows a store's folder from its first request, through a sweep of the
// shared root, to close().
MediaInfo videoOf(const std::string& codec, std::int64_t width, std::int64_t height) {
    MediaStream video;
    video.kind = MediaStream::Kind::video;
    video.codec = codec;
    video.width = width;
    video.height = height;
    MediaInfo info;
    info.streams = {video};
    return info;
}

} // namespace

TEST(ClipProxy, HeavySourcesAreLargeOrHardToDecode) {
    struct Row {
        std::string codec;
        std::int64_t width, height;
        bool heavy;
    } rows[] = {
        {"h264", 1920, 1080, false}, {"h264", 1080, 1920, false}, {"h264", 1921, 1080, true},
        {"h264", 1920, 1081, true},  {"h264", 1440, 1440, true},  {"vp9", 3840, 2160, true},
        {"hevc", 640, 360, true},    {"av1", 640, 360, true},     {"prores", 640, 360, true},
        {"mpeg4", 640, 360, false},
    };
    // The size rule looks at both sides, not at the area: 1440x1440 has exactly as many pixels as
    // 1920x1080 (2,073,600) yet is heavy, while 1080x1920 passes because orientation does not
    // matter.
    for (const auto& row : rows)
        EXPECT_EQ(ClipProxy::needed(videoOf(row.codec, row.width, row.height)), row.heavy)
            << row.codec << " " << row.width << "x" << row.height;
    // The codec name would be heavy on a video stream, so this shows that sound alone does not ask
    // for a proxy.
    MediaStream sound;
    sound.kind = MediaStream::Kind::audio;
    sound.codec = "hevc";
    MediaInfo audioOnly;
    audioOnly.streams = {sound};
    EXPECT_FALSE(ClipProxy::needed(audioOnly));
}

TEST(ClipProxy, MakesA540LineAllKeyFrameCopyOnceAndLeavesNoPart) {
    if (!ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    TempFolder folder;
    // 2048 is over the 1920 limit, and 16:9 keeps the result exact: 2048 * 540 / 1152 = 960.
    const auto source = ClipMedia::make(folder, "big.mp4", ClipMedia::patternWithTone(1, "2048x1152", "10"));
    const auto proxies = folder / "proxies";
    fs::create_directories(proxies);
    CancelToken cancel;
    const auto proxy = ClipProxy::make(source, proxies, cancel);
    EXPECT_EQ(proxy.parent_path(), proxies);
    EXPECT_EQ(fileNames(proxies), std::vector<std::string>{proxy.filename().string()});
    const auto info = MediaProbe::probe(proxy, cancel);
    ASSERT_TRUE(info.videoStream());
    EXPECT_EQ(info.videoStream()->codec, "h264");
    EXPECT_EQ(info.height(), 540);
    EXPECT_EQ(info.width(), 960);
    ASSERT_TRUE(info.audioStream());
    EXPECT_EQ(info.audioStream()->codec, "aac");
    EXPECT_FALSE(ClipProxy::needed(info));
    // ffprobe prints one 1 or 0 per frame, so a single 0 in the output means a frame that is not a
    // key frame.
    const auto keys = runShell(quoted(*findProgram("ffprobe")) +
                               " -v error -select_streams v -show_entries frame=key_frame -of csv=p=0 " + quoted(proxy));
    EXPECT_EQ(keys.out.find('0'), std::string::npos) << "every frame is a key frame";

    // A second load of the same source finds the first proxy.
    const auto written = fs::last_write_time(proxy);
    EXPECT_EQ(ClipProxy::make(source, proxies, cancel), proxy);
    EXPECT_EQ(fs::last_write_time(proxy), written);

    // Cancelled or failing, nothing is left under any name.
    const auto empty = folder / "empty";
    fs::create_directories(empty);
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(ClipProxy::make(source, empty, cancelled), CancelledError);
    EXPECT_TRUE(fileNames(empty).empty());
    const auto broken = folder.write("broken.mp4", "not a movie");
    // This call gets the token that was never cancelled, so the error comes from the unreadable
    // source.
    EXPECT_THROW(ClipProxy::make(broken, empty, cancel), ToolError);
    EXPECT_TRUE(fileNames(empty).empty());
}

TEST(ClipProxy, AWindowsFolderOutlivesTheSweepUntilItCloses) {
    TempFolder root;
    const auto stale = root / makeUUID();
    fs::create_directories(stale);
    ClipProxyStore store(root.path());
    const auto folder = store.folder();
    EXPECT_EQ(folder.parent_path(), root.path());
    EXPECT_EQ(store.folder(), folder);
    JobQueue::sweep(root.path());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(folder)) << "a window's proxies stay while it is open";
    // The temporary stream closes at the end of this statement, so close() meets a finished file
    // in a folder that is not empty.
    std::ofstream(folder / "p.mp4") << "x";
    store.close();
    EXPECT_TRUE(fileNames(root.path()).empty());
}
