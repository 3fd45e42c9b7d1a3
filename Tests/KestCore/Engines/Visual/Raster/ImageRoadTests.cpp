// test-label: road
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Platform/Processes/MemoryBudget.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <chrono>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

using KestTest::quoted;

// Exercises the image engines on generated files at the edges of what they accept: animation size,
// the shared memory budget, failed allocations and the WebP side limit. Tests call
// ImageEngine::render directly or build a ConvertRequest with request() and pass it to an engine's
// convert(), then check the error text and which files exist. The vips layer must be started
// first, which the fixture does in SetUp() and the one test outside it does itself.
// MemoryBudget::process() is state shared by the whole process, so tests that shrink it do so
// through SmallBudget.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The redirection is appended to the text, so in a chain of commands it would silence only the
// last one.
void make(const std::string& command) {
    ASSERT_EQ(KestTest::runShell(command + " >/dev/null 2>&1").status, 0) << command;
}

// Calls the renderer with default options and gives back the error text, which is empty when the
// file was written.
std::string renderError(const fs::path& input, const std::string& target, const fs::path& output) {
    return KestTest::errorMessage([&] {
        CancelToken cancel;
        ImageEngine::render(input, target, output, {}, nullptr, cancel);
    });
}

ConvertRequest request(const ConversionEngine& engine, const fs::path& input, const fs::path& output,
                       const std::string& to, const ImageOptions& options = {}) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    // Picks the engine's edge by its target format. Without a match r.edge keeps its default
    // value, so the target must be one that the engine offers.
    for (const auto& edge : engine.edges())
        if (edge.to.raw == to) r.edge = edge;
    r.options.image = options;
    // The work path is derived from the output's file name, so conversions side by side don't
    // share one: out2.webp gets work-out2.webp. The WebP test relies on this name.
    r.work = output.parent_path() / ("work-" + output.filename().string());
    return r;
}

// Sets the process's memory budget for one test and puts it back after.
class SmallBudget {
public:
    // The old capacity is read in the initialiser list, before the body overwrites it. Resetting
    // the peak makes a later peak() describe this test alone.
    explicit SmallBudget(std::int64_t capacity) : saved_(MemoryBudget::process().capacity()) {
        MemoryBudget::process().setCapacity(capacity);
        MemoryBudget::process().resetPeak();
    }
    // Runs on an early return from a failed ASSERT as well, so a tiny budget can't carry over into
    // the next test.
    ~SmallBudget() { MemoryBudget::process().setCapacity(saved_); }

private:
    std::int64_t saved_;
};

} // namespace

class ImageRoad : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so start() is called repeatedly within one process.
    void SetUp() override { ImageLayer::start(); }
    KestTest::TempFolder folder;
};

