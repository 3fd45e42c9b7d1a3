#pragma once
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "Support/TestSupport.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace FontFixtures {

namespace fs = std::filesystem;

// Installed with the test tools: TrueType outlines, and CFF outlines ("OTTO").
inline const fs::path dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const fs::path c059 = "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf";
inline const fs::path notoCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

inline const char* const python = "/usr/bin/python3";

#define KEST_REQUIRE_FILE(path)                                                                                        \
    do {                                                                                                               \
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "needs the file " << (path).string();                      \
    } while (0)

#define KEST_REQUIRE_FONTTOOLS()                                                                                       \
    do {                                                                                                               \
        if (KestTest::runShell(std::string(FontFixtures::python) + " -c 'import fontTools, brotli' 2>/dev/null")       \
                .status != 0)                                                                                          \
            GTEST_SKIP() << "needs python3-fonttools and python3-brotli";                                              \
    } while (0)

inline std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a python script prints for the file, or "failed: " and its output.
inline std::string runFontTools(const std::string& script, const fs::path& file) {
    const fs::path scriptFile = fs::temp_directory_path() / ("kest-fonttools-" + std::to_string(::getpid()) + ".py");
    std::ofstream(scriptFile) << script;
    auto result = KestTest::runShell(std::string(python) + " " + KestTest::quoted(scriptFile) + " " +
                                     KestTest::quoted(file) + " 2>&1");
    fs::remove(scriptFile);
    return result.status == 0 ? result.out : "failed: " + result.out;
}

// What fontTools makes of a font file with every checksum checked: one line
// per table, "tag length sha256" in tag order, or the failure.
inline std::string fontToolsTables(const fs::path& file) {
    const std::string script = "import sys, hashlib\n"
                               "from fontTools.ttLib import TTFont\n"
                               "f = TTFont(sys.argv[1], checkChecksums=2)\n"
                               "for t in sorted(f.reader.keys()):\n"
                               "    d = f.reader[t]\n"
                               "    print(t, len(d), hashlib.sha256(d).hexdigest())\n";
    return runFontTools(script, file);
}

// What fontTools makes of a font's content where a WOFF2 round trip may
// change bytes but not meaning: glyf as one line per glyph (points, contour
// ends, on-curve bits, components, instructions, box), loca left out, head
// without its checkSumAdjustment, every other table "tag length sha256".
inline std::string fontToolsContent(const fs::path& file) {
    const std::string script =
        "import sys, hashlib\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1])\n"
        "for t in sorted(f.reader.keys()):\n"
        "    if t == 'loca': continue\n"
        "    if t != 'glyf':\n"
        "        d = bytearray(f.reader[t])\n"
        "        if t == 'head': d[8:12] = bytes(4)\n"
        "        print(t, len(d), hashlib.sha256(d).hexdigest())\n"
        "        continue\n"
        "    g = f['glyf']\n"
        "    for name in f.getGlyphOrder():\n"
        "        x = g[name]\n"
        "        if x.numberOfContours == 0: print(name, 'empty'); continue\n"
        "        box = (x.xMin, x.yMin, x.xMax, x.yMax)\n"
        "        code = x.program.getBytecode().hex() if hasattr(x, 'program') else ''\n"
        "        if x.isComposite():\n"
        "            parts = [(c.glyphName, getattr(c, 'x', None), getattr(c, 'y', None),\n"
        "                      repr(getattr(c, 'transform', None)), c.flags & 0x1A06) for c in x.components]\n"
        "            print(name, parts, code, box)\n"
        "        else:\n"
        "            print(name, list(x.coordinates), x.endPtsOfContours, [b & 1 for b in x.flags], code, box)\n";
    return runFontTools(script, file);
}

} // namespace FontFixtures
