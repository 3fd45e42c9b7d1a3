// test-label: menutiles
// menukit-render labels end to end: fitted labels drawn into every layout's items. The
// pictures stay under build/test-artefacts/menukit/ to be looked at. The tool is KEST_MENUKIT_RENDER.
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "MenuRenderRun.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace KestCore;
using namespace MenuRenderRun;
namespace fs = std::filesystem;

namespace {

// Nine labels mixing Hangul with Latin letters, more than the six items that the test below asks
// for with --count.
const char* const koreanLabels = "PNG로,PDF 합치기,WebP,이미지 줄이기,Markdown,HWPX로,ZIP 풀기,텍스트 추출,GIF 만들기";

// White text pixels inside the block that the summary line gives for label `index`.
bool textDrawnAt(const QImage& image, const std::string& summary, int index, double scale) {
    double bx, by, bw, bh;
    // The box comes first because pixelAt needs it to turn menu coordinates into pixels. The npos
    // test stands before sscanf, so the missing case never becomes a pointer offset.
    const size_t bounds = summary.find(", bounds ");
    if (bounds == std::string::npos ||
        std::sscanf(summary.c_str() + bounds, ", bounds %lf %lf %lf %lf", &bx, &by, &bw, &bh) != 4)
        return false;
    // The newline ties the tag to the start of a line; without it "1: " would also match inside
    // "11: ".
    const std::string tag = "\n" + std::to_string(index) + ": ";
    size_t at = summary.find(tag);
    if (at != std::string::npos) at = summary.find("\" block ", at);
    if (at == std::string::npos) return false;
    double w, h, x, y;
    // The word between width and height is skipped by %*s and not counted, so a full match is 4.
    // Width and height are only read to get past them.
    if (std::sscanf(summary.c_str() + at, "\" block %lf %*s %lf at %lf %lf", &w, &h, &x, &y) != 4) return false;
    const KestCore::Rect box(bx, by, bw, bh);
    // A grid of 17 by 13 points around the given position, half a point apart, which is one pixel
    // at scale 2. One white pixel is enough, as a single point may fall between strokes.
    for (double dx = -4; dx <= 4; dx += 0.5)
        for (double dy = -3; dy <= 3; dy += 0.5) {
            QColor c = pixelAt(image, box, scale, {x + dx, y + dy});
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230) return true;
        }
    return false;
}

TEST(MenuLabelRender, EveryLayoutDrawsItsLabels) {
    for (const char* layout : {"Radial", "Fan", "Dock", "Stack", "Grid", "Wings", "Cross", "Honeycomb"}) {
        const fs::path out = artefact(std::string("labels-") + layout + ".png");
        // A picture left by an earlier run would otherwise pass the load check below.
        fs::remove(out);
        ProcessResult result = render(
            {"labels", "--layout", layout, "--labels", koreanLabels, "--count", "6", "--scale", "2", out.string()});
        ASSERT_TRUE(result.succeeded()) << layout << ": " << result.standardError;
        QImage image(QString::fromStdString(out.string()));
        ASSERT_FALSE(image.isNull()) << layout;
        EXPECT_NE(result.standardOutput.find(std::string("labels: ") + layout + ", 6 items"), std::string::npos)
            << result.standardOutput;
        // These labels must fit whole in every layout tried here.
        EXPECT_EQ(result.standardOutput.find("truncated"), std::string::npos) << layout << result.standardOutput;
        EXPECT_TRUE(textDrawnAt(image, result.standardOutput, 0, 2)) << layout << "\n" << result.standardOutput;
    }
}

TEST(MenuLabelRender, ALongWordIsCutAndBadArgumentsAreRefused) {
    const fs::path out = artefact("labels-cut.png");
    ProcessResult cut = render({"labels", "--labels", "Supercalifragilisticexpialidociousnessxyz,PNG로", "--count", "8",
                                "--icons", "--captions", "JPEG,두 파일", "--", out.string()});
    ASSERT_TRUE(cut.succeeded()) << cut.standardError;
    EXPECT_NE(cut.standardOutput.find("size 10"), std::string::npos) << cut.standardOutput;
    // The ellipsis right before the closing quote shows that a label was shortened at its end.
    EXPECT_NE(cut.standardOutput.find("…\""), std::string::npos) << cut.standardOutput;

    const fs::path refused = artefact("labels-refused.png");
    fs::remove(refused);
    // The first list names its type so that the others can follow it. Each is taken by value
    // because the loop adds to it.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--count", "99"}, {"--label-scale", "0"}, {"--layout", "Circle"}}) {
        // Inserting the command at the front moves the option to args[1], which the failure
        // messages print.
        args.insert(args.begin(), "labels");
        args.push_back(refused.string());
        ProcessResult result = render(args);
        // Exactly 2, so that a tool that fails in some other way does not count as having refused
        // the argument.
        EXPECT_EQ(result.status, 2) << args[1] << ": " << result.standardError;
        EXPECT_FALSE(fs::exists(refused)) << args[1];
    }
}

} // namespace
