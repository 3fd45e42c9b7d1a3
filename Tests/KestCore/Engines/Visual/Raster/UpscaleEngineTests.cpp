// test-label: visual-tools
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/UpscaleEngine.hpp"
#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sys/stat.h>

using namespace KestCore;
using KestTest::errorMessage;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// Checks an upscaler that runs an external program, a Lanczos upscaler and the registry that lists
// the engines. Shell scripts written by executable play the external program, and request and
// photo supply the job and its picture for a conversion. The program and its models are looked up
// in the Engines folder, so those tests set up an IsolatedHome first and build the folder step by
// step, each step relying on what the earlier ones left there. Size, model and argument rules are
// also checked directly, without running a conversion.
fs::path executable(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the script is fully written
    // before its mode changes or anything runs it. Opening it also empties an existing file, which
    // lets a test swap the script's behaviour in place.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    ::chmod(file.c_str(), 0755);
    return file;
}

// The file extensions decide the edge's formats, and original equals the source format. The
// options stay at their defaults, so a test that needs a factor or image options sets them on the
// returned request.
ConvertRequest request(const fs::path& input, const fs::path& output, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID(input.extension().string());
    r.edge.to = FormatID(output.extension().string());
    r.edge.mode = EdgeMode::upscale;
    r.original = r.edge.from;
    r.work = work;
    return r;
}

// Smooth ramps with fine grain and a hard edge: what sharpening acts on.
fs::path photo(const fs::path& file, int width, int height) {
    // The image library has to be started before its first operation, and a test may call this
    // helper before it touches any engine.
    ImageLayer::start();
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage grain = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 8.0));
    // Adds 60 to the pixels right of the middle column; only the first band uses it.
    vips::VImage edge = (xy[0] > width / 2).ifthenelse(60, 0);
    // Each ramp is divided by the picture's size, so its range stays the same for a small and a
    // large picture: the first band's ramp climbs from 0 towards 180 at any width.
    vips::VImage::bandjoin({xy[0] * (180.0 / width) + grain + edge, xy[1] * (160.0 / height) + grain + 30,
                            (xy[0] + xy[1]) * (120.0 / (width + height)) + grain + 50})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .pngsave(file.c_str());
    return file;
}

// Peak signal-to-noise ratio in decibels for samples up to 255, where higher means closer. A mean
// squared error of 65.025 gives 10 * log10(65025 / 65.025) = 30.
double psnr(const vips::VImage& a, const vips::VImage& b) {
    const vips::VImage d = a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT);
    const double mse = (d * d).avg();
    // Identical pictures would divide by zero, so they get the fixed value 99.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Keeps the order of the list, so the comparisons check the order of the targets as well as their
// presence.
std::vector<std::string> edgeText(const std::vector<ConversionEdge>& edges, const std::string& from) {
    std::vector<std::string> out;
    for (const ConversionEdge& e : edges)
        if (e.from.raw == from) out.push_back(e.from.raw + ">" + e.to.raw);
    return out;
}

// Only builds the argument list. The fixed picture names keep the first four arguments the same in
// each case.
std::vector<std::string> arguments(const std::optional<UpscaleOptions>& options,
                                   const std::optional<fs::path>& models) {
    return RealESRGANEngine::arguments("in.png", "out.png", options, models);
}

// Stores the factor as given, without limits, so that values such as 8 or -2 reach the code under
// test.
UpscaleOptions scaled(int scale, std::optional<std::string> model = std::nullopt) {
    UpscaleOptions o;
    o.scale = scale;
    o.model = std::move(model);
    return o;
}

} // namespace

