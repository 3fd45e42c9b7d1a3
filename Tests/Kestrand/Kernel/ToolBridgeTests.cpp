// test-label: shell-actions
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Engines/Docs/Tools/SheetPrinting.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Kernel/ToolBridge.hpp"
#include "QtSupport/ShellRigs.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;
using Kestrand::AppKernel;
namespace ToolBridge = Kestrand::ToolBridge;

namespace {

// Checks how the bridge turns a set of services into what the tool windows use: the offered
// renderer and upscaler, the model list, the print settings and the files each run writes. Most of
// the tests pass in fakes that record each request in a Calls object and answer from it, so they
// need no engine. The last two build the services from a real kernel in a temporary home, one with
// a stub upscaler and one with the real office suite. Expected messages are in Korean, so the
// tests that compare texts set the language first.
EngineStatus missingWith(std::optional<std::string> reason) { return {false, std::move(reason), std::nullopt}; }

// What the fake services were asked, and what they answer.
struct Calls {
    // The answers are read when a fake is called, not when it is built, so a test can change them
    // between two runs. Left empty, they stand for an engine that made no file.
    std::vector<fs::path> exportAnswer;
    std::vector<fs::path> upscaleAnswer;
    // No value means that the format of the input could not be told.
    std::optional<FormatID> knownFormat;
    // The arguments of one export, copied so that they can be compared after the call has
    // returned.
    struct Export {
        fs::path input, output, work;
        std::vector<SheetPrintSettings> settings;
        bool perSheet = false;
    };
    std::vector<Export> exports;
    std::vector<ConvertRequest> upscales;
};

// Builds services that write to and answer from the given Calls by reference, so that object must
// outlive them. The two statuses are copied and stay fixed for the life of the services.
ToolBridge::Services fakes(const fs::path& cache, Calls& calls, EngineStatus sheets = EngineStatus::ready(),
                           EngineStatus upscaler = EngineStatus::ready()) {
    ToolBridge::Services services;
    services.cacheRoot = cache;
    services.sheetStatus = [sheets] { return sheets; };
    services.upscalerStatus = [upscaler] { return upscaler; };
    services.exportPDF = [&calls](const fs::path& input, const fs::path& output,
                                  const std::vector<SheetPrintSettings>& settings, bool perSheet, const fs::path& work,
                                  CancelToken&) {
        // The values follow the order of the fields in Export, where the three paths come first,
        // not the order of the parameters.
        calls.exports.push_back({input, output, work, settings, perSheet});
        return calls.exportAnswer;
    };
    services.upscale = [&calls](const ConvertRequest& request, const ProgressAction&, CancelToken&) {
        calls.upscales.push_back(request);
        return calls.upscaleAnswer;
    };
    services.formatOf = [&calls](const fs::path&) { return calls.knownFormat; };
    return services;
}

// Runs the action and returns the message of the WorkError it throws. An action that succeeds
// gives "(no error)", so a missing failure shows up as a plain text mismatch; an exception of
// another type passes through and fails the test.
std::string messageOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const WorkError& error) {
        return error.message();
    }
    return "(no error)";
}

// The other fields keep their defaults, so a test states just the settings it is about.
SheetPrintSheet sheetNamed(std::string name) {
    SheetPrintSheet sheet;
    sheet.name = std::move(name);
    return sheet;
}

} // namespace

