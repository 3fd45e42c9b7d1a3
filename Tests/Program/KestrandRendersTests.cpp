// test-label: renders
// The image quick actions through the built program.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// The `cd` makes relative names in the command resolve inside the folder, and a failed `cd` stops
// the command from running. In a chain joined by `&&`, the redirect silences only the last
// command.
KestTest::CommandResult shell(const fs::path& folder, const std::string& command) {
    return KestTest::runShell("cd " + quoted(folder) + " && " + command + " 2>/dev/null");
}

// "WxH" as vips reads the file.
std::string size(const fs::path& file) {
    std::string w = KestTest::runShell("vipsheader -f width " + quoted(file)).out;
    std::string h = KestTest::runShell("vipsheader -f height " + quoted(file)).out;
    // Drops the newline that ends the printed number; `pop_back` on an empty string is undefined,
    // hence the check. With no output from either call the result is "x", which matches no
    // expected size.
    if (!w.empty()) w.pop_back();
    if (!h.empty()) h.pop_back();
    return w + "x" + h;
}

} // namespace

TEST(KestrandRenders, OptionsReachTheRender) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("vipsheader");
    KestTest::IsolatedHome home;
    TempFolder t;
    ASSERT_EQ(shell(t.path(), "ffmpeg -v error -f lavfi -i testsrc=size=400x300 -frames:v 1 a.png && mkdir out").status,
              0);
    struct Case {
        std::vector<std::string> arguments;
        const char* placed;
        const char* size;
    };
    // The cases share `out`, so their order matters: resize takes a.png first, and the crop must
    // then become "a (2).png". From 400x300, a width of 160 scales by 0.4 to 160x120, and a crop
    // of half each side gives 200x150.
    const Case cases[] = {
        {{"--convert", "resize", "--pixels", "160"}, "a.png", "160x120"},
        {{"--convert", "crop-region", "--crop", "0.25,0.25,0.5,0.5"}, "a (2).png", "200x150"},
        {{"--convert", "image-heic"}, "a.heic", "400x300"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (const char* rest : {"--output", "out", "--", "a.png"}) arguments.push_back(rest);
        const auto run = KestTest::runProgram(arguments, t.path());
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(size(t / "out" / c.placed), c.size);
    }
}

// Each bad file fails on its own with its message, in bounded time, and leaves nothing.
TEST(KestrandRenders, BadInputsFailCleanly) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    TempFolder t;
    // The cut file keeps its PNG header but loses most of its pixel data, while text.png is a
    // picture by name only.
    ASSERT_EQ(shell(t.path(), "convert -size 300x300 plasma:fractal whole.png && head -c 4000 whole.png > cut.png && "
                              "printf 'not a picture' > text.png && mkdir out")
                  .status,
              0);
    struct Case {
        const char* id;
        const char* input;
        const char* message;
    };
    // whole.png is a sound picture: its case fails because no `--crop` is passed.
    const Case cases[] = {
        {"image-jpg", "cut.png", "이미지를 읽을 수 없어요."},
        {"resize", "text.png", "4천만 픽셀 이하의 정지 이미지를 선택하세요."},
        {"crop-region", "whole.png", "자를 영역을 선택하세요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto run = KestTest::runProgram({"--convert", c.id, "--output", "out", "--", c.input}, t.path());
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Checked after each case, since a leftover in the shared folder would also fail the later
        // ones.
        EXPECT_EQ(KestTest::fileNames(t / "out"), std::vector<std::string>{});
    }
}
