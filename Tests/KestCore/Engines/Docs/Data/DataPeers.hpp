#pragma once
#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "Support/TestSupport.hpp"

#include <ostream>

#include <optional>
#include <string>

namespace KestCore {
// Trees in failure messages as compact JSON.
inline void PrintTo(const DocValue& value, std::ostream* out) { *out << DocJSON::write(value, false); }
} // namespace KestCore

namespace KestTest {

// A python that imports every module named (space-separated); the system's
// comes first, as Debian's python3-* packages install into it.
inline std::optional<std::string> pythonWith(const std::string& modules) {
    std::string imports;
    for (std::size_t at = 0; at < modules.size();) {
        std::size_t end = modules.find(' ', at);
        if (end == std::string::npos) end = modules.size();
        imports += "import " + modules.substr(at, end - at) + ";";
        at = end + 1;
    }
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    if (auto found = findProgram("python3")) candidates.push_back(found->string());
    for (const auto& python : candidates)
        if (runShell(python + " -c '" + imports + "' 2>/dev/null").status == 0) return python;
    return std::nullopt;
}

// A python prelude: `fix` turns what plistlib loads into our JSON forms
// (data as Base64, dates in ISO 8601 UTC with "Z").
inline constexpr const char* plistCanonical =
    "import sys, json, plistlib, base64, datetime\n"
    "def fix(v):\n"
    "    if isinstance(v, dict): return {k: fix(x) for k, x in v.items()}\n"
    "    if isinstance(v, list): return [fix(x) for x in v]\n"
    "    if isinstance(v, bytes): return base64.b64encode(v).decode()\n"
    "    if isinstance(v, datetime.datetime): return v.strftime('%Y-%m-%dT%H:%M:%SZ')\n"
    "    return v\n";

} // namespace KestTest

// Skips the test with a message when no python has the modules.
#define KEST_REQUIRE_PYTHON(python, modules)                                                                           \
    const auto python##Found = KestTest::pythonWith(modules);                                                          \
    if (!python##Found) GTEST_SKIP() << "needs python3 with " << (modules);                                            \
    const std::string python = *python##Found
