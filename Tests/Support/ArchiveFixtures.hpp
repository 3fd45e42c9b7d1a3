#pragma once
#include "Support/TestSupport.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace KestTest {

// A Python bytes literal of `bytes`, decoded as UTF-8: any name survives the script.
inline std::string pythonText(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out = "b'";
    for (unsigned char c : bytes) {
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "'.decode('utf-8')";
}

// Writes, by Python's zipfile, a ZIP whose members are given as (name, bytes); a name ending in "/" is a folder.
inline std::filesystem::path makeZip(const TempFolder& folder, const std::string& file,
                                     const std::vector<std::pair<std::string, std::string>>& members) {
    std::string script = "import sys, warnings, zipfile\nwarnings.simplefilter('ignore')\n"
                         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto input = folder.write("member" + std::to_string(i), members[i].second);
        script += "z.writestr(" + pythonText(members[i].first) + ", open('" + input.string() + "', 'rb').read())\n";
    }
    script += "z.close()\n";
    auto py = folder.write("make.py", script);
    auto path = folder / file;
    EXPECT_EQ(runShell("python3 '" + py.string() + "' '" + path.string() + "'").status, 0);
    return path;
}

} // namespace KestTest
