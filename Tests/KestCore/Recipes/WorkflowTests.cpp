// test-label: recipes
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Workflow.hpp"

#include "RecipeFakes.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

RecipeWorkers writing() { return KestTest::writingWorkers(); }

std::vector<Recipe> chain(const std::vector<std::string>& ids) {
    const auto resolved = Workflow::resolve(ids);
    EXPECT_TRUE(resolved.has_value());
    // EXPECT_TRUE doesn't stop the test, so an unresolved chain comes back as an empty list
    // instead of reading an empty optional.
    return resolved.value_or(std::vector<Recipe>{});
}

} // namespace

TEST(Workflow, Resolve) {
    struct Case {
        std::vector<std::string> ids;
        bool resolves;
    };
    // Order matters: crop-region may feed webp, but image-png may not feed crop-region. Sixteen
    // steps are the longest chain accepted, so 17 are refused.
    const Case cases[] = {
        {{}, false},
        {{"image-png"}, true},
        {{"pdf-split", "image-png"}, false},
        {{"image-png", "pack-zip"}, true},
        {{"pack-zip", "unpack"}, true},
        {{"crop-region", "webp"}, true},
        {{"image-png", "crop-region"}, false},
        {{"image-png", "pdf-repack"}, false},
        {{"pdf-merge", "pdf-repack"}, true},
        {{"image-png", "no-such-recipe"}, false},
        {std::vector<std::string>(16, "image-png"), true},
        {std::vector<std::string>(17, "image-png"), false},
    };
    for (const Case& c : cases) {
        const auto resolved = Workflow::resolve(c.ids);
        // back() on an empty vector is undefined, hence the separate label for the empty case.
        EXPECT_EQ(resolved.has_value(), c.resolves) << (c.ids.empty() ? "(none)" : c.ids.back()) << " " << c.ids.size();
        if (resolved) {
            EXPECT_EQ(resolved->size(), c.ids.size());
        }
    }
}

TEST(Workflow, OneStepIsAPlainRun) {
    const RecipeWorkers::Scope scope(writing());
    TempFolder t;
    const fs::path input = t.write("a.jpg", "x");
    EXPECT_EQ(Workflow::run(chain({"image-png"}), {input}, {}), t / "a.png");
    EXPECT_EQ(KestTest::fileNames(t.path()), (std::vector<std::string>{"a.jpg", "a.png"}));
}

TEST(Workflow, ChainPlacesOnlyTheLastResult) {
    const RecipeWorkers::Scope scope(writing());
    TempFolder t;
    const fs::path a = t.write("a.pdf", "1"), b = t.write("b.pdf", "2"), c = t.write("c.pdf", "3");
    std::vector<double> seen;
    const fs::path placed =
        Workflow::run(chain({"pdf-merge", "pdf-repack"}), {a, b, c}, {}, {}, [&](double x) { seen.push_back(x); });
    // The first file's own name is taken in its folder.
    EXPECT_EQ(placed, t / "a (2).pdf");
    EXPECT_EQ(KestTest::readText(placed), "pdf-repack");
    EXPECT_EQ(KestTest::fileNames(t.path()), (std::vector<std::string>{"a (2).pdf", "a.pdf", "b.pdf", "c.pdf"}));
    ASSERT_FALSE(seen.empty());
    // Progress spans the whole chain rather than restarting at each step: it must not fall, must
    // hit 0.5 exactly at least once, and ends at 1.0.
    EXPECT_EQ(seen.front(), 0.025);
    EXPECT_EQ(seen.back(), 1.0);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_TRUE(std::count(seen.begin(), seen.end(), 0.5) >= 1);
}

TEST(Workflow, FailuresLeaveNothing) {
    TempFolder t;
    const fs::path input = t.write("a.jpg", "x");
    const std::string message = "연결 형식과 필요한 엔진을 확인하세요.";
    RecipeWorkers w = writing();
    w.runTool = [](const WorkerCall&) -> fs::path { throw WorkError("tool failed"); };
    const RecipeWorkers::Scope scope(w);
    const auto failure = [&](const std::vector<Recipe>& steps, const std::vector<fs::path>& files) {
        try {
            Workflow::run(steps, files, {});
        } catch (const WorkError& error) {
            return error.message();
        }
        // Reached only when run() throws no WorkError; it differs from the messages expected
        // below.
        return std::string("(none)");
    };
    EXPECT_EQ(failure(chain({"image-png"}), {}), message);
    EXPECT_EQ(failure(chain({"image-png", "webp"}), {input}), "tool failed");
    // A chain given as recipes is checked like ids.
    EXPECT_EQ(failure({*Recipe::find("pdf-split"), *Recipe::find("image-png")}, {input}), message);
    // Starts from fresh workers, so the throwing runTool above can't be the cause of the next
    // failure. The chain still resolves here; only running it is refused.
    RecipeWorkers none = writing();
    none.imageWritable = [](const std::string& ext) { return ext != "png"; };
    const RecipeWorkers::Scope unavailable(none);
    EXPECT_EQ(failure(chain({"image-jpg", "image-png"}), {input}), message);
    EXPECT_EQ(KestTest::fileNames(t.path()), std::vector<std::string>{"a.jpg"});
}