// Refused before the frames are decoded, with the figures that broke the
// limit; the formats without the limit still write the same file.
TEST_F(ImageRoad, AnimationsBeyondWhatCanBeWrittenAreRefusedNotCut) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("ffmpeg");
    struct Case {
        const char* name;
        const char* make; // the command, the output path follows
        const char* target;
        const char* refusal; // part of the message, "" when it converts
    };
    // 170 frames 60,000 high: a strip of 10,200,000 rows.
    const char* const tall = "ffmpeg -v error -f lavfi -i color=c=red:s=2x60000:r=10 -frames:v 170 -loop 0";
    // About 20 KB: 130 frames on a 2000 × 2000 canvas, all but the first of
    // them a few unchanged pixels.
    const char* const sparse = "ffmpeg -v error -f lavfi -i color=c=red:s=2000x2000:r=10 -frames:v 130 -loop 0";
    // Each refusal trips one limit only. The tall frames hold just 20,400,000 pixels but stack to
    // 10,200,000 rows, over 10,000,000. The sparse ones stack to 260,000 rows, but 130 × 2000 ×
    // 2000 is 520,000,000 pixels, over 500,000,000. The last case has ten small frames and
    // converts.
    const Case cases[] = {
        {"tall frames to GIF", tall, "gif", "10000000"},
        {"tiny frames, huge canvas", sparse, "gif", "130 × 2000 × 2000"},
        {"tiny frames, huge canvas, APNG", sparse, "apng", "500000000"},
        {"within both limits", "convert -size 40x30 xc:red xc:blue -duplicate 8 -loop 0", "gif", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = folder / ("in" + std::to_string(++n) + ".gif");
        make(std::string(c.make) + " " + quoted(input));
        // An animated PNG is requested as "apng" but saved with the extension .png.
        const fs::path output =
            folder / ("out" + std::to_string(n) + "." + (std::string(c.target) == "gif" ? "gif" : "png"));
        const auto started = std::chrono::steady_clock::now();
        const std::string message = renderError(input, c.target, output);
        if (*c.refusal) {
            EXPECT_TRUE(has(message, c.refusal)) << message;
            EXPECT_FALSE(fs::exists(output));
            // The time bound backs up the early refusal: decoding hundreds of millions of pixels
            // first would risk passing it.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        } else {
            EXPECT_EQ(message, "");
            // Equal frame counts show that the animation was not shortened to fit.
            EXPECT_EQ(ImageSource::open(output).frameCount(), ImageSource::open(input).frameCount());
        }
    }
}

TEST_F(ImageRoad, EveryDecodeCountsAgainstTheBudgetUntilTheFileIsDone) {
    KEST_REQUIRE_PROGRAM("vips");
    const fs::path input = folder / "in.png";
    make("vips black " + quoted(input) + " 300 200 --bands 3");
    // What one decode is charged: 300 × 200 × 3 bytes, or 180,000, times the work factor.
    const std::int64_t oneFile = VisualKit::decodeBytes(ImageSource::open(input), 0);
    EXPECT_EQ(oneFile, 300 * 200 * 3 * VisualKit::decodeWorkFactor);

    // Room for one file at a time: four side by side run one after another,
    // and every one gives its share back.
    const SmallBudget budget(oneFile + oneFile / 2);
    std::vector<std::thread> files;
    std::atomic<int> done{0};
    for (const char* target : {"jpg", "gif", "tiff", "png"}) {
        // target is captured by value because the loop variable moves on while the thread runs.
        // What is captured by reference outlives the threads, which are joined below.
        files.emplace_back([&, target] {
            CancelToken cancel;
            ImageEngine::render(input, target, folder / (std::string("out.") + target), {}, nullptr, cancel);
            ++done;
        });
    }
    for (auto& t : files) t.join();
    EXPECT_EQ(done, 4);
    // A peak of exactly one share shows that no two decodes held memory at once; zero in use
    // afterwards shows that the shares were returned.
    EXPECT_EQ(MemoryBudget::process().peak(), oneFile);
    EXPECT_EQ(MemoryBudget::process().inUse(), 0);
}

