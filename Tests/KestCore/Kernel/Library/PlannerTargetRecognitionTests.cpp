// test-label: mends
// What the planner is asked for when plain text is wanted from a file whose
// letters are pixels: text recognition, whichever preset asks.
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "Support/FakeEngines.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

TEST(PlannerTargetRecognition, TextFromPicturesAndComicsIsRecognised) {
    struct Case {
        const char* source;
        std::optional<const char*> target;
        EdgeMode preset;
        EdgeMode asked;
    };
    const EdgeMode convert = EdgeMode::convert, ocr = EdgeMode::ocr;
    const std::vector<Case> cases{
        // pictures, camera RAW among them, and the four comic archives
        {"png", "txt", convert, ocr},
        {"heic", "txt", convert, ocr},
        {"cr2", "txt", convert, ocr},
        {"cbz", "txt", convert, ocr},
        {"cbr", "txt", convert, ocr},
        {"cb7", "txt", convert, ocr},
        {"cbt", "txt", convert, ocr},
        // a PDF's and a book's text is text; a drawing is no picture; calibre's comic collections stay its own
        {"pdf", "txt", convert, convert},
        {"epub", "txt", convert, convert},
        {"svg", "txt", convert, convert},
        {"cbc", "txt", convert, convert},
        // other targets keep their conversions
        {"png", "md", convert, convert},
        {"png", "pdf", convert, convert},
        {"cbz", "pdf", convert, convert},
        {"png", std::nullopt, convert, convert},
        // a preset's own special mode is never replaced
        {"png", "pdf", ocr, ocr},
        {"png", "txt", EdgeMode::translate, EdgeMode::translate},
        {"cbz", "txt", EdgeMode::upscale, EdgeMode::upscale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.target.value_or("(same)"));
        Preset preset;
        if (c.target) preset.target = FormatID(*c.target);
        preset.mode = c.preset;
        const PlannerTarget asked = plannerTarget(preset, FormatID(c.source));
        EXPECT_EQ(asked.mode, c.asked);
        EXPECT_EQ(asked.format, FormatID(c.target.value_or(c.source)));
    }
}

// A conversion that ends in an empty text (a picture drawn into a PDF, the
// PDF into a comic, the comic read by an e-book converter) is never chosen
// over the recogniser, and the recogniser's own reason is told when it cannot run.
TEST(PlannerTargetRecognition, AvailabilityAsksTheRecogniser) {
    const std::string reason = "설치 필요: 문자 인식 언어 데이터가 설치되어 있지 않아요.";
    for (const bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "recogniser ready" : "recogniser without data");
        EngineRegistry registry{EngineRegistry::defaultPriorityOrder()};
        registry.register_(KestTest::fakeEngine("books", "png>pdf 1; pdf>cbz 1; cbz>txt 1; pdf>txt 1 notimage"));
        registry.register_(KestTest::fakeEngine("recogniser", "png>txt 30 ocr; cbz>txt 30 ocr",
                                                ready ? EngineStatus::ready()
                                                      : EngineStatus{false, reason, std::string("tesseract")}));
        const std::vector<Preset> noPresets;
        const AvailabilityContext context(registry, noPresets);
        Preset toText;
        toText.id = toText.name = "txt";
        toText.target = FormatID("txt");
        for (const char* source : {"png", "cbz"}) {
            SCOPED_TRACE(source);
            const PresetPlan planned = plan(toText, FormatID(source), context);
            if (ready) {
                const auto* route = std::get_if<std::optional<ConversionRoute>>(&planned);
                ASSERT_TRUE(route && *route);
                EXPECT_EQ((*route)->engineIDs(), std::vector<std::string>{"recogniser"});
                EXPECT_EQ((*route)->steps.front().edge.mode, EdgeMode::ocr);
            } else {
                EXPECT_EQ(availability(toText, {FormatID(source)}, context),
                          PresetAvailability::disabled(reason, "tesseract"));
            }
        }
        // A PDF's text stays the conversion's.
        const PresetPlan pdf = plan(toText, FormatID("pdf"), context);
        const auto* route = std::get_if<std::optional<ConversionRoute>>(&pdf);
        ASSERT_TRUE(route && *route);
        EXPECT_EQ((*route)->engineIDs(), std::vector<std::string>{"books"});
    }
}
