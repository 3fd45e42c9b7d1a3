// test-label: speed2
// The one table of module entries against the modules as built: a renamed entry on either
// side, or a new one left out of the table, fails here rather than at a user's first job.
#include "KestCore/Engines/Visual/Modules/ModuleEntries.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace KestCore;

namespace {

// The names of ours (kestrand_…) a module file defines for the dynamic loader.
std::set<std::string> definedEntries(const fs::path& module) {
    const KestTest::CommandResult nm =
        KestTest::runShell("nm -D --defined-only " + KestTest::quoted(module) + " 2>&1");
    EXPECT_EQ(nm.status, 0) << module << ": " << nm.out;
    std::set<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (name.rfind("kestrand_", 0) == 0) names.insert(name);
    }
    return names;
}

} // namespace

TEST(KestrandModuleEntries, TheTableAndTheModulesNameTheSameEntries) {
    KEST_REQUIRE_PROGRAM("nm");
    std::map<std::string, std::set<std::string>> listed;
    for (const ModuleEntries::Entry& entry : ModuleEntries::all) listed[entry.module].insert(entry.name);
    for (const char* module : {ModuleEntries::imageModule, ModuleEntries::pdfModule, ModuleEntries::vectorModule}) {
        const fs::path file = fs::path(KEST_PROGRAM).parent_path() / module;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(definedEntries(file), listed[module]) << module;
        listed.erase(module);
    }
    // No row names a module outside the three.
    EXPECT_TRUE(listed.empty());
}