TEST(UpscaleEdges, EachSourceToPngJpgAndItselfButGif) {
    // The lists are held by pointer so that the cost check below can tell by address which engine
    // a list belongs to.
    for (const auto* list : {&RealESRGANEngine::edgeList(), &LanczosUpscaleEngine::edgeList()}) {
        // The targets are png, then jpg, then the source itself if it is neither. A jpg or png
        // source therefore has two edges, while gif gets no edge to itself.
        EXPECT_EQ(edgeText(*list, "jpg"), (std::vector<std::string>{"jpg>png", "jpg>jpg"}));
        EXPECT_EQ(edgeText(*list, "png"), (std::vector<std::string>{"png>png", "png>jpg"}));
        EXPECT_EQ(edgeText(*list, "gif"), (std::vector<std::string>{"gif>png", "gif>jpg"}));
        // To itself only where this system writes it.
        std::vector<std::string> webp{"webp>png", "webp>jpg"};
        if (VisualKit::canWrite("webp")) webp.push_back("webp>webp");
        EXPECT_EQ(edgeText(*list, "webp"), webp);
        EXPECT_EQ(edgeText(*list, "tiff"), (std::vector<std::string>{"tiff>png", "tiff>jpg", "tiff>tiff"}));
        for (const ConversionEdge& e : *list) {
            EXPECT_EQ(e.mode, EdgeMode::upscale);
            EXPECT_TRUE(e.directOnly);
            EXPECT_FALSE(e.imageSources.has_value());
            EXPECT_EQ(e.cost, list == &RealESRGANEngine::edgeList() ? 15 : 30);
        }
    }
    EXPECT_EQ(UpscaleKit::sources().front().raw, "jpg");
}

TEST(RealESRGAN, FactorAndModelFollowTheOptionsAndTheModelsFolder) {
    TempFolder t;
    // The files hold a single letter, because only their names matter to the choice of model.
    const auto folder = [&](const std::string& name, std::vector<std::string> files) {
        const fs::path f = t / name;
        fs::create_directories(f);
        for (const std::string& file : files) t.write(name + "/" + file, "x");
        return f;
    };
    // Holds two models and files that are not .param; realesrgan-x4plus is expected when no model
    // is asked for.
    const fs::path both = folder(
        "both", {"realesrgan-x4plus-anime.param", "realesrgan-x4plus.param", "realesrgan-x4plus.bin", "notes.txt"});
    // The default model is missing here, so alpha-2x, the first by name, is expected although it
    // is created second.
    const fs::path plain = folder("plain", {"beta-4x.param", "alpha-2x.param"});
    // With no model to choose from, the default name is still passed on.
    const fs::path empty = folder("empty", {});
    const std::vector<std::string> head{"-i", "in.png", "-o", "out.png", "-s"};
    // The factor is held between 2 and 4: 1 becomes 2, 3 stays, 8 becomes 4, and no options give
    // 4. The -m pair appears only when a models folder is given.
    struct Case {
        std::optional<UpscaleOptions> options;
        std::optional<fs::path> models;
        std::vector<std::string> rest; // from the factor on
    } cases[] = {
        {std::nullopt, both, {"4", "-f", "png", "-m", both.string(), "-n", "realesrgan-x4plus"}},
        {scaled(1), plain, {"2", "-f", "png", "-m", plain.string(), "-n", "alpha-2x"}},
        {scaled(3), empty, {"3", "-f", "png", "-m", empty.string(), "-n", "realesrgan-x4plus"}},
        {scaled(8), std::nullopt, {"4", "-f", "png", "-n", "realesrgan-x4plus"}},
        // A requested model goes as it is, present in the folder or not.
        {scaled(2, "my-model_v2.1"), both, {"2", "-f", "png", "-m", both.string(), "-n", "my-model_v2.1"}},
        // An unlistable folder counts as empty.
        {std::nullopt, t / "gone", {"4", "-f", "png", "-m", (t / "gone").string(), "-n", "realesrgan-x4plus"}},
    };
    for (const Case& c : cases) {
        const auto args = arguments(c.options, c.models);
        // Stops the test on a short list, since begin() + 5 below would run past its end.
        ASSERT_GE(args.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5), head);
        std::vector<std::string> rest(args.begin() + 5, args.end());
        EXPECT_EQ(rest, c.rest);
    }
    // A separator could lead out of the models folder and a leading dash could be read as an
    // option. The message ends with the refused name.
    for (const char* bad : {"../x", "sub/model", "-x"})
        EXPECT_EQ(errorMessage([&] { arguments(scaled(4, bad), both); }),
                  std::string(UpscaleRules::badModelMessage) + bad);
}