TEST(ToolBridge, EnvironmentOffersEachServiceOnlyWhileAvailableAndBothModelsAlways) {
    // The model names and details below are compared as Korean text.
    L10n::setLanguage("ko");
    struct Case {
        const char* name;
        EngineStatus sheets;
        EngineStatus upscaler;
        bool hasRenderer;
        bool hasUpscaler;
        std::string detail; // of the Real-ESRGAN entry
    };
    // Missing, the entry shows the window's own install hint in the user's language, whatever the engine says.
    const std::string hint = L10n::t("tool.upscale.esrgan.installHint", InstallGuide::enginesFolderPath());
    // The engine's reason varies between a text, none and an empty string, yet the expected detail
    // stays the same hint. The sheet status and the upscaler status also fail separately, which
    // shows that neither service hides the other.
    const Case cases[] = {
        {"both there", EngineStatus::ready(), EngineStatus::ready(), true, true, "사진·그림을 선명하게 확대"},
        {"no office suite", missingWith("x"), EngineStatus::ready(), false, true, "사진·그림을 선명하게 확대"},
        {"engine with its reason", EngineStatus::ready(), missingWith("엔진이 없어요."), true, false, hint},
        {"engine without a reason", missingWith(std::nullopt), missingWith(std::nullopt), false, false, hint},
        {"engine with an empty reason", EngineStatus::ready(), missingWith(""), true, false, hint},
    };
    KestTest::TempFolder cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        const auto environment = ToolBridge::environment(fakes(cache.path(), calls, c.sheets, c.upscaler));
        // The renderer and the upscaler are callables; an empty one tells the window that the
        // service is not offered.
        EXPECT_EQ(static_cast<bool>(environment.sheetRenderer), c.hasRenderer);
        EXPECT_EQ(static_cast<bool>(environment.upscaler), c.hasUpscaler);
        // The bridge leaves this callback empty even when both engines are there.
        EXPECT_FALSE(environment.savePreset);
        // The entries are read by index below, so a wrong count has to stop the test here.
        ASSERT_EQ(environment.upscaleModels.size(), 2u);
        EXPECT_EQ(environment.upscaleModels[0],
                  (UpscaleModel{"native-lanczos", "기본 (Lanczos)", "기본 제공 · 빠름 · 부드럽게 확대", true, {2, 3, 4}}));
        // This entry stays in the list without its engine; the installed flag and the detail are
        // what change. The Lanczos entry above is installed in each case.
        EXPECT_EQ(environment.upscaleModels[1],
                  (UpscaleModel{"visual.upscale.esrgan", "AI 업스케일 (Real-ESRGAN)", c.detail, c.upscaler.available,
                                {2, 3, 4}}));
    }
    EXPECT_NE(hint.find(InstallGuide::enginesFolderPath()), std::string::npos) << "the hint names the Engines folder";
}

TEST(ToolBridge, PrintSettingsFollowTheSheetsAndOnlyBeatsOnePDFPerSheet) {
    // The values differ from each other so that a mix-up between fields shows. The margins 1, 2,
    // 3, 4, for example, must arrive as top, bottom, left and right.
    SheetPrintSheet fitted = sheetNamed("Fit");
    fitted.fit = true;
    fitted.fitWide = 2;
    // Zero must arrive as zero and not as a missing value: the settings below tell a fit height of
    // 0 from no fit at all.
    fitted.fitTall = 0;
    // Set although fitting is on, to show that the scale is then dropped instead of being passed
    // along with the fit.
    fitted.scale = 55;
    fitted.paper = SheetPaper::legal;
    fitted.landscape = true;
    fitted.order = SheetPageOrder::overThenDown;
    fitted.margins = {1, 2, 3, 4};
    fitted.range = "$A$1:C9";
    fitted.includeHiddenRows = true;
    fitted.rowBreaks = {5};
    SheetPrintSheet scaled = sheetNamed("Scaled");
    // A sheet that is left out still gets its entry in the settings, marked as not included, so
    // the indexes keep matching the job's sheets.
    scaled.include = false;
    scaled.scale = 70;
    scaled.paper = SheetPaper::letter;

    SheetPrintJob job;
    job.source = "/data/Book.xlsx";
    job.sheets = {fitted, scaled};
    job.onePDFPerSheet = true;
    const auto settings = job.printSettings();
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].sheet, "Fit");
    EXPECT_TRUE(settings[0].include);
    EXPECT_EQ(settings[0].range, "$A$1:C9");
    EXPECT_EQ(settings[0].paper, SheetPrintSettings::Paper::legal);
    EXPECT_TRUE(settings[0].landscape);
    EXPECT_EQ(settings[0].scalePercent, std::nullopt) << "fit ignores the scale";
    EXPECT_EQ(settings[0].fitWidth, 2);
    EXPECT_EQ(settings[0].fitHeight, 0);
    EXPECT_EQ(settings[0].pageOrder, SheetPrintSettings::PageOrder::leftToRight);
    EXPECT_EQ(settings[0].marginTop, 1);
    EXPECT_EQ(settings[0].marginBottom, 2);
    EXPECT_EQ(settings[0].marginLeft, 3);
    EXPECT_EQ(settings[0].marginRight, 4);
    EXPECT_FALSE(settings[1].include);
    EXPECT_EQ(settings[1].range, std::nullopt) << "an empty range is the whole sheet";
    EXPECT_EQ(settings[1].paper, SheetPrintSettings::Paper::letter);
    EXPECT_EQ(settings[1].scalePercent, 70);
    EXPECT_EQ(settings[1].fitWidth, std::nullopt);
    EXPECT_EQ(settings[1].fitHeight, std::nullopt);
    EXPECT_EQ(settings[1].pageOrder, SheetPrintSettings::PageOrder::topToBottom);
    EXPECT_TRUE(job.perSheet());

    // Naming one sheet overrides the include flags in both directions: "Fit" was included and
    // drops out, "Scaled" was left out and prints.
    job.only = "Scaled";
    const auto only = job.printSettings();
    EXPECT_FALSE(only[0].include) << "every other sheet counts as left out";
    EXPECT_TRUE(only[1].include) << "the named sheet prints even when left out";
    EXPECT_FALSE(job.perSheet()) << "a single sheet makes one PDF";
}

