// test-label: speed2
// The one table of module entries against the modules as built: a renamed entry on either
// side, or a new one left out of the table, fails here rather than at a user's first job.
#include "KestCore/Engines/Visual/Modules/ModuleEntries.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <vector>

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
    for (const char* module : {ModuleEntries::imageModule, ModuleEntries::pdfModule, ModuleEntries::vectorModule,
                               ModuleEntries::tiffModule}) {
        const fs::path file = fs::path(KEST_PROGRAM).parent_path() / module;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(definedEntries(file), listed[module]) << module;
        listed.erase(module);
    }
    // No row names a module outside these.
    EXPECT_TRUE(listed.empty());
}

namespace {

// The names a file defines as code for the dynamic loader (nm's "T").
std::set<std::string> definedCode(const fs::path& file) {
    const KestTest::CommandResult nm = KestTest::runShell("nm -D --defined-only " + KestTest::quoted(file) + " 2>&1");
    EXPECT_EQ(nm.status, 0) << file << ": " << nm.out;
    std::set<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, kind, name;
        if (words >> address >> kind >> name && kind == "T") names.insert(name);
    }
    return names;
}

// The names the module's dynamic relocations bind (its calls and the addresses its tables hold).
std::set<std::string> boundNames(const fs::path& module) {
    const KestTest::CommandResult objdump = KestTest::runShell("objdump -R " + KestTest::quoted(module) + " 2>&1");
    EXPECT_EQ(objdump.status, 0) << module << ": " << objdump.out;
    std::set<std::string> names;
    std::istringstream lines(objdump.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string offset, type, value;
        if (!(words >> offset >> type >> value) || type.rfind("R_", 0) != 0) continue;
        names.insert(value.substr(0, value.find('@')));
    }
    return names;
}

} // namespace

// The executable defines the modules' public names as its roads into them. A module that calls one
// of those names, or holds it in a table, binds to the executable's road and comes back into itself
// until the stack runs out: only the running application shows it, since the test programs link the
// modules' code directly.
TEST(KestrandModuleEntries, NoModuleBindsANameTheExecutableDefines) {
    KEST_REQUIRE_PROGRAM("nm");
    KEST_REQUIRE_PROGRAM("objdump");
    const fs::path folder = fs::path(KEST_PROGRAM).parent_path();
    const std::set<std::string> roads = definedCode(KEST_PROGRAM);
    ASSERT_FALSE(roads.empty());
    for (const char* module : {ModuleEntries::imageModule, ModuleEntries::pdfModule, ModuleEntries::vectorModule,
                               ModuleEntries::tiffModule}) {
        const std::set<std::string> own = definedCode(folder / module);
        std::vector<std::string> back;
        for (const std::string& name : boundNames(folder / module))
            if (roads.count(name) && own.count(name)) back.push_back(name);
        EXPECT_TRUE(back.empty()) << module << " binds " << back.size() << " of the executable's roads, first "
                                  << (back.empty() ? "" : back.front());
    }
}