// The folders are created from the lowest rank to the highest and none is removed, so each new one
// has to win over those already there.
TEST(RealESRGAN, ModelsFolderBesideTheProgramOrInTheEnginesFolder) {
    KestTest::IsolatedHome home;
    TempFolder t;
    const fs::path app = t / "Upscayl" / "resources";
    const fs::path program = executable(app / "bin" / "upscayl-bin", "exit 0\n");
    // With no models folder in any of the places the answer is empty, not a default path.
    EXPECT_EQ(RealESRGANEngine::modelsFolder(program), std::nullopt);
    // In the Engines folder, the upscaler's own folder first.
    fs::create_directories(Paths::enginesFolder() / "models");
    EXPECT_EQ(RealESRGANEngine::modelsFolder(program), Paths::enginesFolder() / "models");
    fs::create_directories(Paths::enginesFolder() / "upscayl" / "models");
    EXPECT_EQ(RealESRGANEngine::modelsFolder(program), Paths::enginesFolder() / "upscayl" / "models");
    // Beside the program's folder, then inside it.
    fs::create_directories(app / "models");
    // This folder sits next to bin, one level above the program.
    EXPECT_EQ(RealESRGANEngine::modelsFolder(program), app / "models");
    fs::create_directories(app / "bin" / "models");
    EXPECT_EQ(RealESRGANEngine::modelsFolder(program), app / "bin" / "models");
    // A link to the program is followed to where it lives.
    const fs::path link = t / "elsewhere" / "upscayl-bin";
    fs::create_directories(link.parent_path());
    fs::create_symlink(program, link);
    // Nothing lies beside the link itself, so a lookup that did not follow it would end at the
    // Engines folder's upscayl/models instead.
    EXPECT_EQ(RealESRGANEngine::modelsFolder(link), app / "bin" / "models");
}

// Builds the installation up in three stages: nothing, the program without models, then both.
TEST(RealESRGAN, StatusNamesWhatIsMissing) {
    KestTest::IsolatedHome home;
    // An upscaler found elsewhere would break the first expectation, that none is available.
    if (RealESRGANEngine::program()) GTEST_SKIP() << "an upscaler is installed on this system";
    EngineStatus status = RealESRGANEngine::engineStatus();
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.package, "upscayl");
    ASSERT_TRUE(status.reason);
    // Only the start is compared, which leaves room for further text after it.
    EXPECT_TRUE(status.reason->starts_with(RealESRGANEngine::missingText)) << *status.reason;

    executable(Paths::enginesFolder() / "realesrgan-ncnn-vulkan", "exit 0\n");
    status = RealESRGANEngine::engineStatus();
    EXPECT_FALSE(status.available);
    ASSERT_TRUE(status.reason);
    EXPECT_TRUE(status.reason->starts_with(RealESRGANEngine::noModelsText)) << *status.reason;

    fs::create_directories(Paths::enginesFolder() / "models");
    // The models folder is still empty, so its existence alone is enough for the engine to count
    // as available.
    EXPECT_TRUE(RealESRGANEngine::engineStatus().available);
}