TEST(ToolBridge, RenderSheetsWritesIntoANewFolderAndNamesItsFailures) {
    L10n::setLanguage("ko");
    KestTest::TempFolder cache;
    Calls calls;
    const auto services = fakes(cache.path(), calls);

    // An empty job has no source path at all; the next case has a path with no file behind it.
    // Both must end in the same message.
    EXPECT_EQ(messageOf([&] { ToolBridge::renderSheets(services, SheetPrintJob{}); }), "표 파일을 찾지 못했어요.");
    SheetPrintJob job;
    KestTest::TempFolder data;
    // The name has a second dot, so the check of the output name further down shows that just the
    // last extension is replaced.
    job.source = data.path() / "My Book.v2.xlsx";
    EXPECT_EQ(messageOf([&] { ToolBridge::renderSheets(services, job); }), "표 파일을 찾지 못했어요.")
        << "a workbook gone since it was opened";
    // Both failures are found before the exporter is asked.
    EXPECT_TRUE(calls.exports.empty());

    // The fake exporter never opens the workbook, so the file just has to exist. The stream is a
    // temporary and closes at the end of this statement.
    std::ofstream(*job.source) << "workbook";
    job.sheets = {sheetNamed("A"), sheetNamed("B")};
    job.onePDFPerSheet = true;
    // The exporter has been given no answer yet, and an empty list of files counts as a failure.
    EXPECT_EQ(messageOf([&] { ToolBridge::renderSheets(services, job); }), "PDF를 만들지 못했어요.");
    // The shared "sheet-print" folder stays; what must go is the folder made inside it for this
    // run.
    EXPECT_TRUE(fs::is_empty(cache.path() / "sheet-print")) << "a failed run leaves no folder behind";

    calls.exportAnswer = {"/first.pdf", "/second.pdf"};
    // The exporter names two files, and the first of them is the result. It is the exporter's own
    // path that comes back, not the output path it was asked for.
    EXPECT_EQ(ToolBridge::renderSheets(services, job), fs::path("/first.pdf"));
    // The failed run above reached the exporter too, so it is the first of the two records.
    ASSERT_EQ(calls.exports.size(), 2u);
    const auto& asked = calls.exports.back();
    EXPECT_EQ(asked.input, *job.source);
    EXPECT_EQ(asked.output.filename(), "My Book.v2.pdf");
    // The path is the cache root, "sheet-print", a folder named by a UUID, then the PDF. The sweep
    // tested further down removes a folder of this kind.
    EXPECT_EQ(asked.output.parent_path().parent_path(), cache.path() / "sheet-print");
    EXPECT_TRUE(isUUID(asked.output.parent_path().filename().string()));
    // The work folder lies inside the run's own folder, so removing that folder clears both.
    EXPECT_EQ(asked.work, asked.output.parent_path() / ".work");
    EXPECT_TRUE(asked.perSheet);
    EXPECT_EQ(asked.settings, job.printSettings());
    // Separate folders keep two prints of the same workbook from overwriting each other.
    EXPECT_NE(calls.exports[0].output.parent_path(), asked.output.parent_path()) << "each run has its own folder";
}

