// test-label: execution
#include "KestCore/Kernel/Jobs/JobExecution.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

using namespace KestCore;
using KestTest::fakeBatch;
using KestTest::FakeBatchEngine;
using KestTest::fakeEngine;
using KestTest::FakeEngine;
using KestTest::readText;

namespace {

// Moves items into a folder of its own; can refuse, and can run a step
// right after an item left (to let something appear in its place).
struct FakeTrash {
    fs::path folder;
    // Guards the fields below, since files of a job are placed on several threads at once.
    std::mutex lock;
    std::vector<fs::path> items;
    bool refuse = false;
    // Runs after the move, with the path the item had before, which is free again at that moment.
    std::function<void(const fs::path&)> after;

    FileOps ops() {
        // The returned object holds a pointer to this FakeTrash, so the trash has to stay at its
        // address for as long as the queue may use it.
        return FileOps([this](const fs::path& path) {
            // The step is copied under the lock and called after its release. Steps in the tests
            // below block for seconds or cancel the queue, and with the lock still held a second
            // file could not reach the Trash meanwhile.
            std::function<void(const fs::path&)> then;
            {
                std::lock_guard hold(lock);
                // Refusing comes before anything is touched, so the original stays where it was.
                if (refuse) throw UserError("휴지통에 넣지 못했어요.");
                fs::create_directories(folder);
                // The running number keeps items of the same name apart: two files called a.jpg
                // become 0-a.jpg and 1-a.jpg.
                auto to = folder / (std::to_string(items.size()) + "-" + path.filename().string());
                fs::rename(path, to);
                items.push_back(to);
                then = after;
            }
            if (then) then(path);
        });
    }
    std::vector<fs::path> list() {
        std::lock_guard hold(lock);
        return items;
    }
};

struct Bench {
    // Members are destroyed in reverse order, so the queue goes before the trash it points to, and
    // the temporary folder goes last.
    KestTest::TempFolder temp;
    FakeTrash trash;
    std::shared_ptr<EngineRegistry> registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
    std::shared_ptr<JobQueue> queue;