TEST(RealESRGAN, FakeProgramGetsItsArgumentsAndItsPictureComesOut) {
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("vipsheader");
    KestTest::IsolatedHome home;
    // Only a program outside the Engines folder causes a skip; one inside it is overwritten by the
    // fake below.
    if (RealESRGANEngine::program() && RealESRGANEngine::program()->parent_path() != Paths::enginesFolder())
        GTEST_SKIP() << "an upscaler is installed on this system";
    TempFolder t;
    const fs::path log = t / "args.log";
    // The fake hands its second, fourth and sixth arguments to this program, so it depends on -i,
    // -o and -s staying the first three options, in that order.
    const fs::path vips = *KestTest::findProgram("vips");
    // Logs its arguments and the folder it runs in, then enlarges -i into -o by -s.
    const fs::path fake = executable(Paths::enginesFolder() / "realesrgan-ncnn-vulkan",
                                     "pwd > " + quoted(log) + "\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                                         quoted(log) + "\n" + quoted(vips) + " resize \"$2\" \"$4\" \"$6\"\n");
    const fs::path models = Paths::enginesFolder() / "models";
    fs::create_directories(models);
    std::ofstream(models / "realesr-animevideov3.param") << "x";
    // The other model comes first by name, so taking the first file would give the wrong one; the
    // default model has to be preferred.
    std::ofstream(models / "realesrgan-x4plus.param") << "x";
    ASSERT_TRUE(RealESRGANEngine::engineStatus().available);

    const fs::path input = photo(t / "small.png", 120, 80);
    // Neither this folder nor the output's folder exists yet, and the test does not create them.
    const fs::path work = t / "work";
    const fs::path output = t / "out" / "small.jpg";
    ConvertRequest r = request(input, output, work);
    r.options.upscale = scaled(3);
    std::vector<double> progress;
    CancelToken cancel;
    EXPECT_EQ(RealESRGANEngine::shared()->convert(
                  r, [&](double f) { progress.push_back(f); }, cancel),
              std::vector<fs::path>{output});
    // The first line is the folder the program ran in. The program is given and asked for PNG
    // files in the work folder even though the output is a jpg.
    EXPECT_EQ(KestTest::readText(log), Paths::enginesFolder().string() + "\n-i\n" + (work / "upscale-in.png").string() +
                                           "\n-o\n" + (work / "upscale-out.png").string() + "\n-s\n3\n-f\npng\n-m\n" +
                                           models.string() + "\n-n\nrealesrgan-x4plus\n");
    // Three times 120 by 80 is 360 by 240.
    EXPECT_EQ(KestTest::runShell("vipsheader -f width " + quoted(output)).out, "360\n");
    EXPECT_EQ(KestTest::runShell("vipsheader -f height " + quoted(output)).out, "240\n");
    // Shows that the result was really encoded as JPEG, not a PNG moved under a .jpg name.
    EXPECT_EQ(KestTest::runShell("vipsheader -f vips-loader " + quoted(output)).out, "jpegload\n");
    // The comparison is exact and ordered: three reports, ending at 1.0.
    EXPECT_EQ(progress, (std::vector<double>{0.1, 0.85, 1.0}));

    // A model name that would leave the models folder: refused before the program runs.
    fs::remove(log);
    r.options.upscale = scaled(2, "../x");
    r.output = t / "out" / "bad.png";
    EXPECT_EQ(errorMessage([&] { RealESRGANEngine::shared()->convert(r, {}, cancel); }),
              std::string(UpscaleRules::badModelMessage) + "../x");
    // The first run's log was removed above, so a log here could only come from the fake having
    // been started again.
    EXPECT_FALSE(fs::exists(log));
    EXPECT_FALSE(fs::exists(r.output));

    // A run that leaves nothing: the message, no output.
    executable(fake, "exit 0\n");
    // A picture left over from the first run could be taken for this run's result.
    fs::remove(work / "upscale-out.png");
    // Also drops the refused model name, so the request gets as far as running the program.
    r.options.upscale = std::nullopt;
    EXPECT_EQ(errorMessage([&] { RealESRGANEngine::shared()->convert(r, {}, cancel); }),
              RealESRGANEngine::noResultText);
    EXPECT_FALSE(fs::exists(r.output));
    // A failing run: the runner's message, no output.
    executable(fake, "echo broken >&2\nexit 3\n");
    const std::string failed = errorMessage([&] { RealESRGANEngine::shared()->convert(r, {}, cancel); });
    // Looks only for the program's name, so the rest of the wording may change.
    EXPECT_NE(failed.find("Real-ESRGAN"), std::string::npos) << failed;
    EXPECT_FALSE(fs::exists(r.output));
}

// Uses the vips command line as an independent reference for both the scaling and the sharpening.
TEST(LanczosUpscale, TwiceTheSizeAndCloseToLanczosThenSharpen) {
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    const fs::path input = photo(t / "photo.png", 1000, 800);
    const fs::path output = t / "out" / "photo.png";
    ConvertRequest r = request(input, output, t / "work");
    r.options.upscale = scaled(2);
    std::vector<double> progress;
    CancelToken cancel;
    EXPECT_EQ(LanczosUpscaleEngine::shared()->convert(
                  r, [&](double f) { progress.push_back(f); }, cancel),
              std::vector<fs::path>{output});
    EXPECT_EQ(progress, (std::vector<double>{0.2, 0.7, 1.0}));
    const vips::VImage ours = vips::VImage::new_from_file(output.c_str());
    // Stops on a wrong size, since the comparisons below only make sense for pictures of equal
    // size.
    ASSERT_EQ(ours.width(), 2000);
    ASSERT_EQ(ours.height(), 1600);

    const fs::path resized = t / "resized.png", sharpened = t / "sharpened.png";
    ASSERT_EQ(
        KestTest::runShell("vips resize " + quoted(input) + " " + quoted(resized) + " 2 --kernel lanczos3").status, 0);
    // Runs with the command's default settings, so the peer is a neighbour to stay close to, not
    // an exact target.
    ASSERT_EQ(KestTest::runShell("vips sharpen " + quoted(resized) + " " + quoted(sharpened)).status, 0);
    const vips::VImage lanczos = vips::VImage::new_from_file(resized.c_str());
    const vips::VImage peer = vips::VImage::new_from_file(sharpened.c_str());
    const double toPeer = psnr(ours, peer);
    // Sharpened, so further from plain Lanczos than from the peer's sharpened result… but not far from either.
    EXPECT_GT(toPeer, 30) << toPeer;
    EXPECT_GT(psnr(ours, lanczos), 30);
    // A result equal to plain Lanczos scores 99 and fails here. Staying under 60 dB takes a mean
    // squared error above about 0.065.
    EXPECT_LT(psnr(ours, lanczos), 60) << "no sharpening seen";
    std::printf("PSNR against vips resize + sharpen: %.2f dB\n", toPeer);
}

