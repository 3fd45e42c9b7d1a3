// test-label: cli
// The converter end to end: the built program on real files, LANGUAGE=en,
// an isolated home and isolated XDG folders.
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Kestrand/Kernel/KernelCLIBackend.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

using namespace KestCore;
using Kestrand::KernelCLIBackend;

namespace {

using ProgramRun = KestTest::ProgramResult;

class Converter : public ::testing::Test {
protected:
    KestTest::IsolatedHome home;
    // Members are initialised in the order they are declared, so `home` has to stay above `dir`.
    fs::path dir = home.path() / "work";

    void SetUp() override {
        KEST_REQUIRE_PROGRAM("convert");
        fs::create_directories(dir);
    }

    // Draws a 64x48 picture with ImageMagick, which picks the file format from the extension in
    // `name`. The folder must already exist. A failure is recorded with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    fs::path image(const std::string& name, const std::string& source = "xc:orange") {
        fs::path path = dir / name;
        auto made = KestTest::runShell("convert -size 64x48 " + source + " '" + path.string() + "' 2>&1");
        EXPECT_EQ(made.status, 0) << made.out;
        return path;
    }

    ProgramRun kestrand(const std::vector<std::string>& arguments) { return KestTest::runProgram(arguments, dir); }

    // Looks for leftover entries whose names start with "cli-". A missing cache folder counts as
    // having none: the error code overload then yields an empty range instead of throwing.
    bool cacheIsClean() const {
        fs::path cache = home.path() / ".cache/Kestrand";
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(cache, ignored))
            if (entry.path().filename().string().rfind("cli-", 0) == 0) return false;
        return true;
    }
};

} // namespace

TEST_F(Converter, ConvertsByFormatAndReportsTargets) {
    image("photo.jpg");
    // The format name is accepted in upper case while the new file gets a lower-case extension.
    // The `out` folder does not exist beforehand, and standard output carries just the absolute
    // path of the result.
    ProgramRun run = kestrand({"convert", "photo.jpg", "--to", "PNG", "-o", "out"});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, (dir / "out/photo.png").string() + "\n");
    // vipsheader has to open the result, so a file that merely has the right name would not pass.
    auto header = KestTest::runShell("vipsheader -f format '" + (dir / "out/photo.png").string() + "'");
    EXPECT_EQ(header.status, 0);

    // A wrong format name ends with 2, unlike the 1 that the other tests expect when files cannot
    // be converted.
    ProgramRun unknown = kestrand({"convert", "photo.jpg", "--to", "nosuchformat"});
    EXPECT_EQ(unknown.exit, 2);
    EXPECT_NE(unknown.err.find("Unsupported format or preset: nosuchformat"), std::string::npos) << unknown.err;

    // Without -o the result lands beside its source.
    ProgramRun webp = kestrand({"convert", "photo.jpg", "--to", "webp", "-q", "60"});
    EXPECT_EQ(webp.exit, 0) << webp.err;
    EXPECT_TRUE(fs::exists(dir / "photo.webp"));
    EXPECT_TRUE(cacheIsClean());
}

TEST_F(Converter, FoldersIncludeFiltersAndConflicts) {
    fs::create_directories(dir / "album/sub");
    image("album/b.png");
    image("album/a.png");
    image("album/.hidden.png");
    image("album/sub/c.png");

    ProgramRun folder = kestrand({"convert", "album", "--to", "jpg"});
    EXPECT_EQ(folder.exit, 1);
    EXPECT_NE(folder.err.find("Use --recursive to convert a folder:"), std::string::npos) << folder.err;

    // A filter that matches nothing counts as a failure, not as an empty success.
    ProgramRun none = kestrand({"convert", "album", "-r", "--include", "*.nomatch", "--to", "jpg"});
    EXPECT_EQ(none.exit, 1);
    EXPECT_NE(none.err.find("변환할 파일이 없어요."), std::string::npos) << none.err;

    // Paths below the given folder are kept but the folder's own name is dropped: album/sub/c.png
    // becomes out/sub/c.jpg. Hidden files are passed over.
    ProgramRun tree = kestrand({"convert", "album", "-r", "--to", "jpg", "-o", "out"});
    EXPECT_EQ(tree.exit, 0) << tree.err;
    EXPECT_TRUE(fs::exists(dir / "out/a.jpg"));
    EXPECT_TRUE(fs::exists(dir / "out/sub/c.jpg"));
    EXPECT_FALSE(fs::exists(dir / "out/.hidden.jpg"));

    // This relies on the run before it, which left out/a.jpg behind. The conflict is then skipped,
    // and a skip still ends with 0.
    std::vector<std::string> again{"convert", "album/a.png",   "--to", "jpg",   "-o",
                                   "out",     "--on-conflict", "skip", "--json"};
    ProgramRun second = kestrand(again);
    EXPECT_EQ(second.exit, 0) << second.err;
    EXPECT_NE(second.err.find("\"event\":\"skip\""), std::string::npos) << second.err;
    EXPECT_TRUE(cacheIsClean());
}

