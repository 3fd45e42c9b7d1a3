// test-label: visual-tools
// The upscale engines through the command line: library presets in an
// isolated home, a stand-in Real-ESRGAN program in its Engines folder.
#include "KestCore/Platform/Files/Paths.hpp"

#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"
#include "Support/VisualEngineOrder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// Takes the preset objects already joined by commas, without the brackets. The path is worked out
// in this process, so callers create their `IsolatedHome` first. The stream is a temporary and
// closes at the end of the statement, so the file is complete before the program starts.
void writeLibrary(const std::string& presets) {
    fs::create_directories(KestCore::Paths::applicationFolder());
    std::ofstream(KestCore::Paths::applicationFolder() / "library.json")
        << R"({"schemaVersion": 1, "presets": [)" << presets << "]}";
}

// `upscale` is pasted in as raw JSON, so it has to be a complete value such as `{"scale": 2}`. The
// id serves as the name too.
std::string preset(const std::string& id, const std::string& upscale) {
    return R"({"id": ")" + id + R"(", "name": ")" + id +
           R"(", "target": "png", "mode": "upscale", "options": {"upscale": )" + upscale + "}}";
}

// vipsheader ends each number with a newline, so a 200x160 picture gives "200\n160\n".
std::string size(const fs::path& file) {
    return runShell("vipsheader -f width " + quoted(file)).out + runShell("vipsheader -f height " + quoted(file)).out;
}

} // namespace

TEST(KestrandUpscale, EngineListShowsTheVisualEnginesInTheirPlacesWithTheirNames) {
    KestTest::IsolatedHome home;
    const auto result = runProgram({"engines"});
    ASSERT_EQ(result.exit, 0) << result.err;
    std::vector<std::pair<std::string, std::string>> visual; // id, name
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t'), last = line.rfind('\t');
        if (line.starts_with("visual.")) visual.emplace_back(line.substr(0, tab), line.substr(last + 1));
    }
    const std::vector<std::string>& order = KestTest::visualEngineOrder;
    auto at = order.begin();
    for (const auto& [id, name] : visual) {
        // Each search starts just after the previous match. Engines of the known order may be
        // absent from the list, but one that is swapped, repeated or unknown runs into the end:
        // with A, B, C known, A, C passes and C, A does not.
        at = std::find(at, order.end(), id);
        ASSERT_NE(at, order.end()) << id << " out of order in\n" << result.out;
        ++at;
    }
    const auto named = [&](const std::string& id) {
        for (const auto& [i, name] : visual)
            if (i == id) return name;
        // A visible placeholder makes a missing engine fail the comparison with a readable text.
        return std::string("(absent)");
    };
    EXPECT_EQ(named("visual.image"), "이미지 (libvips)");
    EXPECT_EQ(named("visual.upscale.esrgan"), "AI 업스케일 (Real-ESRGAN)");
    EXPECT_EQ(named("visual.upscale.lanczos"), "기본 업스케일 (Lanczos)");
    EXPECT_NE(result.out.find("visual.upscale.esrgan\tmissing"), std::string::npos) << result.out;
}

TEST(KestrandUpscale, LanczosWithoutTheProgramAndTheProgramOnceItIsPlaced) {
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("vipsheader");
    KestTest::IsolatedHome home;
    TempFolder t;
    writeLibrary(preset("up2", R"({"scale": 2})") + "," + preset("bad-model", R"({"scale": 2, "model": "../x"})"));
    const fs::path input = t / "photo.png";
    ASSERT_EQ(runShell("vips gaussnoise " + quoted(input) + " 100 80 --mean 128 --sigma 30").status, 0);

    auto result = runProgram({"convert", input.string(), "--preset", "up2", "-o", (t / "lanczos").string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    // No program has been placed yet, so the 100x80 input is simply doubled.
    EXPECT_EQ(size(t / "lanczos" / "photo.png"), "200\n160\n");

    // The stand-in logs its arguments and enlarges by -s, then a little more
    // so that its picture is told from Lanczos's.
    const fs::path log = t / "args.log";
    const fs::path vips = *KestTest::findProgram("vips");
    const fs::path fake = KestCore::Paths::enginesFolder() / "upscayl-bin" / "upscayl-bin";
    const fs::path models = KestCore::Paths::enginesFolder() / "upscayl" / "models";
    fs::create_directories(fake.parent_path());
    fs::create_directories(models);
    std::ofstream(models / "realesrgan-x4plus.param") << "x";
    // The second, fourth and sixth arguments are used as input, output and scale, so the script
    // relies on those three options coming first and in that order.
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << quoted(log) << "\n"
                        << quoted(vips) << " resize \"$2\" \"$4\" \"$6\" --vscale 3\n";
    ::chmod(fake.c_str(), 0755);
    // The same preset as before: the only change is that the program and its model are now in
    // place, so that alone decides the engine.
    result = runProgram({"convert", input.string(), "--preset", "up2", "-o", (t / "esrgan").string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(size(t / "esrgan" / "photo.png"), "200\n240\n");
    const std::string args = KestTest::readText(log);
    // One argument per line, so a single search checks the values and their order, from the scale
    // to the model's name without its extension.
    EXPECT_NE(args.find("\n-s\n2\n-f\npng\n-m\n" + models.string() + "\n-n\nrealesrgan-x4plus\n"), std::string::npos)
        << args;

    // A model name that would leave the models folder: refused, nothing run, nothing written.
    fs::remove(log);
    result = runProgram({"convert", input.string(), "--preset", "bad-model", "-o", (t / "bad").string()});
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("모델 이름이 올바르지 않아요: ../x"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(KestTest::fileNames(t / "bad"), std::vector<std::string>{});
}