TEST(LanczosUpscale, FactorLimitsAndImageOptions) {
    TempFolder t;
    const fs::path input = photo(t / "photo.png", 60, 40);
    CancelToken cancel;
    // The 60 by 40 source lets the factor be read off the size. No options and 8 both give 240 by
    // 160, so the upper limit is 4; 1 and -2 both give 60 by 40, so the lower limit is 1, not 2 as
    // for the external program. In the last case 120 by 80 turned by 90 degrees becomes 80 by 120,
    // with one band.
    struct Case {
        std::optional<int> scale;
        int rotate;
        bool grey;
        int width, height, bands;
    } cases[] = {
        {std::nullopt, 0, false, 240, 160, 3}, // four times without options
        {1, 0, false, 60, 40, 3},              // sharpened only
        {8, 0, false, 240, 160, 3},
        {-2, 0, false, 60, 40, 3},
        {2, 90, true, 80, 120, 1}, // turned and grey, the resize option ignored
    };
    // Goes up while the file name is built, so a failure message shows one more than the number in
    // the name: r0.png is reported as 1.
    int n = 0;
    for (const Case& c : cases) {
        const fs::path output = t / "out" / ("r" + std::to_string(n++) + ".png");
        ConvertRequest r = request(input, output, t / "work");
        // Without a factor the upscale options stay unset, which is different from passing a
        // default value.
        if (c.scale) r.options.upscale = scaled(*c.scale);
        ImageOptions image;
        image.rotate = c.rotate;
        image.grayscale = c.grey;
        // If this were applied, the first case would come out at 24 by 16 instead of 240 by 160.
        image.resize = ResizeMode::percent;
        image.percent = 10;
        r.options.image = image;
        LanczosUpscaleEngine::shared()->convert(r, {}, cancel);
        const vips::VImage out = vips::VImage::new_from_file(output.c_str());
        EXPECT_EQ(out.width(), c.width) << n;
        EXPECT_EQ(out.height(), c.height) << n;
        EXPECT_EQ(out.bands(), c.bands) << n;
    }
    // Cancelled before scaling: nothing written.
    cancel.cancel();
    const fs::path output = t / "out" / "cancelled.png";
    EXPECT_THROW(LanczosUpscaleEngine::shared()->convert(request(input, output, t / "work"), {}, cancel),
                 CancelledError);
    EXPECT_FALSE(fs::exists(output));
}

TEST(LanczosUpscale, ResultsOverTwoHundredMegapixelsAreRefusedBeforeDecoding) {
    // The limit applies to the enlarged picture and includes exactly 200,000,000 pixels. 7071 at
    // twice is 14142 squared, or 199,996,164, and fits; 10000 by 20000 at 1 meets the limit and
    // fits, while one more row is refused. The factor is limited before the check, so 1 by 1 at 99
    // passes.
    struct Case {
        std::int64_t width, height;
        int scale;
        bool fits;
    } cases[] = {
        {10000, 10000, 2, false}, {7071, 7071, 2, true},   {10000, 20000, 1, true},
        {10000, 20001, 1, false}, {5000, 10000, 4, false}, {1, 1, 99, true},
    };
    for (const Case& c : cases) {
        const std::string message = errorMessage([&] { LanczosUpscaleEngine::checkSize(c.width, c.height, c.scale); });
        // An empty message means that checkSize threw nothing.
        EXPECT_EQ(message, c.fits ? "" : LanczosUpscaleEngine::tooLargeText) << c.width << "x" << c.height;
    }
    // Through the engine: a 10,000² picture at twice fails on its header alone.
    TempFolder t;
    ImageLayer::start();
    const fs::path big = t / "big.png";
    // A plain black picture at a low compression level keeps this large file quick to write.
    vips::VImage::black(10000, 10000)
        .cast(VIPS_FORMAT_UCHAR)
        .pngsave(big.c_str(), vips::VImage::option()->set("compression", 1));
    ConvertRequest r = request(big, t / "out" / "big.png", t / "work");
    // Gives 20000 by 20000, or 400 million pixels, twice the limit.
    r.options.upscale = scaled(2);
    CancelToken cancel;
    EXPECT_EQ(errorMessage([&] { LanczosUpscaleEngine::shared()->convert(r, {}, cancel); }),
              LanczosUpscaleEngine::tooLargeText);
    EXPECT_FALSE(fs::exists(r.output));
}

