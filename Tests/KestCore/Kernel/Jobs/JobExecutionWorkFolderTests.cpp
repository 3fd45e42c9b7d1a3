// test-label: speed
#include "KestCore/Kernel/Jobs/JobExecution.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace KestCore;
using KestTest::FakeEngine;

// A batch leaves no trail of finished files' folders for the job's end to
// clear: each file's folder goes as that file ends, however it ended, while
// the files after it run; its result is in place by then.
TEST(JobWorkFolder, EachFilesFolderGoesWhenThatFileEnds) {
    enum class Outcome { converted, failed, noResult };
    struct Case {
        const char* name;
        Outcome second; // how the middle file of three ends
        FileState state;
    };
    const Case cases[] = {
        {"a converted file", Outcome::converted, FileState::done},
        {"a failed file with scraps in its work folder", Outcome::failed, FileState::failed},
        {"a file whose engine made nothing", Outcome::noResult, FileState::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder temp;
        JobQueue::Configuration configuration(temp / "cache");
        configuration.maxFileParallel = 1; // one file after the other
        auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
        auto queue = JobQueue::create(registry, FormatRegistry::shared(), configuration);

        std::mutex lock;
        std::vector<std::vector<std::string>> seen; // per call: the file folders then in the job's folder
        auto engine = std::make_shared<FakeEngine>("fake", KestTest::edges("png>jpg 1"));
        engine->onConvert = [&](const ConvertRequest& r, const ProgressAction&, CancelToken&) {
            const fs::path job = r.output.parent_path().parent_path().parent_path();
            auto fileFolders = [&] {
                std::vector<std::string> folders;
                std::error_code error; // an entry may go while the folder is read
                for (fs::directory_iterator it(job, error), end; !error && it != end; it.increment(error)) {
                    const std::string name = it->path().filename().string();
                    std::error_code gone;
                    if (it->is_directory(gone) && name.size() > 1 && name[0] == 'f' &&
                        name.find_first_not_of("0123456789", 1) == std::string::npos)
                        folders.push_back(name);
                }
                std::sort(folders.begin(), folders.end());
                return folders;
            };
            // A finished file's folder goes on that file's own thread, as the
            // next file starts: looked at until it is gone, or for long enough
            // to tell that it stays.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            std::vector<std::string> folders = fileFolders();
            while (folders.size() > 1 && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                folders = fileFolders();
            }
            int index;
            {
                std::lock_guard hold(lock);
                index = static_cast<int>(seen.size());
                seen.push_back(folders);
            }
            fs::create_directories(r.work);
            std::ofstream(r.work / "scrap.tmp") << "scrap";
            if (index == 1 && c.second == Outcome::failed) throw WorkError("실패");
            if (index == 1 && c.second == Outcome::noResult) return std::vector<fs::path>{};
            std::ofstream(r.output) << "made";
            return std::vector<fs::path>{r.output};
        };
        registry->register_(engine);

        JobRequest request;
        request.preset = KestTest::convertPreset("jpg");
        for (const char* name : {"a.png", "b.png", "c.png"}) request.files.push_back(temp.write(name, "png"));
        const JobSnapshot s = *queue->waitForEnd(queue->submit(request));

        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0], std::vector<std::string>{"f0"});
        EXPECT_EQ(seen[1], std::vector<std::string>{"f1"});
        EXPECT_EQ(seen[2], std::vector<std::string>{"f2"});
        ASSERT_EQ(s.files.size(), 3u);
        EXPECT_EQ(s.files[0].state, FileState::done);
        EXPECT_EQ(s.files[1].state, c.state);
        EXPECT_EQ(s.files[2].state, FileState::done);
        EXPECT_EQ(KestTest::readText(temp / "a.jpg"), "made");
        EXPECT_EQ(KestTest::readText(temp / "c.jpg"), "made");
        EXPECT_EQ(fs::exists(temp / "b.jpg"), c.state == FileState::done);
        EXPECT_FALSE(fs::exists(queue->workFolder(s.id)));
    }
}

// A later file may get a finished file's folder back instead of a new one:
// it must find what a new folder holds (the first hop's folder with an empty
// ".work"), whatever the file before left in it, and a link left in place of
// ".work" goes without what it points at.
TEST(JobWorkFolder, AReusedFileFolderHoldsNothingOfTheFileBefore) {
    KestTest::TempFolder temp;
    JobQueue::Configuration configuration(temp / "cache");
    configuration.maxFileParallel = 1;
    auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
    auto queue = JobQueue::create(registry, FormatRegistry::shared(), configuration);
    const fs::path outside = temp / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";

    std::mutex lock;
    std::vector<std::string> faults;
    std::set<std::uintmax_t> hopFolders; // by inode: a reused folder keeps its own
    int calls = 0;
    auto engine = std::make_shared<FakeEngine>("fake", KestTest::edges("png>jpg 1"));
    engine->onConvert = [&](const ConvertRequest& r, const ProgressAction&, CancelToken&) {
        const fs::path hop = r.output.parent_path(), file = hop.parent_path(), job = file.parent_path();
        // Wait until the file before has ended, so that its folder can come back.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto others = [&] {
            int n = 0;
            std::error_code error;
            for (fs::directory_iterator it(job, error), end; !error && it != end; it.increment(error))
                if (it->path() != file && it->path().filename().string().rfind("f", 0) == 0) ++n;
            return n;
        };
        while (others() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        int call;
        {
            std::lock_guard hold(lock);
            call = calls++;
            if (KestTest::fileNames(file) != std::vector<std::string>{"s0-0"} ||
                KestTest::fileNames(hop) != std::vector<std::string>{".work"} || !KestTest::fileNames(r.work).empty() ||
                fs::is_symlink(r.work))
                faults.push_back("call " + std::to_string(call) + " found its folders not new");
            struct stat info {};
            if (::stat(hop.c_str(), &info) == 0) hopFolders.insert(info.st_ino);
        }
        // What engines leave behind: scraps, folders of their own, other hops, a link.
        switch (call % 3) {
        case 0:
            std::ofstream(r.work / "scrap.tmp") << "scrap";
            fs::create_directories(r.work / "deep" / "er");
            std::ofstream(r.work / "deep" / "er" / "x") << "x";
            break;
        case 1:
            std::ofstream(hop / "stray.txt") << "stray";
            fs::create_directories(file / "s0-1" / ".work");
            break;
        default:
            fs::remove_all(r.work);
            fs::create_directory_symlink(outside, r.work);
            break;
        }
        std::ofstream(r.output) << "made";
        return std::vector<fs::path>{r.output};
    };
    registry->register_(engine);

    JobRequest request;
    request.preset = KestTest::convertPreset("jpg");
    for (int i = 0; i < 7; ++i) request.files.push_back(temp.write("p" + std::to_string(i) + ".png", "png"));
    const JobSnapshot s = *queue->waitForEnd(queue->submit(request));

    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_LT(hopFolders.size(), 7u) << "no folder was reused";
    for (const auto& file : s.files) EXPECT_EQ(file.state, FileState::done);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(KestTest::readText(temp / ("p" + std::to_string(i) + ".jpg")), "made");
    EXPECT_EQ(KestTest::readText(outside / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(queue->workFolder(s.id)));
}
