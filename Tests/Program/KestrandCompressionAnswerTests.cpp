// test-label: askcompression
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using Kestrand::AppKernel;

// Builds a kernel on a scratch folder with manual queue and clock, saves an answer holding two
// passwords into a preset, and checks the result twice: in the library's memory and in the JSON
// file. Ordinary settings must be stored, while each password is dropped and replaced by a flag
// that one is needed.
TEST(CompressionAnswerTests, SavedAnswerKeepsNoPasswordOnDisk) {
    KestTest::TempFolder temp;
    AppKernel::Parts parts;
    parts.mainQueue = std::make_shared<ManualMainQueue>();
    parts.clock = std::make_shared<ManualClock>();
    parts.registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
    parts.library = std::make_shared<LibraryStore>(temp / "library.json");
    parts.history = std::make_shared<HistoryStore>(temp / "history.json", AppKernel::historyLimit, FileOps::system());
    parts.cacheRoot = temp / "cache";
    auto kernel = AppKernel::create(std::move(parts));
    const std::string id = kernel->library()->library().presets.at(0).id;
    // Switched on first, so that finding it off later shows that saveAnswer() cleared it.
    kernel->library()->update([&](Library& library) { library.presets[0].askCompression = true; });

    PresetOptions answer;
    // emplace() creates the optional section; the lines using the arrow rely on it being there.
    answer.pdf.emplace().compress = 60;
    answer.pdf->password = "pdf-secret-1234";
    answer.archive.emplace().password = "zip-secret-5678";
    answer.archive->level = 9;
    kernel->saveAnswer(answer, id);

    const Preset stored = *kernel->library()->library().preset(id);
    EXPECT_FALSE(stored.askCompression);
    ASSERT_TRUE(stored.options.pdf);
    EXPECT_EQ(stored.options.pdf->compress, 60);
    EXPECT_FALSE(stored.options.pdf->password);
    EXPECT_TRUE(stored.options.pdf->needsPassword) << "the next run must ask for the password again";
    ASSERT_TRUE(stored.options.archive);
    EXPECT_EQ(stored.options.archive->level, 9);
    EXPECT_FALSE(stored.options.archive->password);
    EXPECT_TRUE(stored.options.archive->needsPassword);

    const std::string file = KestTest::readText(temp / "library.json");
    EXPECT_NE(file.find("\"compress\""), std::string::npos);
    // Both passwords contain "secret", so this one search covers the pair.
    EXPECT_EQ(file.find("secret"), std::string::npos);
    EXPECT_NE(file.find("needsPassword\": true"), std::string::npos);
}