TEST_F(ImageRoad, AFileLargerThanTheWholeBudgetStillRunsAloneAndWaitingCanBeCancelled) {
    KEST_REQUIRE_PROGRAM("vips");
    const fs::path input = folder / "in.png";
    make("vips black " + quoted(input) + " 64 64");
    // With a capacity of a single byte no decode fits, so the first conversion can only succeed
    // through the rule that an oversized file may run alone.
    const SmallBudget budget(1);
    const auto engine = ImageEngine::shared();
    CancelToken cancel;
    EXPECT_EQ(engine->convert(request(*engine, input, folder / "alone.jpg", "jpg"), nullptr, cancel).size(), 1u);

    // While another file holds the budget, a conversion waits, and cancelling
    // it ends the wait.
    CancelToken holder;
    // Takes the whole capacity of 1, leaving nothing for the conversion started below.
    auto held = MemoryBudget::process().acquire(1, holder);
    CancelToken waiting;
    // Cancels only once the budget reports a waiter, so the cancellation reaches a conversion that
    // is already queued rather than one yet to start.
    std::thread canceller([&] {
        while (MemoryBudget::process().waiting() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        waiting.cancel();
    });
    std::thread file([&] {
        EXPECT_THROW(engine->convert(request(*engine, input, folder / "waits.jpg", "jpg"), nullptr, waiting),
                     CancelledError);
    });
    file.join();
    canceller.join();
    EXPECT_FALSE(fs::exists(folder / "waits.jpg"));
}

TEST(ImageRoadMemory, AllocationFailuresFailOneFileWithTheMemoryMessage) {
    ImageLayer::start();
    // What vips itself says when its allocator gives up.
    vips_error_clear();
    // No allocator can supply 2^62 bytes, so vips returns null and writes its own wording into the
    // error buffer. The next line copies that text before the buffer is cleared, so the test
    // doesn't depend on a hard-coded message.
    EXPECT_EQ(vips_tracked_malloc(std::size_t(1) << 62), nullptr);
    const vips::VError vipsOutOfMemory(vips_error_buffer());
    vips_error_clear();
    struct Case {
        const char* name;
        std::function<void()> fails;
        bool memory;
    };
    // 2^62 is still below the largest size a vector of char allows on 64-bit platforms, so the
    // first case fails in the allocation with bad_alloc and not earlier with length_error.
    const Case cases[] = {
        {"std::bad_alloc", [] { std::vector<char> huge(std::size_t(1) << 62); }, true},
        {"vips out of memory", [&] { throw vipsOutOfMemory; }, true},
        {"another vips failure", [] { throw vips::VError("vips_image_new: bad argument"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = KestTest::errorMessage([&] { VisualKit::perFile([&] { c.fails(); }); });
        EXPECT_NE(message, "");
        // Checks both directions: memory failures must give the memory text, and another vips
        // error must not be reported as one.
        EXPECT_EQ(message == VisualKit::noMemoryText, c.memory) << message;
    }
}

TEST_F(ImageRoad, WebPGoesUpToItsOwnSideLimitAndRefusesBeyondAtOnce) {
    KEST_REQUIRE_PROGRAM("vips");
    const auto engine = WebPImageEngine::shared();
    if (!engine->status().available) GTEST_SKIP() << "needs a WebP encoder";
    ImageOptions fitted;
    fitted.resize = ResizeMode::longEdge;
    fitted.longEdge = 4000;
    struct Case {
        const char* name;
        int width, height;
        ImageOptions options;
        const char* refusal;
    };
    // 8200 × 5000 is 41,000,000 pixels, yet both sides are below 16383, so it converts. 16384 is
    // one pixel too long. Fitted to a long edge of 4000 the same picture passes, so the limit
    // applies to the size after resizing.
    const Case cases[] = {
        {"41 megapixels", 8200, 5000, {}, ""},
        {"one side past the format", 16384, 8, {}, "16383"},
        {"past the format, resized within it", 16384, 8, fitted, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = folder / ("in" + std::to_string(++n) + ".png");
        make("vips black " + quoted(input) + " " + std::to_string(c.width) + " " + std::to_string(c.height));
        const fs::path output = folder / ("out" + std::to_string(n) + ".webp");
        CancelToken cancel;
        const std::string message = KestTest::errorMessage(
            [&] { engine->convert(request(*engine, input, output, "webp", c.options), nullptr, cancel); });
        if (*c.refusal) {
            // The message has to name both the limit and the picture's actual width, so the user
            // can see by how much it is exceeded.
            EXPECT_TRUE(has(message, c.refusal) && has(message, std::to_string(c.width))) << message;
            // Refused from the header: nothing was decoded or handed to an encoder.
            EXPECT_FALSE(fs::exists(folder / ("work-" + output.filename().string())));
        } else {
            EXPECT_EQ(message, "");
            EXPECT_TRUE(fs::exists(output));
        }
    }
}
