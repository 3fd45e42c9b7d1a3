// test-label: foundation-look
// A card's title joins what was converted and what it became: "PNG 3 → JPG",
// never "PNG 3 → JPG로" or "PNG 3 → To JPEG", in every interface language.
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Model/EngineRegistry.hpp"
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace KestCore;

using Language = KestTest::InterfaceLanguage;

// A null raw must be caught before FormatID is built from it. It becomes nullopt, which is how the
// rows below say that a card has no target format.
std::optional<FormatID> format(const char* raw) {
    if (!raw) return std::nullopt;
    return FormatID(raw);
}

} // namespace

// targetLabel takes wording off only when what it wraps is the target format itself. "To JPEG"
// with jpg becomes "JPEG", keeping the spelling of the name instead of the format id. "GPNG로" with
// png stays whole, because PNG there is just the tail of a longer word.
TEST(ToastTarget, DropsTheWordingAroundTheTargetFormat) {
    struct Case {
        const char* name;
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"JPG로", "jpg", "JPG"},
        {"To JPEG", "jpg", "JPEG"},
        {"to webp", "webp", "webp"},
        {"JPEGへ", "jpg", "JPEG"},
        {"PNGに", "png", "PNG"},
        {"MP4으로", "mp4", "MP4"},
        {"프레임 JPG로", "jpg", "프레임 JPG"},
        // The format is not what the wording wraps: the name stands.
        {"SVG로 추적", "svg", "SVG로 추적"},
        {"PDF 하나로 합치기", "pdf", "PDF 하나로 합치기"},
        {"To the archive", "zip", "To the archive"},
        {"GPNG로", "png", "GPNG로"},
        {"JPG로", "png", "JPG로"},
        {"흑백", nullptr, "흑백"},
        {"To JPEG", nullptr, "To JPEG"},
        {"로", "jpg", "로"},
        {"", "jpg", ""},
    };
    // The message prints the name alone, and "JPG로" and "To JPEG" each stand in two rows, so tell
    // those apart by the expected value.
    for (const Case& c : cases) EXPECT_EQ(ToastModel::targetLabel(c.name, format(c.target)), c.expected) << c.name;
}

TEST(ToastTarget, ABuiltInConversionsCardNamesItsFormatInEveryLanguage) {
    // Declared before the queue, so it is destroyed after it and the cache folder outlasts its
    // user.
    KestTest::TempFolder temp;
    JobQueue::Configuration configuration(temp / "cache");
    JobQueue::Environment environment;
    environment.manualWatchdog = true;
    environment.sweepAtStart = false;
    // The job never runs: its first snapshot is what the card is made from.
    environment.execute = [](JobQueue&, const JobQueue::JobRef&) {};
    auto queue = JobQueue::create(std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder()),
                                  FormatRegistry::shared(), configuration, environment);
    const auto& library = BuiltInPresets::library();
    const auto toJpg = std::find_if(library.begin(), library.end(), [](const Preset& p) { return p.id == "to-jpg"; });
    ASSERT_NE(toJpg, library.end());
    JobRequest request;
    request.preset = *toJpg;
    // The upper-case extension has to fall in with the other two, or the title could not count
    // "PNG 3".
    request.files = {temp / "a.png", temp / "b.PNG", temp / "c.png"};
    const JobID id = queue->submit(request);
    // Taken before the cancel below, so the card shows the job as submitted.
    const std::optional<JobSnapshot> snapshot = queue->snapshot(id);
    ASSERT_TRUE(snapshot);
    // With an execute that does nothing, the cancel is what gives the wait an end to reach.
    queue->cancelAll();
    queue->waitForEnd(id);

    // One snapshot serves the three languages, so the title must not depend on the language in
    // force when the job was submitted.
    for (const char* code : {"ko", "en", "ja"}) {
        Language language(code);
        ToastModel model;
        model.show(*snapshot);
        ASSERT_EQ(model.items().size(), 1u) << code;
        EXPECT_EQ(model.items().front().title(), "PNG 3 \u2192 JPG") << code;
    }
}
