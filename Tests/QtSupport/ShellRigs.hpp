#pragma once
// What the shell's tests build their actions on: a desk whose runs end at
// once, and a real kernel over folders of the test's own.
#include "Kestrand/Kernel/AppKernel.hpp"

#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace KestTest {

// A recipe of the catalogue by id; a missing one fails the test that asked.
inline const KestCore::Recipe& recipe(const char* id) {
    const KestCore::Recipe* found = KestCore::Recipe::find(id);
    if (!found) throw std::runtime_error(std::string("no recipe ") + id);
    return *found;
}

// Over the standard recipes; each run ends with its first input as the result.
inline std::unique_ptr<KestCore::Desk> quickDesk(std::shared_ptr<KestCore::MainQueue> main,
                                                 const std::filesystem::path& defaults) {
    KestCore::RecipeSetup::install();
    KestCore::Desk::Runner runner = [](const std::vector<KestCore::Recipe>&,
                                       const std::vector<std::filesystem::path>& files, const KestCore::RunOptions&,
                                       const KestCore::CancelQuery&, const KestCore::ProgressSink&) {
        return files.front();
    };
    return std::make_unique<KestCore::Desk>(KestCore::Desk::Setup{std::move(main), defaults, runner, nullptr});
}

// The standard engines, library and history files in `folder`; updates wait in `main`.
inline std::shared_ptr<Kestrand::AppKernel> kernelIn(const std::filesystem::path& folder,
                                                     std::shared_ptr<KestCore::MainQueue> main) {
    Kestrand::AppKernel::Parts parts;
    parts.mainQueue = std::move(main);
    parts.clock = std::make_shared<KestCore::ManualClock>();
    parts.registry = KestCore::EngineCatalog::standard();
    parts.library = std::make_shared<KestCore::LibraryStore>(folder / "library.json");
    parts.history = std::make_shared<KestCore::HistoryStore>(folder / "history.json", Kestrand::AppKernel::historyLimit,
                                                             KestCore::FileOps::system());
    parts.cacheRoot = folder / "cache";
    return Kestrand::AppKernel::create(std::move(parts));
}

} // namespace KestTest