TEST_F(Converter, BadInputsFailPerFileWithoutPartialOutput) {
    image("good.jpg");
    // The plasma source fills the JPEG with varied pixel data, so cutting the file in half loses
    // picture data and not just headers.
    fs::path truncated = image("cut.jpg", "plasma:");
    fs::resize_file(truncated, fs::file_size(truncated) / 2);
    std::ofstream(dir / "empty.png").close();
    std::ofstream(dir / "photo.png") << "not a picture at all";
    // Names that are easily mangled on the way: a space, non-ASCII letters, a leading dash and a
    // percent sign.
    for (const char* name : {"with space.jpg", "사진.jpg", "-dash.jpg", "100%.jpg"}) image(name);

    // Everything after "--" is taken as a file, without which -dash.jpg would look like an option.
    ProgramRun run = kestrand({"convert", "--to", "webp", "-o", "out", "good.jpg", "cut.jpg", "empty.png", "photo.png",
                               "with space.jpg", "사진.jpg", "--", "-dash.jpg", "100%.jpg"});
    // Three bad inputs turn the exit status to 1, yet the five good ones are still converted.
    EXPECT_EQ(run.exit, 1) << run.out << run.err;
    for (const char* made : {"good.webp", "with space.webp", "사진.webp", "-dash.webp", "100%.webp"})
        EXPECT_TRUE(fs::exists(dir / "out" / made)) << made << "\n" << run.err;
    for (const char* missing : {"cut.webp", "empty.webp", "photo.webp"})
        EXPECT_FALSE(fs::exists(dir / "out" / missing)) << missing;
    // Unfinished work must not stay in the output folder under a name starting with ".kestrand-".
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        EXPECT_NE(entry.path().filename().string().rfind(".kestrand-", 0), 0u) << entry.path();
    EXPECT_NE(run.err.find("cut.jpg"), std::string::npos) << run.err;
    EXPECT_TRUE(cacheIsClean());
}

TEST_F(Converter, Listings) {
    ProgramRun formats = kestrand({"formats", "--json"});
    ASSERT_EQ(formats.exit, 0) << formats.err;
    Json list = JsonText::parse(formats.out);
    EXPECT_EQ(list.size(), FormatRegistry::shared().formats().size());
    // Starting from false makes a listing without any png entry fail too.
    bool pngWritable = false;
    for (const auto& f : list)
        if (f["id"] == "png") pngWritable = f["write"] == true && f["read"] == true && f["family"] == "image";
    EXPECT_TRUE(pngWritable);

    ProgramRun presets = kestrand({"presets"});
    EXPECT_EQ(presets.exit, 0);
    EXPECT_NE(presets.out.find("to-png\tPNG로\tpng\n"), std::string::npos);
    EXPECT_EQ(presets.out.find("tool-crop"), std::string::npos); // tools do not run here

    ProgramRun engines = kestrand({"engines"});
    EXPECT_EQ(engines.exit, 0);
    EXPECT_NE(engines.out.find("visual.image"), std::string::npos) << engines.out;
}