    explicit Bench(int maxFileParallel = 4) {
        // The Trash lies inside the temporary folder, next to the inputs, because a rename can't
        // cross file systems.
        trash.folder = temp / "Trash";
        JobQueue::Configuration configuration(temp / "cache");
        configuration.maxFileParallel = maxFileParallel;
        configuration.fileOps = trash.ops();
        queue = JobQueue::create(registry, FormatRegistry::shared(), configuration);
    }
    ~Bench() {
        // Jobs still running use the trash, the temporary folder and the test's engines.
        // Cancelling alone doesn't stop them at once, so the destructor also waits for each one
        // before the members go away. This matters when a failed ASSERT leaves a test early.
        queue->cancelAll();
        for (const auto& s : queue->snapshots()) queue->waitForEnd(s.id);
    }
    // Only names a path in the input folder; file() below also creates the file. Tests use this
    // one for expected results and for inputs that are meant to be missing.
    fs::path in(const std::string& name) const { return temp / "in" / name; }
    fs::path file(const std::string& name, const std::string& bytes = "input") const {
        return temp.write("in/" + name, bytes);
    }
    // Submits and blocks until the job has ended, so the returned snapshot is the final one and
    // its files can be checked without further waiting.
    JobSnapshot run(const Preset& preset, const std::vector<fs::path>& files) {
        JobRequest request;
        request.preset = preset;
        request.files = files;
        return *queue->waitForEnd(queue->submit(request));
    }
    // A job record that was never submitted, for calling single steps.
    JobQueue::JobRef job(const Preset& preset, const std::vector<fs::path>& files) {
        JobRequest request;
        request.preset = preset;
        request.files = files;
        JobSnapshot snapshot;
        snapshot.id = "00000000-0000-0000-0000-000000000001";
        for (std::size_t i = 0; i < files.size(); ++i) {
            FileSnapshot f;
            // File ids equal their positions, and place() below passes 0 for the single input.
            f.id = static_cast<int>(i);
            f.input = files[i];
            snapshot.files.push_back(f);
        }
        return std::make_shared<JobQueue::Job>(request, snapshot, JobClock::now());
    }
    JobExecution::Placement place(const Preset& preset, const std::vector<fs::path>& results, const fs::path& input,
                                  std::vector<fs::path>& placed) {
        // Runs the placing step alone, on the calling thread. "placed" is handed in by the caller,
        // not returned, so its contents can still be checked when the call throws.
        auto j = job(preset, {input});
        return JobExecution(*queue).place(results, input, 0, j, queue->names(),
                                          OutputContext(OutputLocation::same(), 1), placed);
    }
    fs::path result(const std::string& name, const std::string& bytes) const {
        return temp.write("work/" + name, bytes);
    }
};

Preset convertTo(const std::string& target) {
    Preset preset;
    preset.id = "to-" + target;
    preset.name = target + "로";
    // The short name is "JPG" whatever the target. Archive names begin with it, which the zip
    // tests below rely on.
    preset.shortName = "JPG";
    preset.target = FormatID(target);
    return preset;
}

void setDate(const fs::path& path, int year) {
    // Relative to now, as years of 365 days: enough to order files.
    auto age = std::chrono::hours(24 * 365) * (2026 - year);
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

} // namespace

// ---- The route runner ----

TEST(JobExecution, TwoHopRouteLeavesEachHopInItsFolderAndPlacesTheLast) {
    Bench b;
    b.registry->register_(fakeEngine("a", "heic>png 1"));
    b.registry->register_(fakeEngine("b", "png>jpg 1"));
    auto input = b.file("photo.heic");
    auto route = b.registry->planner().plan("heic", "jpg", EdgeMode::convert);
    ASSERT_TRUE(route);
    ASSERT_EQ(route->hops(), 2);

    // The route is run directly first, without a job, so that the folders of the single hops can
    // be looked at; a full job removes them at its end.
    CancelToken token;
    std::vector<double> fractions;
    auto work = b.temp / "work" / "f0";
    auto out =
        JobExecution(*b.queue).run(*route, input, {}, work, token, nullptr, [&](double f) { fractions.push_back(f); });
    // Folder names follow "s<hop>-<index of the file within the hop>", and only the results of the
    // last hop are returned.
    EXPECT_EQ(out, std::vector<fs::path>{work / "s1-0" / "photo.jpg"});
    // The fake engines write their own name and the name of the file they were given, so the
    // contents prove which engine ran on what.
    EXPECT_EQ(readText(work / "s0-0" / "photo.png"), "a:photo.heic");
    EXPECT_EQ(readText(out[0]), "b:photo.png");
    EXPECT_TRUE(fs::is_directory(work / "s1-0" / ".work"));
    // With two hops, the end of the first is half of the whole, so exactly 0.5 must be among the
    // reported fractions.
    EXPECT_NE(std::find(fractions.begin(), fractions.end(), 0.5), fractions.end());
    EXPECT_EQ(fractions.back(), 1.0);

    auto s = b.run(convertTo("jpg"), {input});
    EXPECT_EQ(s.state, JobState::completed);
    ASSERT_EQ(s.files[0].outputs, std::vector<fs::path>{b.in("photo.jpg")});
    EXPECT_EQ(readText(b.in("photo.jpg")), "b:photo.png");
    EXPECT_EQ(s.files[0].progress, 1.0);
    // The job's work folder, with the intermediate PNG, is gone once the job has ended.
    EXPECT_FALSE(fs::exists(b.queue->workFolder(s.id)));
}

TEST(JobExecution, AJobRunsOnTheEnginesItWasHandedElseOnTheRegistrys) {
    Bench b;
    b.registry->register_(fakeEngine("now", "png>jpg 1"));
    // Both registries offer the same conversion, so only the engine's name in the result tells
    // which of them the job used.
    EngineRegistry checked(EngineRegistry::defaultPriorityOrder());
    checked.register_(fakeEngine("checked", "png>jpg 1"));
    auto handed = std::make_shared<const JobQueue::Engines>(JobQueue::Engines{checked.planner(), checked.snapshot()});
    for (const auto& [engines, expected] : {std::pair{handed, std::string("checked:one.png")},
                                            std::pair{std::shared_ptr<const JobQueue::Engines>(), std::string("now:one.png")}}) {
        // Clears the result of the round before; otherwise the second round would meet a taken
        // name and the check below could read the first round's file.
        fs::remove(b.in("one.jpg"));
        JobRequest request;
        request.preset = convertTo("jpg");
        request.files = {b.file("one.png")};
        auto s = *b.queue->waitForEnd(b.queue->submit(request, engines));
        EXPECT_EQ(s.state, JobState::completed);
        EXPECT_EQ(readText(b.in("one.jpg")), expected);
    }
}

TEST(JobExecution, HopsNameOutputsAfterTheirSourcesAndKeepOnlyWhatExists) {
    Bench b;
    auto pages = std::make_shared<FakeEngine>("pages", KestTest::edges("pdf>png 1"));
    pages->onConvert = [](const ConvertRequest& r, const ProgressAction&, CancelToken&) {
        auto folder = r.output.parent_path();
        std::ofstream(folder / "p1.png") << "1";
        std::ofstream(folder / "p2.png") << "2";
        // The engine names three results but writes only two. The missing one must be dropped
        // before the next hop, which is why p2 lands in s1-1 and not in s1-2.
        return std::vector<fs::path>{folder / "p1.png", folder / "ghost.png", folder / "p2.png"};
    };
    b.registry->register_(pages);
    b.registry->register_(fakeEngine("b", "png>jpg 1"));
    auto box = std::make_shared<FakeEngine>("unpack", KestTest::edges("zip>folder 1"));
    bool emptyFolder = false;
    box->onConvert = [&](const ConvertRequest& r, const ProgressAction&, CancelToken&) {
        // When the target is a folder, the engine must find its output already created, empty, and
        // named after the source without its extension: box.zip gives "box".
        emptyFolder = fs::is_directory(r.output) && fs::is_empty(r.output) && r.output.filename() == "box";
        return std::vector<fs::path>{r.output};
    };
    b.registry->register_(box);

    CancelToken token;
    JobExecution exec(*b.queue);
    auto work = b.temp / "work";
    auto out = exec.run(*b.registry->planner().plan("pdf", "jpg", EdgeMode::convert), b.file("doc.pdf"), {}, work,
                        token, nullptr, nullptr);
    EXPECT_EQ(out, (std::vector<fs::path>{work / "s1-0" / "p1.jpg", work / "s1-1" / "p2.jpg"}));

    exec.run(*b.registry->planner().plan("zip", "folder", EdgeMode::convert), b.file("box.zip"), {}, b.temp / "w2",
             token, nullptr, nullptr);
    EXPECT_TRUE(emptyFolder);
}

TEST(JobExecution, EachFileEndsWithItsOwnOutcome) {
    // Each case gets its own registry, files and outcomes; "expected" runs parallel to "files".
    struct Case {
        const char* name;
        std::function<void(EngineRegistry&)> engines;
        std::string target;
        std::vector<std::pair<std::string, bool>> files; // name, exists
        std::vector<std::pair<FileState, std::optional<std::string>>> expected;
    };
    // Gives back a function that registers the same engine with the chosen status, so that cases
    // can differ in availability alone.
    auto heicToJpg = [](EngineStatus status) {
        return [status](EngineRegistry& r) { r.register_(fakeEngine("heif", "heic>jpg 1", status)); };
    };
    // A status with a package but no reason text. The failure message then has to fall back on the
    // engine's display name.
    EngineStatus bare;
    bare.package = "heif-tool";
    std::vector<Case> cases = {
        {"same format without options",
         [](EngineRegistry&) {},
         "png",
         {{"a.png", true}},
         {{FileState::skipped, "이미 같은 형식이에요"}}},
        {"a missing input fails alone",
         heicToJpg(EngineStatus::ready()),
         "jpg",
         {{"a.heic", true}, {"b.heic", false}},
         {{FileState::done, std::nullopt}, {FileState::failed, "원본 파일을 찾을 수 없어요."}}},
        {"engine not installed, with reason",
         heicToJpg(KestTest::unavailable("heif-tool")),
         "jpg",
         {{"a.heic", true}},
         {{FileState::failed, "설치 필요: 테스트 엔진이 없어요."}}},
        {"engine not installed, by name",
         [&](EngineRegistry& r) {
             auto engine = std::make_shared<FakeEngine>("heif", KestTest::edges("heic>jpg 1"), bare);
             engine->displayName = "HEIF 도구";
             r.register_(engine);
         },
         "jpg",
         {{"a.heic", true}},
         {{FileState::failed, "HEIF 도구 설치 필요"}}},
        {"no route",
         heicToJpg(EngineStatus::ready()),
         "docx",
         {{"a.heic", true}},
         {{FileState::failed, "이 파일에는 쓸 수 없어요."}}},
        {"engine answers paths that do not exist",
         [](EngineRegistry& r) {
             auto engine = std::make_shared<FakeEngine>("heif", KestTest::edges("heic>jpg 1"));
             engine->onConvert = [](const ConvertRequest& q, const ProgressAction&, CancelToken&) {
                 // Neither path is ever written, so the engine's claim of success must not be
                 // enough for the file to count as done.
                 return std::vector<fs::path>{q.output, q.work / "nothing"};
             };
             r.register_(engine);
         },
         "jpg",
         {{"a.heic", true}},
         {{FileState::failed, "엔진이 결과 파일을 만들지 못했어요."}}},
        {"engine throws",
         [](EngineRegistry& r) {
             auto engine = std::make_shared<FakeEngine>("heif", KestTest::edges("heic>jpg 1"));
             engine->onConvert = [](const ConvertRequest&, const ProgressAction&,
                                    CancelToken&) -> std::vector<fs::path> { throw WorkError("엔진이 멈췄어요."); };
             r.register_(engine);
         },
         "jpg",
         {{"a.heic", true}},
         {{FileState::failed, "엔진이 멈췄어요."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        c.engines(*b.registry);
        std::vector<fs::path> files;
        // A file that should be missing is still passed to the job, by its path only.
        for (const auto& [name, exists] : c.files) files.push_back(exists ? b.file(name) : b.in(name));
        auto s = b.run(convertTo(c.target), files);
        ASSERT_EQ(s.files.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(s.files[i].state, c.expected[i].first) << i;
            EXPECT_EQ(s.files[i].message, c.expected[i].second) << i;
        }
        // A skipped file is finished too, so its progress reads full even though no engine ran.
        if (c.expected[0].first == FileState::skipped) {
            EXPECT_EQ(s.files[0].progress, 1.0);
        }
    }
}

TEST(JobExecution, PresetsThatCannotRunFailTheJobAndLeaveNoWorkFolder) {
    struct Case {
        PresetKind kind;
        int files;
        const char* text;
    };
    // The first two cases fail because of the preset's kind, although there is a file to work on;
    // the third has a valid kind but no files. In the first two the same text must appear on the
    // job and on its file.
    for (const auto& c :
         {Case{PresetKind::group, 1, "그룹 칸은 바로 실행할 수 없어요."},
          Case{PresetKind::tool, 1, "도구 창에서 실행하세요."}, Case{PresetKind::convert, 0, "파일이 없어요."}}) {
        SCOPED_TRACE(c.text);
        Bench b;
        auto preset = convertTo("jpg");
        preset.kind = c.kind;
        std::vector<fs::path> files;
        if (c.files) files.push_back(b.file("a.png"));
        auto s = b.run(preset, files);
        EXPECT_EQ(s.state, JobState::failed);
        EXPECT_EQ(s.message, c.text);
        for (const auto& f : s.files) EXPECT_EQ(f.message, c.text);
        EXPECT_FALSE(fs::exists(b.queue->workFolder(s.id)));
    }
}

TEST(JobExecution, OneSlotEngineNeverRunsTwiceAtOnceAcrossJobs) {
    // Eight files may run at once, well above the engine's single slot, so only the engine's own
    // gate can keep the calls apart.
    Bench b(8);
    auto engine = std::make_shared<FakeEngine>("solo", KestTest::edges("png>jpg 1"));
    engine->parallel = 1;
    std::atomic<int> inside{0}, most{0};
    engine->onConvert = [&](const ConvertRequest& r, const ProgressAction&, CancelToken&) {
        // Keeps the highest number of calls seen inside at once. A failed exchange reloads "seen",
        // so the loop ends either when this value is stored or when another thread has stored one
        // at least as high.
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        // Room for a second call to slip in, were the gate not there.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ofstream(r.output) << "x";
        --inside;
        return std::vector<fs::path>{r.output};
    };
    b.registry->register_(engine);
    auto wide = fakeEngine("wide", "png>webp 1");
    // For this engine the gate is as wide as the queue's limit of files at once.
    EXPECT_EQ(b.queue->gate(*wide)->slots(), 8);

    std::vector<JobID> ids;
    // Two jobs of four files each compete for the one slot, since the gate belongs to the engine
    // and not to a job.
    for (int j = 0; j < 2; ++j) {
        JobRequest request;
        request.preset = convertTo("jpg");
        for (int i = 0; i < 4; ++i)
            request.files.push_back(b.file("j" + std::to_string(j) + "-" + std::to_string(i) + ".png"));
        ids.push_back(b.queue->submit(request));
    }
    for (const auto& id : ids) EXPECT_EQ(b.queue->waitForEnd(id)->state, JobState::completed);
    EXPECT_EQ(most.load(), 1);
    // The slot must have been given back after the last conversion.
    EXPECT_EQ(b.queue->gate(*engine)->freeSlots(), 1);
}

// An engine stand-in that counts the conversions running at once; its own
// gate is wider than the job's permits, so only the permits can hold it.
struct CountingEngine {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>("count", KestTest::edges("png>jpg 1"));
    std::mutex lock;
    std::condition_variable changed;
    int inside = 0, most = 0, started = 0;
    std::function<void(int)> onStart; // with the number of the conversion, from 1

    CountingEngine() {
        // Eight slots exceed the one or two files at once that the benches below allow.
        engine->parallel = 8;
        engine->onConvert = [this](const ConvertRequest& r, const ProgressAction&, CancelToken& cancel) {
            int number;
            {
                std::lock_guard hold(lock);
                // Numbering and counting happen in one locked step, so each conversion gets its
                // own number and "most" cannot miss an overlap.
                number = ++started;
                most = std::max(most, ++inside);
            }
            changed.notify_all();
            // Called without the lock, because a step may do long work such as cancelling the
            // queue.
            if (onStart) onStart(number);
            // Room for another conversion to slip in, were the permits not there.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            {
                std::lock_guard hold(lock);
                --inside;
            }
            // Comes after the count was lowered and before the output is written, so a cancelled
            // conversion neither spoils the count nor leaves a file.
            cancel.check();
            std::ofstream(r.output) << "x";
            return std::vector<fs::path>{r.output};
        };
    }
    int startedCount() {
        std::lock_guard hold(lock);
        return started;
    }
};

TEST(JobExecution, FilesConvertWithinThePermitsAndTheNextConvertsWhileOneIsPlaced) {
    { // never more conversions at once than the permits
        Bench b(2);
        CountingEngine counting;
        b.registry->register_(counting.engine);
        std::vector<fs::path> files;
        for (int i = 0; i < 12; ++i) files.push_back(b.file("p" + std::to_string(i) + ".png"));
        auto s = b.run(convertTo("jpg"), files);
        EXPECT_EQ(s.state, JobState::completed);
        // Exactly 2 proves both sides: the limit holds, and the permits are really used in
        // parallel.
        EXPECT_EQ(counting.most, 2);
        EXPECT_EQ(counting.started, 12);
        for (const auto& f : s.files) EXPECT_EQ(f.state, FileState::done);
    }
    { // with one permit, the second file converts while the first one's placement waits
        Bench b(1);
        CountingEngine counting;
        b.registry->register_(counting.engine);
        std::mutex lock;
        std::condition_variable released;
        bool open = false, overlapped = false;
        int placing = 0;
        // Stands in for a slow placement: it holds each file in its last step until the test opens
        // the way. FakeTrash calls it with its own lock released, so a second file can get here
        // while the first is waiting.
        b.trash.after = [&](const fs::path&) {
            std::unique_lock hold(lock);
            ++placing;
            released.notify_all();
            if (placing == 1) {
                // The first file keeps "hold" while it waits for a second conversion to start.
                // That is no deadlock, since starting a conversion needs only the counting lock.
                // The second file's own placement blocks on "hold" until the first reaches the
                // wait below, which releases it.
                std::unique_lock count(counting.lock);
                overlapped =
                    counting.changed.wait_for(count, std::chrono::seconds(10), [&] { return counting.started >= 2; });
            }
            // Bounded, so that a failed check below cannot leave the job hanging.
            released.wait_for(hold, std::chrono::seconds(10), [&] { return open; });
        };
        auto preset = convertTo("jpg");
        preset.output.trashOriginal = true; // the Trash is the last step of placing
        JobRequest request;
        request.preset = preset;
        for (int i = 0; i < 4; ++i) request.files.push_back(b.file("p" + std::to_string(i) + ".png"));
        auto id = b.queue->submit(request);
        {
            // Two files placing at once hold every place a file may take:
            // the third does not start converting until one of them ends.
            std::unique_lock hold(lock);
            EXPECT_TRUE(released.wait_for(hold, std::chrono::seconds(10), [&] { return placing == 2; }));
        }
        // Gives a third conversion time to start, if anything let it; the count must still be 2
        // afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(counting.startedCount(), 2);
        {
            std::lock_guard hold(lock);
            // Set under the lock, so that a placement between testing the flag and going to sleep
            // cannot miss the wake-up.
            open = true;
        }
        released.notify_all();
        auto s = *b.queue->waitForEnd(id);
        EXPECT_TRUE(overlapped);
        // Placements overlapped with conversions, yet no two conversions ran at the same time.
        EXPECT_EQ(counting.most, 1);
        EXPECT_EQ(s.state, JobState::completed);
        for (const auto& f : s.files) EXPECT_EQ(f.state, FileState::done);
    }
}

TEST(JobExecution, CancellingMidBatchKeepsWhatWasPlacedAndLeavesNothingElse) {
    // Cancelled while the fourth file converts, and again while a file waits
    // for its placement: no file after that is placed, nothing half-written.
    for (bool whilePlacing : {false, true}) {
        SCOPED_TRACE(whilePlacing ? "while placing" : "while converting");
        // Two files may convert at once while 20 are waiting, so cancelling around the fourth
        // leaves most of them unstarted.
        Bench b(2);
        CountingEngine counting;
        b.registry->register_(counting.engine);
        if (whilePlacing) {
            b.trash.after = [&](const fs::path& path) {
                // Moving the original to the Trash is the last step of placing, so the cancel
                // arrives when the result of p3 has already been put in place.
                if (path.filename() == "p3.png") b.queue->cancelAll();
            };
        } else {
            counting.onStart = [&](int number) {
                // The conversion that cancels sees it at its own check, before it writes its
                // output.
                if (number == 4) b.queue->cancelAll();
            };
        }
        auto preset = convertTo("jpg");
        preset.output.trashOriginal = whilePlacing;
        std::vector<fs::path> files;
        for (int i = 0; i < 20; ++i) files.push_back(b.file("p" + std::to_string(i) + ".png"));
        auto s = b.run(preset, files);
        EXPECT_EQ(s.state, JobState::cancelled);
        EXPECT_LT(counting.started, 20);
        int done = 0;
        for (const auto& f : s.files) {
            // No file may stay waiting or running, and none may count as failed because of the
            // cancel.
            ASSERT_TRUE(f.state == FileState::done || f.state == FileState::cancelled) << f.input;
            if (f.state != FileState::done) {
                EXPECT_TRUE(f.outputs.empty()) << f.input;
                continue;
            }
            ++done;
            ASSERT_EQ(f.outputs.size(), 1u);
            EXPECT_EQ(readText(f.outputs[0]), "x");
        }
        EXPECT_GT(done, 0);
        // Collects results and files with the temporary prefix ".kestrand-" that are left beside
        // the inputs. If their number equals that of the finished files, there is neither a result
        // nobody reported nor a half-written one.
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(b.temp / "in"))
            if (entry.path().extension() == ".jpg" || entry.path().filename().string().rfind(".kestrand-", 0) == 0)
                left.insert(entry.path().filename().string());
        EXPECT_EQ(left.size(), static_cast<std::size_t>(done));
        EXPECT_FALSE(fs::exists(b.queue->workFolder(s.id)));
    }
}

TEST(JobExecution, AFloodOfProgressIsPublishedInHundredthSteps) {
    Bench b;
    auto engine = std::make_shared<FakeEngine>("chatty", KestTest::edges("png>jpg 1"));
    engine->onConvert = [](const ConvertRequest& r, const ProgressAction& progress, CancelToken&) {
        // 20,001 reports, each 0.00005 after the last, so about 200 fall into one hundredth.
        for (int k = 0; k <= 20000; ++k) progress(k / 20000.0);
        std::ofstream(r.output) << "x";
        return std::vector<fs::path>{r.output};
    };
    b.registry->register_(engine);
    std::atomic<int> running{0};
    b.queue->setOnUpdate([&](const JobSnapshot& s) {
        if (s.state == JobState::running && !s.files.empty() && s.files[0].state == FileState::running) ++running;
    });
    auto s = b.run(convertTo("jpg"), {b.file("a.png")});
    EXPECT_EQ(s.state, JobState::completed);
    // Steps of a hundredth from 0 to 1 make 101 values, and the upper bound leaves room for one
    // more update while the file is running. The lower bound catches the opposite mistake,
    // progress published too rarely.
    EXPECT_GE(running.load(), 90);
    EXPECT_LE(running.load(), 102);
}

TEST(JobExecution, ErrorTexts) {
    struct Case {
        std::exception_ptr error;
        std::string text;
    };
    // The text inside the error must not reach the user; for the codes listed below the message
    // depends on the number alone.
    auto file = [](int code) { return std::make_exception_ptr(FileError("/x: reason", code)); };
    // Errors with a text meant for the user pass it on unchanged, known error codes map to fixed
    // sentences, and the rest, such as EEXIST or a plain runtime_error, get a general sentence
    // with the reason in brackets. A filesystem_error is judged by its code, just like a
    // FileError.
    std::vector<Case> cases = {
        {std::make_exception_ptr(CancelledError()), "취소됨"},
        {std::make_exception_ptr(WorkError("엔진이 결과 파일을 만들지 못했어요.")),
         "엔진이 결과 파일을 만들지 못했어요."},
        {std::make_exception_ptr(OutputError::needsFolder()), "저장할 폴더를 고르세요."},
        {file(ENOENT), "파일을 찾을 수 없어요."},
        {file(EACCES), "폴더 접근 권한이 없어요."},
        {file(EPERM), "폴더 접근 권한이 없어요."},
        {file(ENOSPC), "저장 공간이 부족해요."},
        {file(EDQUOT), "저장 공간이 부족해요."},
        {file(EROFS), "읽기 전용 위치라 저장할 수 없어요."},
        {file(EEXIST), "변환하지 못했어요. (" + std::generic_category().message(EEXIST) + ")"},
        {std::make_exception_ptr(fs::filesystem_error("x", std::make_error_code(std::errc::permission_denied))),
         "폴더 접근 권한이 없어요."},
        {std::make_exception_ptr(std::runtime_error("boom")), "변환하지 못했어요. (boom)"},
    };
    for (const auto& c : cases) EXPECT_EQ(JobExecution::message(c.error), c.text);
}

// ---- Placing results ----

TEST(JobExecution, ReplacingTheOriginal) {
    struct Case {
        const char* input;
        const char* result;
        bool onlyIfSmaller;
        std::string resultBytes;
        std::vector<std::string> outputs; // names in the input's folder
        std::optional<std::string> message;
        bool replaced;
    };
    // A result of the same format takes over the input's exact name, so a.jpeg keeps its spelling
    // although the result is x.jpg. Another format can't replace it: the result goes beside the
    // input, which stays. In the last case both have 3 bytes, and "smaller" means strictly
    // smaller.
    std::vector<Case> cases = {
        {"a.png", "x.png", false, "new", {"a.png"}, std::nullopt, true},
        {"a.jpeg", "x.jpg", false, "new", {"a.jpeg"}, std::nullopt, true}, // an alias of the result's format
        {"a.png", "x.jpg", false, "new", {"a.jpg"}, std::nullopt, false},
        {"a.png", "x.png", true, "old", {}, "원본보다 작아지지 않아 건너뛰었어요", false}, // equal size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.result);
        Bench b;
        auto input = b.file(c.input, "old");
        auto preset = convertTo("png");
        preset.output.replaceOriginal = true;
        preset.output.onlyIfSmaller = c.onlyIfSmaller;
        std::vector<fs::path> placed;
        auto p = b.place(preset, {b.result(c.result, c.resultBytes)}, input, placed);
        std::vector<fs::path> expected;
        for (const auto& name : c.outputs) expected.push_back(b.in(name));
        EXPECT_EQ(p.outputs, expected);
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(readText(input), c.replaced ? "new" : "old");
        // Replacing moves the old content to the Trash instead of deleting it.
        EXPECT_EQ(b.trash.list().size(), c.replaced ? 1u : 0u);
        // "placed" gets the result that was put beside the input but not one that replaced it,
        // even though the returned outputs name both kinds.
        EXPECT_EQ(placed.size(), c.replaced || c.outputs.empty() ? 0u : 1u);
        // The temporary name used on the way must not remain, whichever way the case ended.
        for (const auto& name : KestTest::fileNames(b.temp / "in")) EXPECT_NE(name.rfind(".kestrand-", 0), 0u) << name;
    }
}

TEST(JobExecution, ReplacingKeepsTheResultWhenItsPlaceIsTakenOrTheTrashRefuses) {
    {
        Bench b;
        auto input = b.file("a.png", "old");
        // Something takes the input's name the moment the input is gone.
        b.trash.after = [](const fs::path& path) { std::ofstream(path) << "intruder"; };
        auto preset = convertTo("png");
        preset.output.replaceOriginal = true;
        std::vector<fs::path> placed;
        auto p = b.place(preset, {b.result("x.png", "new")}, input, placed);
        ASSERT_EQ(p.outputs, std::vector<fs::path>{b.in("a (2).png")});
        EXPECT_EQ(readText(b.in("a (2).png")), "new");
        EXPECT_EQ(readText(input), "intruder");
        ASSERT_TRUE(p.message);
        EXPECT_NE(p.message->find("a (2).png"), std::string::npos);
    }
    {
        Bench b;
        auto input = b.file("a.png", "old");
        b.trash.refuse = true;
        auto preset = convertTo("png");
        preset.output.replaceOriginal = true;
        std::vector<fs::path> placed;
        EXPECT_THROW(b.place(preset, {b.result("x.png", "new")}, input, placed), UserError);
        // With the original still in its place there must be no other file in the folder, so a
        // result prepared beside it has been removed again.
        EXPECT_EQ(KestTest::fileNames(b.temp / "in"), std::vector<std::string>{"a.png"});
        EXPECT_EQ(readText(input), "old");
    }
}

TEST(JobExecution, PlacingOverATakenName) {
    struct Case {
        const char* name;
        ConflictPolicy conflict;
        bool intruder;    // something new takes the name once the old file left
        std::string left; // what a.jpg holds afterwards
        std::vector<std::string> trashed;
        std::string placedAs; // empty: nothing placed
    };
    // Overwriting covers only the file that was there at the start, which goes to the Trash with
    // its "user" content. A file that takes the name afterwards is left alone, and the result
    // becomes "a (2).jpg". Skipping touches nothing and explains itself in the message.
    for (const auto& c : {Case{"overwrite", ConflictPolicy::overwrite, false, "result", {"user"}, "a.jpg"},
                          Case{"overwrite, then the name is taken again",
                               ConflictPolicy::overwrite,
                               true,
                               "intruder",
                               {"user"},
                               "a (2).jpg"},
                          Case{"skip", ConflictPolicy::skip, false, "user", {}, ""}}) {
        SCOPED_TRACE(c.name);
        Bench b;
        auto input = b.file("a.png");
        b.file("a.jpg", "user");
        // Writes to the freed name right after the old file has left, before the result can take
        // it.
        if (c.intruder) b.trash.after = [](const fs::path& path) { std::ofstream(path) << "intruder"; };
        auto preset = convertTo("jpg");
        preset.output.conflict = c.conflict;
        std::vector<fs::path> placed;
        auto p = b.place(preset, {b.result("r.jpg", "result")}, input, placed);
        EXPECT_EQ(readText(b.in("a.jpg")), c.left);
        std::vector<std::string> trashed;
        for (const auto& item : b.trash.list()) trashed.push_back(readText(item));
        EXPECT_EQ(trashed, c.trashed);
        if (c.placedAs.empty()) {
            EXPECT_TRUE(p.outputs.empty());
            EXPECT_EQ(p.message, "같은 이름의 파일이 있어 건너뛰었어요");
        } else {
            EXPECT_EQ(p.outputs, std::vector<fs::path>{b.in(c.placedAs)});
            EXPECT_EQ(readText(b.in(c.placedAs)), "result");
        }
    }
}

TEST(JobExecution, PlacingByTheRule) {
    { // several results: their own names; only smaller files placed, folders always
        Bench b;
        auto input = b.file("doc.pdf", "12345");
        auto preset = convertTo("png");
        preset.output.onlyIfSmaller = true;
        auto folder = b.temp / "work" / "pages";
        b.result("pages/inner.txt", "much longer than the input");
        std::vector<fs::path> placed;
        // The input has 5 bytes: p1 with 1 byte is placed and p2 with 7 is left out. The folder
        // goes through although its one file has 26 bytes, since the size test applies to files
        // only. There is no message, because something was placed.
        auto p = b.place(preset, {b.result("p1.png", "1"), b.result("p2.png", "1234567"), folder}, input, placed);
        EXPECT_EQ(p.outputs, (std::vector<fs::path>{b.in("p1.png"), b.in("pages")}));
        EXPECT_FALSE(p.message);
        EXPECT_EQ(placed, p.outputs);
    }
    { // keeping dates always, from the queue
        Bench b;
        auto input = b.file("a.png");
        setDate(input, 2003);
        // The preset itself doesn't ask for dates to be kept; the queue's setting alone must be
        // enough.
        b.queue->setKeepDatesAlways(true);
        std::vector<fs::path> placed;
        auto p = b.place(convertTo("jpg"), {b.result("r.jpg", "r")}, input, placed);
        EXPECT_EQ(fs::last_write_time(p.outputs.at(0)), fs::last_write_time(input));
    }
    { // the Trash refuses the original: the call throws with the result listed as placed
        Bench b;
        auto input = b.file("a.png");
        b.trash.refuse = true;
        auto preset = convertTo("jpg");
        preset.output.trashOriginal = true;
        std::vector<fs::path> placed;
        EXPECT_THROW(b.place(preset, {b.result("r.jpg", "r")}, input, placed), UserError);
        // The result was placed before the Trash was asked, so the caller learns of it through the
        // list even though there is no return value.
        EXPECT_EQ(placed, std::vector<fs::path>{b.in("a.jpg")});
    }
    { // a copy action ignores the size test, replacing and trashing
        Bench b;
        auto input = b.file("a.png", "a long input");
        Preset preset;
        preset.kind = PresetKind::copyToFolder;
        preset.output.location = OutputLocation::custom((b.temp / "dest").string(), false);
        // These three options would each change the outcome of a conversion: the copy is as large
        // as its source, and the source would be replaced or trashed. For a copy action none of
        // them may take effect.
        preset.output.onlyIfSmaller = preset.output.replaceOriginal = preset.output.trashOriginal = true;
        std::vector<fs::path> placed;
        auto p = b.place(preset, {input}, input, placed);
        EXPECT_EQ(p.outputs, std::vector<fs::path>{b.temp / "dest" / "a.png"});
        EXPECT_EQ(readText(input), "a long input");
        EXPECT_EQ(readText(b.temp / "dest" / "a.png"), "a long input");
        EXPECT_TRUE(b.trash.list().empty());
    }
}

TEST(JobExecution, FoldersMadeForResultsAreRecordedAndEmptyOnesRemoved) {
    Bench b;
    fs::create_directories(b.temp / "a");
    auto job = b.job(convertTo("jpg"), {});
    JobExecution exec(*b.queue);
    exec.makeDirectory(b.temp / "a" / "b" / "c", job);
    // Folders are recorded deepest first, so removing them in this order empties each parent
    // before its turn. "a" existed before and is not listed, so it is left alone even when empty.
    EXPECT_EQ(job->createdDirectories, (std::vector<fs::path>{b.temp / "a/b/c", b.temp / "a/b"}));

    // A .DS_Store file does not make a folder count as used: it is deleted together with the
    // folder.
    b.temp.write("a/b/c/.DS_Store", "");
    b.temp.write("kept/file.txt", "");
    b.temp.write("litter/.DS_Store/inside", ""); // a folder of that name is not litter to delete
    // Entered by hand, as if the job had made them, to show that a recorded folder with real
    // contents survives.
    job->createdDirectories.push_back(b.temp / "kept");
    job->createdDirectories.push_back(b.temp / "litter");
    exec.removeEmptyDirectories(job);
    EXPECT_FALSE(fs::exists(b.temp / "a" / "b"));
    EXPECT_TRUE(fs::exists(b.temp / "a"));
    EXPECT_TRUE(fs::exists(b.temp / "kept" / "file.txt"));
    EXPECT_TRUE(fs::exists(b.temp / "litter" / ".DS_Store" / "inside"));
}

// ---- Batches and zipped results ----

TEST(JobExecution, BatchInputsInMergeOrder) {
    struct Case {
        MergeSort sort;
        std::vector<std::pair<std::string, int>> files; // name, year of its date (0: now)
        std::vector<std::string> expected;
    };
    // By name, numbers inside names compare by value, so img2 comes before img10. By date, the
    // oldest comes first.
    std::vector<Case> cases = {
        {MergeSort::name, {{"img10.png", 0}, {"img2.png", 0}, {"img1.png", 0}}, {"img1.png", "img2.png", "img10.png"}},
        {MergeSort::date, {{"new.png", 0}, {"old.png", 2002}, {"same.png", 2002}}, {"old.png", "same.png", "new.png"}},
    };
    for (const auto& c : cases) {
        Bench b;
        b.registry->register_(fakeBatch(BatchKind::mergeImages));
        std::vector<fs::path> files;
        for (const auto& [name, year] : c.files) {
            files.push_back(b.file(name));
            // "same.png" gets its date a moment after "old.png", so the expected order agrees with
            // both the dates and the order given.
            if (year) setDate(files.back(), year);
        }
        Preset preset;
        preset.id = "img-merge";
        preset.batch = BatchKind::mergeImages;
        preset.options.merge = MergeOptions{};
        preset.options.merge->sort = c.sort;
        auto s = b.run(preset, files);
        EXPECT_EQ(s.state, JobState::completed);
        // The merged file is named after the first input in merge order, not in the order given.
        // That input still holds its name in the folder, so the result gets " (2)"; cutting 4
        // characters removes ".png".
        auto first = c.expected.front().substr(0, c.expected.front().size() - 4);
        ASSERT_EQ(s.sharedOutputs, std::vector<fs::path>{b.in(first + " (2).png")});
        // The fake batch engine writes the names of its inputs one per line, which makes the order
        // it was given visible.
        std::string lines;
        for (const auto& name : c.expected) lines += name + "\n";
        EXPECT_EQ(readText(s.sharedOutputs[0]), lines);
        for (const auto& f : s.files) {
            EXPECT_EQ(f.state, FileState::done);
            // The result belongs to the job as a whole, so the single files are done without
            // outputs of their own.
            EXPECT_TRUE(f.outputs.empty());
            EXPECT_EQ(f.progress, 1.0);
        }
    }
}

TEST(JobExecution, BatchPreConvertsToItsNaturalInput) {
    Bench b;
    // This engine takes only PNG, so the HEIC files have to be converted before it runs.
    auto merge = std::make_shared<FakeBatchEngine>(BatchKind::mergeImages, std::set<FormatID>{"png"});
    std::vector<fs::path> given;
    merge->onRun = [&](const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions&,
                       const fs::path&, const ProgressAction&, CancelToken&) {
        given = inputs;
        std::ofstream(output) << "merged";
        return std::vector<fs::path>{output};
    };
    b.registry->register_(merge);
    auto convert = std::make_shared<FakeEngine>("heif", KestTest::edges("heic>png 1"));
    std::vector<PresetOptions> options;
    std::mutex lock;
    convert->onConvert = [&](const ConvertRequest& r, const ProgressAction&, CancelToken&) {
        // Conversions ahead of the batch may run on several threads, and the vector is shared
        // between them.
        std::lock_guard hold(lock);
        options.push_back(r.options);
        std::ofstream(r.output) << "png";
        return std::vector<fs::path>{r.output};
    };
    b.registry->register_(convert);
    Preset preset;
    preset.batch = BatchKind::mergeImages;
    preset.options.image = ImageOptions{};
    preset.options.image->quality = 50;

    auto s = b.run(preset, {b.file("a.heic"), b.file("b.png"), b.file("c.heic")});
    EXPECT_EQ(s.state, JobState::completed);
    ASSERT_EQ(given.size(), 3u);
    // The number is the position among the job's files, so the third file uses "pre2" although it
    // is only the second one converted. Two levels up skips the folder of the hop.
    EXPECT_EQ(given[0].parent_path().parent_path().filename(), "pre0");
    EXPECT_EQ(given[0].filename(), "a.png");
    // A file that already fits is passed from its own place, without a copy.
    EXPECT_EQ(given[1], b.in("b.png"));
    EXPECT_EQ(given[2].parent_path().parent_path().filename(), "pre2");
    // The preset's quality of 50 is not applied on the way: both conversions ahead of the batch
    // get default options.
    EXPECT_EQ(options, std::vector<PresetOptions>(2, PresetOptions()));
    EXPECT_EQ(s.sharedOutputs, std::vector<fs::path>{b.in("a.png")}); // named after the first input

    // One file that can't be brought to PNG refuses the whole batch. The message names it, and
    // d.heic fails with it although it could have been converted.
    auto refused = b.run(preset, {b.file("d.heic"), b.file("e.docx")});
    EXPECT_EQ(refused.message, "e.docx: 이 파일은 함께 처리할 수 없어요.");
    for (const auto& f : refused.files) EXPECT_EQ(f.state, FileState::failed);

    Preset join;
    join.batch = BatchKind::joinMedia;
    auto none = b.run(join, {b.file("a.mp4"), b.file("b.mp4")});
    EXPECT_EQ(none.message, "이 파일들을 함께 처리할 엔진이 없어요.");
}

TEST(JobExecution, BatchTargetThatIsNoFileNameIsRefused) {
    Bench b;
    auto merge = std::make_shared<FakeBatchEngine>(BatchKind::archive, std::set<FormatID>{});
    bool ran = false;
    merge->onRun = [&](const std::vector<fs::path>&, const fs::path& output, const PresetOptions&, const fs::path&,
                       const ProgressAction&, CancelToken&) {
        ran = true;
        return std::vector<fs::path>{output};
    };
    b.registry->register_(merge);
    Preset preset;
    preset.batch = BatchKind::archive;
    // The target becomes part of the output's name, and with these slashes the path would lead out
    // of its folder. The job has to fail before the engine is called.
    preset.target = FormatID("x/../../evil");
    auto s = b.run(preset, {b.file("a.txt"), b.file("b.txt")});
    EXPECT_FALSE(ran);
    EXPECT_EQ(s.state, JobState::failed);
    EXPECT_EQ(s.files[0].state, FileState::failed);
}

TEST(JobExecution, ZippedPerFileJobLeavesOneArchiveInPlaceOfTheResults) {
    Bench b;
    b.registry->register_(fakeEngine("j", "png>jpg 1"));
    auto preset = convertTo("jpg");
    preset.output.zipResult = true;
    auto s = b.run(preset, {b.file("a.png"), b.file("b.png"), b.file("c.png")});
    EXPECT_EQ(s.state, JobState::completed);
    ASSERT_EQ(s.sharedOutputs.size(), 1u);
    const fs::path archive = s.sharedOutputs[0];
    std::string name = archive.filename().string();
    EXPECT_EQ(archive.parent_path(), b.temp / "in");
    // The date and time vary, so only the length is compared with a sample; beginning and end are
    // checked on their own.
    ASSERT_EQ(name.size(), std::string("JPG 2026-03-01 14-05-09.zip").size()) << name;
    EXPECT_EQ(name.substr(0, 4), "JPG ");
    EXPECT_EQ(name.substr(name.size() - 4), ".zip");
    // Archives in the ZIP format begin with the letters PK.
    EXPECT_EQ(readText(archive).substr(0, 2), "PK");
    // The three JPG files are gone and the inputs remain. The archive is listed first, as an
    // upper-case J sorts before the small letters.
    EXPECT_EQ(KestTest::fileNames(b.temp / "in"), (std::vector<std::string>{name, "a.png", "b.png", "c.png"}));
    // Each file now points to the archive, not to its own result that no longer exists.
    for (const auto& f : s.files) EXPECT_EQ(f.outputs, std::vector<fs::path>{archive});
}

namespace {
// The archive's name depends on the second it is made: every likely one is
// taken by a user's file.
std::vector<fs::path> takeLikelyArchiveNames(Bench& b) {
    auto now = std::chrono::system_clock::now();
    std::vector<fs::path> taken;
    // Takes the names for the current second and the four after it, so the archive has to be made
    // within that time for a clash to occur.
    for (int s = 0; s < 5; ++s) {
        NameTokens tokens;
        tokens.preset = "JPG";
        tokens.date = now + std::chrono::seconds(s);
        taken.push_back(b.file(NamePattern::render("{preset} {date} {time}", tokens, {}) + ".zip", "user"));
    }
    return taken;
}
} // namespace

TEST(JobExecution, ZippingOverAUsersFileTrashesItFirst) {
    for (bool intruder : {false, true}) {
        SCOPED_TRACE(intruder ? "another process writes the name once the user's file has left" : "overwrite");
        Bench b;
        b.registry->register_(fakeEngine("j", "png>jpg 1"));
        auto preset = convertTo("jpg");
        preset.output.zipResult = true;
        preset.output.conflict = ConflictPolicy::overwrite;
        auto input = b.file("a.png");
        // Done just before the run, to leave as much of those five seconds as possible for the
        // job.
        std::vector<fs::path> taken = takeLikelyArchiveNames(b);
        if (intruder) b.trash.after = [](const fs::path& path) { std::ofstream(path) << "theirs"; };
        auto s = b.run(preset, {input});
        ASSERT_EQ(s.sharedOutputs.size(), 1u);
        fs::path archive = s.sharedOutputs[0];
        EXPECT_EQ(readText(archive).substr(0, 2), "PK");
        // The streamed text is evaluated only if the check fails, and then the message does hold a
        // value.
        EXPECT_FALSE(s.message) << *s.message;
        if (intruder) {
            // The intruder keeps its name; the archive takes the next one.
            const std::string stem = archive.stem().string();
            // Without this guard, a shorter name would make the unsigned subtraction below wrap
            // around.
            ASSERT_GT(stem.size(), 4u);
            EXPECT_EQ(stem.substr(stem.size() - 4), " (2)");
            // Goes back to the name the archive first wanted, so the checks after this block apply
            // to both rounds.
            archive = archive.parent_path() / (stem.substr(0, stem.size() - 4) + ".zip");
            EXPECT_EQ(readText(archive), "theirs");
        }
        // Proves that the archive really met one of the prepared names and didn't miss the window.
        EXPECT_NE(std::find(taken.begin(), taken.end(), archive), taken.end());
        // Only the file in the way went to the Trash; the other four prepared ones stayed.
        ASSERT_EQ(b.trash.list().size(), 1u);
        EXPECT_EQ(readText(b.trash.list()[0]), "user");
    }
}

TEST(JobExecution, ZippingACancelledOrClosedJobKeepsTheResults) {
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "cancelled");
        Bench b;
        auto preset = convertTo("jpg");
        preset.output.zipResult = true;
        auto input = b.file("a.png");
        auto result = b.file("a.jpg", "result");
        auto job = b.job(preset, {input});
        // Makes the record look as if the file had been converted and placed already, so that
        // zipping is the only step left.
        job->snapshot.files[0].outputs = {result};
        // Either sign that the job is over must stop the zipping: the closed flag or the cancelled
        // token.
        if (closed) job->closed = true;
        else job->token->cancel();
        JobExecution(*b.queue).zipResults(job, b.temp / "work");
        // No archive appeared and the result was not removed; results may go only once an archive
        // holds them.
        EXPECT_EQ(KestTest::fileNames(b.temp / "in"), (std::vector<std::string>{"a.jpg", "a.png"}));
        EXPECT_EQ(job->snapshot.files[0].outputs, std::vector<fs::path>{result});
    }
}

TEST(JobExecution, MovingToAFolderAndZippingTrashesTheMovedOriginals) {
    Bench b;
    Preset preset;
    preset.id = "move-to-folder";
    preset.shortName = "이동";
    preset.kind = PresetKind::copyToFolder;
    preset.output.location = OutputLocation::custom((b.temp / "dest").string(), false);
    // Moving and zipping together: the moved files end up inside the archive, so the destination
    // keeps only that, while the originals must still leave the input folder.
    preset.output.moveInsteadOfCopy = true;
    preset.output.zipResult = true;
    auto s = b.run(preset, {b.file("a.txt", "A"), b.file("b.txt", "B")});
    EXPECT_EQ(s.state, JobState::completed);
    ASSERT_EQ(s.sharedOutputs.size(), 1u);
    EXPECT_EQ(KestTest::fileNames(b.temp / "dest"), std::vector<std::string>{s.sharedOutputs[0].filename().string()});
    auto trashed = b.trash.list();
    ASSERT_EQ(trashed.size(), 2u);
    // Compared as a set, because the order in which the two files reach the Trash is not fixed.
    std::set<std::string> contents{readText(trashed[0]), readText(trashed[1])};
    EXPECT_EQ(contents, (std::set<std::string>{"A", "B"}));
}
