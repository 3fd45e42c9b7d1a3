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

// Writes, by Python's tarfile, a pax tar from lines "kind|name|argument": f file
// (argument = contents), d folder, l symbolic link and h hard link (argument =
// target), p pipe, c character device (stored, never made on disk), n many
// empty files (argument = count, names name0, name1...). `mode` is tarfile's:
// "w", "w:gz", "w:bz2" or "w:xz".
inline std::filesystem::path makeTar(const TempFolder& folder, const std::string& lines,
                                     const std::string& file = "in.tar", const std::string& mode = "w") {
    static const char* maker = R"(import io, sys, tarfile
t = tarfile.open(sys.argv[1], sys.argv[3], format=tarfile.PAX_FORMAT)
def add(info, data=b''):
    info.size = len(data)
    t.addfile(info, io.BytesIO(data))
for line in open(sys.argv[2], encoding='utf-8').read().split('\n'):
    if not line:
        continue
    kind, name, arg = line.split('|', 2)
    if kind == 'n':
        for k in range(int(arg)):
            add(tarfile.TarInfo(name + str(k)))
        continue
    info = tarfile.TarInfo(name)
    info.mode = 0o755
    if kind == 'f':
        add(info, arg.encode())
        continue
    info.type = {'d': tarfile.DIRTYPE, 'l': tarfile.SYMTYPE, 'h': tarfile.LNKTYPE, 'p': tarfile.FIFOTYPE,
                 'c': tarfile.CHRTYPE}[kind]
    info.linkname = arg
    if kind == 'c':
        info.devmajor, info.devminor = 1, 3
    t.addfile(info)
t.close()
)";
    auto script = folder.write("maketar.py", maker);
    auto list = folder.write("entries.txt", lines);
    auto out = folder / file;
    EXPECT_EQ(runShell("python3 " + quoted(script) + " " + quoted(out) + " " + quoted(list) + " " + mode).status, 0);
    return out;
}

} // namespace KestTest