TEST(ToolBridge, UpscaleAsksTheEngineForAPNGWithTheModelItNamesOnly) {
    L10n::setLanguage("ko");
    // The model is what the window chose and the passed value is what the engine must receive. The
    // known format is what the fake reports for the input, and the source is the format the
    // request must then carry.
    struct Case {
        std::optional<std::string> model;
        std::optional<std::string> passed;
        std::optional<FormatID> known;
        FormatID source;
    };
    // The two entries of the window's own list are not engine model names, so they are passed as
    // no model, while "realesrgan-x4plus-anime" goes through unchanged. That case also has no
    // known format, and the request falls back to png although the input ends in .jpeg.
    const Case cases[] = {
        {"native-lanczos", std::nullopt, FormatID("jpg"), FormatID("jpg")},
        {"visual.upscale.esrgan", std::nullopt, FormatID("webp"), FormatID("webp")},
        {"realesrgan-x4plus-anime", "realesrgan-x4plus-anime", std::nullopt, FormatID("png")},
        {std::nullopt, std::nullopt, FormatID("tiff"), FormatID("tiff")},
    };
    KestTest::TempFolder cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model.value_or("(none)"));
        Calls calls;
        calls.knownFormat = c.known;
        // This name differs from the requested "cat.photo.png", so the comparison below proves
        // that the engine's answer is returned.
        calls.upscaleAnswer = {cache / "out.png"};
        const auto services = fakes(cache.path(), calls);
        CancelToken cancel;
        // The 3 is the scale, and the empty braces pass no progress callback. The picture does not
        // have to exist, since the fakes never read it.
        const auto result = ToolBridge::upscaleWithESRGAN(services, "/pics/cat.photo.jpeg", {c.model, 3}, {}, cancel);
        EXPECT_EQ(result, cache / "out.png");
        ASSERT_EQ(calls.upscales.size(), 1u);
        const auto& request = calls.upscales[0];
        EXPECT_EQ(request.input, fs::path("/pics/cat.photo.jpeg"));
        EXPECT_EQ(request.output.filename(), "cat.photo.png");
        EXPECT_EQ(request.output.parent_path().parent_path(), cache.path() / "upscale");
        EXPECT_TRUE(fs::is_directory(request.output.parent_path()));
        // Here the engine works directly in the output folder, unlike sheet printing with its
        // ".work" folder inside.
        EXPECT_EQ(request.work, request.output.parent_path());
        EXPECT_EQ(request.edge.from, c.source);
        EXPECT_EQ(request.edge.to, FormatID("png"));
        EXPECT_EQ(request.edge.cost, 10);
        EXPECT_EQ(request.edge.mode, EdgeMode::upscale);
        EXPECT_EQ(request.original, c.source);
        ASSERT_TRUE(request.options.upscale);
        EXPECT_EQ(request.options.upscale->model, c.passed);
        EXPECT_EQ(request.options.upscale->scale, 3);
    }
    // With no answer set, the fake returns no files, which must become an error instead of an
    // empty path.
    Calls empty;
    const auto services = fakes(cache.path(), empty);
    CancelToken cancel;
    EXPECT_EQ(messageOf([&] { ToolBridge::upscaleWithESRGAN(services, "/a.png", {}, {}, cancel); }),
              "확대한 이미지를 만들지 못했어요.");
}

