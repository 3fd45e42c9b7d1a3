// test-label: foundation-guard
// A preset that encrypts keeps encrypting after its compression answer is
// saved: the stored record forgets the password but not that one is needed.
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using Kestrand::AppKernel;

namespace {

// The library file, the history file and the cache all go under the given folder. The main queue
// and clock are the manual kinds and the test keeps no handle to them, so it follows a job by
// waiting on the kernel's queue.
std::shared_ptr<AppKernel> kernelIn(const fs::path& folder) {
    AppKernel::Parts parts;
    parts.mainQueue = std::make_shared<ManualMainQueue>();
    parts.clock = std::make_shared<ManualClock>();
    parts.registry = EngineCatalog::standard();
    parts.library = std::make_shared<LibraryStore>(folder / "library.json");
    parts.history = std::make_shared<HistoryStore>(folder / "history.json", AppKernel::historyLimit, FileOps::system());
    parts.cacheRoot = folder / "cache";
    return AppKernel::create(std::move(parts));
}

} // namespace

TEST(SavedAnswer, AnEncryptingPresetNeverWritesAnOpenPdfAfterItsAnswerIsSaved) {
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::TempFolder temp;
    const fs::path input = KestTest::Pdf::page(temp, "보고서.pdf", "one");
    auto kernel = kernelIn(temp / "app");
    const std::string id = "pdf-compress";
    // The password goes into the library's own preset, so the answer copied from it below carries
    // the password into saveAnswer.
    kernel->library()->update([&](Library& library) {
        for (Preset& preset : library.presets)
            if (preset.id == id) preset.options.pdf->password = "typed-1234";
    });
    // The compression window answers with the run's options, password included.
    PresetOptions answer = kernel->library()->library().preset(id)->options;
    answer.pdf->compress = 30;
    kernel->saveAnswer(answer, id);
    EXPECT_EQ(KestTest::readText(temp / "app/library.json").find("typed-1234"), std::string::npos);

    // The second run starts after the first has ended and reads the preset afresh, so a change
    // that a run makes to the stored record shows up here.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Preset stored = *kernel->library()->library().preset(id);
        EXPECT_FALSE(stored.askCompression);
        ASSERT_TRUE(stored.options.pdf);
        EXPECT_EQ(stored.options.pdf->compress, 30);
        JobRequest request;
        request.preset = stored;
        request.files = {input};
        const JobID job = kernel->submit(request);
        const std::optional<JobSnapshot> done = kernel->queue()->waitForEnd(job);
        ASSERT_TRUE(done);
        ASSERT_EQ(done->files.size(), 1u);
        const FileSnapshot& file = done->files[0];
        // With no outputs this loop checks nothing; the empty case is held to a failed state and
        // its message below.
        for (const fs::path& output : file.outputs) {
            const auto shown = KestTest::runShell("qpdf --show-encryption " + KestTest::quoted(output) + " 2>&1");
            // qpdf says "not encrypted" for an open file, and 2>&1 keeps its error text in the
            // searched output too.
            EXPECT_EQ(shown.out.find("not encrypted"), std::string::npos) << output << ": " << shown.out;
        }
        // Without the password the run asks for it again, and writes nothing.
        if (file.outputs.empty()) {
            EXPECT_EQ(file.state, FileState::failed);
            EXPECT_EQ(file.message.value_or(""), PDFRules::passwordAgainMessage);
        }
    }
    // Listed after both runs: a PDF written beside the input by either one would add a name.
    EXPECT_EQ(KestTest::fileNames(temp.path()), (std::vector<std::string>{"app", "보고서.pdf", "보고서.pdf.svg"}));
}