TEST(VisualEngineRegistry, EnginesKeepTheirPlacesAndNames) {
    // Every place in order; places whose engine has not arrived yet may be absent.
    const std::vector<std::pair<std::string, std::string>> places{
        {"visual.image", "이미지 (libvips)"},
        {"visual.webp", "WebP 인코더"},
        {"visual.background", "배경 제거"},
        {"visual.trace", "벡터 추적"},
        {"visual.pdf", "PDF (Poppler)"},
        {"visual.ocr.vision", "문자 인식 (Tesseract 내장)"},
        {"visual.ocr.tesseract", "문자 인식 (Tesseract)"},
        {"visual.vector", "벡터 (SVG)"},
        {"visual.postscript", "PostScript (Ghostscript)"},
        {"visual.palette", "팔레트"},
        {"visual.metadata.imageio", "메타데이터 (Exiv2)"},
        {"visual.metadata.exiftool", "메타데이터 (ExifTool)"},
        {"visual.upscale.esrgan", "AI 업스케일 (Real-ESRGAN)"},
        {"visual.upscale.lanczos", "기본 업스케일 (Lanczos)"},
        {"visual.cad.dxf", "도면 (DXF)"},
        {"visual.cad.dwg", "도면 (DWG)"},
        {"visual.cad.dxf2dwg", "도면 (DXF → DWG)"},
        {"visual.gcode", "G코드 미리보기"},
        {"visual.mesh", "3D 모델"},
        {"visual.mesh.assimp", "3D 모델 (Assimp)"},
        {"visual.relief", "이미지 → 3D 부조"},
        {"visual.geo", "지도 (기본)"},
        {"visual.geo.ogr", "지도 (GDAL)"},
    };
    const auto all = VisualEngines::all();
    // Index of the first place still open. The search starts here, so an engine that is listed
    // twice or comes too early in the order is not found.
    std::size_t next = 0;
    for (const auto& engine : all) {
        const auto place = std::find_if(places.begin() + std::ptrdiff_t(next), places.end(),
                                        [&](const auto& p) { return p.first == engine->id(); });
        // Has to stop the test, because place is dereferenced right after it.
        ASSERT_NE(place, places.end()) << engine->id() << " is out of its place or unknown";
        EXPECT_EQ(engine->name(), place->second);
        // If visual.background (index 2) follows visual.image, the search goes on from 3;
        // visual.webp was passed over, and finding it later would fail.
        next = std::size_t(place - places.begin()) + 1;
    }
    // The loop above would accept an empty list, so the engines that must exist are named here.
    for (const char* present : {"visual.image", "visual.upscale.esrgan", "visual.upscale.lanczos"})
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& e) { return e->id() == present; })) << present;
    const auto lanczos =
        std::find_if(all.begin(), all.end(), [](const auto& e) { return e->id() == "visual.upscale.lanczos"; });
    ASSERT_NE(lanczos, all.end());
    EXPECT_EQ((*lanczos)->maxParallel(), 2);
    // Stepping back is valid and lands on visual.upscale.esrgan: the checks above prove that it is
    // present, and no other place lies between the two.
    EXPECT_EQ((*(lanczos - 1))->maxParallel(), 1);
    // The elements are pointers, so equality means that a second call hands out the same engine
    // objects in the same order.
    EXPECT_EQ(VisualEngines::all(), all);

    std::vector<BatchKind> kinds;
    for (const auto& batch : VisualEngines::batch()) kinds.push_back(batch->kind());
    // Unlike the engine list, this one has to match in full: exactly these three kinds, in this
    // order.
    EXPECT_EQ(kinds, (std::vector<BatchKind>{BatchKind::mergePDF, BatchKind::mergeImages, BatchKind::multipageTIFF}));
}