TEST(KernelCLIBackend, MissingEngineAndBatchResults) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
    // The engine that would turn mov into mp4 is registered but reported as not available, with
    // ffmpeg as the thing it lacks. The error payload below must name ffmpeg, not the engine id
    // "media".
    registry->register_(KestTest::fakeEngine("media", "mov>mp4 1", EngineStatus{false, std::nullopt, "ffmpeg"}));
    registry->register_(KestTest::fakeBatch(BatchKind::mergePDF, {"pdf"}));
    KernelCLIBackend backend(registry, home.path() / "library.json");

    fs::path clip = temp.write("clip.mov", "x");
    try {
        backend.convert({clip}, CLITarget::format("mp4"), {}, {}, nullptr);
        // Reached only if convert() did not throw.
        FAIL();
    } catch (const CLIBackendError& error) {
        EXPECT_EQ(error.kind, CLIBackendError::Kind::engineMissing);
        EXPECT_EQ(error.payload, "ffmpeg");
    }
    try {
        backend.convert({clip}, CLITarget::preset("tool-crop"), {}, {}, nullptr);
        FAIL();
    } catch (const CLIBackendError& error) {
        EXPECT_EQ(std::string(error.what()), "'자르기'은(는) 창을 여는 도구라 터미널에서 실행할 수 없어요.");
    }

    // A merge takes all three files as one job, so there is a single result with one output, filed
    // under the first input.
    std::vector<fs::path> pdfs{temp.write("a.pdf", "1"), temp.write("b.pdf", "2"), temp.write("c.pdf", "3")};
    CLIConvertOptions options;
    options.output = temp / "out";
    std::vector<CLIProgressEvent> events;
    auto results = backend.convert(
        pdfs, CLITarget::preset("pdf-merge"), options, [&](const CLIProgressEvent& e) { events.push_back(e); },
        nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].input, pdfs[0]);
    // The streamed part is evaluated only when the check fails, and then `error` holds a value, so
    // the dereference is not reached for an empty one.
    EXPECT_FALSE(results[0].error) << *results[0].error;
    EXPECT_EQ(results[0].outputs.size(), 1u);
}

TEST(KernelCLIBackend, OptionsAndProgressThinning) {
    Preset preset = KernelCLIBackend::formatPreset(FormatID("png"));
    EXPECT_EQ(preset.id, "cli-png");
    EXPECT_EQ(preset.name, "PNG");
    CLIConvertOptions options;
    options.quality = 50;
    options.conflict = CLIConflictPolicy::skip;
    KernelCLIBackend::apply(options, preset);
    // Comparing the whole structure shows that apply() set the quality and left the other image
    // options at their defaults.
    ImageOptions image;
    image.quality = 50;
    EXPECT_EQ(preset.options.image, image);
    EXPECT_EQ(preset.options.media->quality, 50);
    EXPECT_EQ(preset.output.conflict, ConflictPolicy::skip);
    // No output was set in the options, so the location must stay at its default.
    EXPECT_EQ(preset.output.location, OutputLocation{});

    // Remembers what has been sent between calls. The snapshots below are built anew each time, so
    // the thinning cannot rely on them.
    KernelCLIBackend::Reported reported;
    std::vector<double> sent;
    int starts = 0;
    auto handler = [&](const CLIProgressEvent& e) {
        if (auto* p = std::get_if<CLIProgressEvent::Progress>(&e.value)) sent.push_back(p->fraction);
        if (std::holds_alternative<CLIProgressEvent::Started>(e.value)) ++starts;
    };
    for (double f : {0.0, 0.02, 0.05, 0.09, 0.10, 0.16}) {
        FileSnapshot file;
        file.state = FileState::running;
        file.progress = f;
        reported.emit(file, handler);
    }
    // 0.02 is dropped because it is less than 0.05 past the 0.0 already sent, and 0.09 because it
    // is only 0.04 past 0.05. 0.10 and 0.16 are far enough on.
    EXPECT_EQ(sent, (std::vector<double>{0.0, 0.05, 0.10, 0.16}));
    // All six snapshots are in the running state, but the start is announced once.
    EXPECT_EQ(starts, 1);
}
