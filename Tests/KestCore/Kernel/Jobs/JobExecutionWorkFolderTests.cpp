// test-label: speed
#include "KestCore/Kernel/Jobs/JobExecution.hpp"
#include "KestCore/Platform/WorkError.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

using namespace KestCore;
using KestTest::FakeEngine;

namespace {

Preset toJPG() {
    Preset preset;
    preset.id = "to-jpg";
    preset.name = "jpg로";
    preset.target = FormatID("jpg");
    return preset;
}

} // namespace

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
        request.preset = toJPG();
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