TEST(ToolBridge, AnUpscalerPlacedInTheEnginesFolderIsOfferedAtTheNextInstall) {
    if (KestTest::findProgram("upscayl-bin") || KestTest::findProgram("realesrgan-ncnn-vulkan"))
        GTEST_SKIP() << "an upscaler is installed on this machine; the test needs a machine without one";
    L10n::setLanguage("ko");
    KestTest::TempFolder home;
    auto kernel = KestTest::kernelIn(home.path(), std::make_shared<ManualMainQueue>());
    // The services and the environment are built anew here and again after the program is placed;
    // comparing the two shows what a fresh look finds.
    const auto before = ToolBridge::environment(ToolBridge::standard(*kernel));
    EXPECT_FALSE(before.upscaler);
    ASSERT_EQ(before.upscaleModels.size(), 2u);
    EXPECT_FALSE(before.upscaleModels[1].installed);
    EXPECT_NE(before.upscaleModels[1].detail.find(InstallGuide::enginesFolderPath()), std::string::npos) << before.upscaleModels[1].detail;

    const fs::path engines = Paths::enginesFolder();
    // The models folder stays empty, and the upscaler must still be offered.
    fs::create_directories(engines / "models");
    const fs::path program = engines / "upscayl-bin";
    KestTest::TempFolder scripts;
    // A stub that just exits is enough, because the upscaler is looked for but never run. Copying
    // the file keeps its permission bits, so the copy stays executable.
    fs::copy_file(KestTest::writeScript(scripts, "upscayl-bin", "exit 0\n"), program);
    // The same kernel is asked again, so the newly placed program must be found without a restart.
    const auto after = ToolBridge::environment(ToolBridge::standard(*kernel));
    // The answers are already held in `after`, so the folder can go before the checks.
    fs::remove_all(engines);
    EXPECT_TRUE(after.upscaler);
    EXPECT_TRUE(after.upscaleModels[1].installed);
    EXPECT_EQ(after.upscaleModels[1].detail, "사진·그림을 선명하게 확대");
}

TEST(ToolBridge, OneSheetOfAWorkbookPrintsToAPDFInTheCacheAndTheNextStartSweepsIt) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    if (!SheetPrinting::status().available) GTEST_SKIP() << "sheet printing is not available here";
    KestTest::TempFolder home;
    // The office suite names the sheet of an imported CSV after the file, which is why the job
    // below asks for "Sales".
    const auto csv = home.write("Sales.csv", "name,amount\nA,1\nB,2\n");
    const auto made = KestTest::runShell("cd " + KestTest::quoted(home.path()) +
                                         " && soffice --headless --convert-to xlsx Sales.csv >/dev/null 2>&1");
    ASSERT_EQ(made.status, 0);
    ASSERT_TRUE(fs::exists(home / "Sales.xlsx"));

    auto kernel = KestTest::kernelIn(home.path(), std::make_shared<ManualMainQueue>());
    const auto environment = ToolBridge::environment(ToolBridge::standard(*kernel));
    ASSERT_TRUE(environment.sheetRenderer);
    SheetPrintJob job;
    job.source = home / "Sales.xlsx";
    // "Other" is not in the workbook. Because one sheet is named, it counts as left out and must
    // not make the print fail.
    job.sheets = {sheetNamed("Sales"), sheetNamed("Other")};
    job.only = "Sales";
    const auto pdf = environment.sheetRenderer(job);
    // The standard services take their cache from the kernel, here the "cache" folder under the
    // temporary home.
    EXPECT_EQ(pdf.parent_path().parent_path(), home / "cache" / "sheet-print");
    EXPECT_TRUE(isUUID(pdf.parent_path().filename().string()));
    const auto info = KestTest::runShell("pdfinfo " + KestTest::quoted(pdf));
    EXPECT_EQ(info.status, 0) << info.out;
    // pdfinfo prints a page count just for a file it can read as a PDF, so this checks more than
    // that a file is there.
    EXPECT_NE(info.out.find("Pages:"), std::string::npos);

    // A folder a user put there by another name stays.
    fs::create_directories(home / "cache" / "upscale" / makeUUID());
    fs::create_directories(home / "cache" / "upscale" / "keep");
    // A second kernel on the same home stands for the next start of the program. The sweep is
    // called directly, so the test does not depend on when a start would run it.
    auto next = KestTest::kernelIn(home.path(), std::make_shared<ManualMainQueue>());
    next->sweepCaches();
    EXPECT_FALSE(fs::exists(pdf.parent_path()));
    // The folder named by a UUID is gone and "keep" remains: the sweep goes by the form of the
    // name, not by what the folder holds.
    EXPECT_EQ(KestTest::fileNames(home / "cache" / "upscale"), std::vector<std::string>{"keep"});
}
