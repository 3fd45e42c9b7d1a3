// test-label: speed2
#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"
#include "Support/TestSupport.hpp"

#include <string>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;
namespace Kit = KestCore::DocArchiveKit;

namespace {

// Packs folder trees with Kit::pack and lets outside programs judge the results: 7z and unzip test
// the archives, and sameTree unpacks them with bsdtar and compares every byte with diff. makeTree
// supplies the large tree and bytes the repeatable filler. The initialiser here matters only for
// its side effect: it sets the character type to UTF-8 during static initialisation, so that the
// Korean names can be converted once the tests run.
const bool utf8Names = (ProcessSafety::useUTF8CharacterType(), true);

// A linear congruential generator, so a seed gives the same bytes in every run; the unsigned
// arithmetic wraps by definition. The byte is taken from bits 16 to 23 because the low bits repeat
// after short periods. Seed 1 first gives 1103527590, and from it the byte 198.
std::string bytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned value = seed;
    for (char& c : out) {
        value = value * 1103515245u + 12345u;
        c = static_cast<char>(value >> 16);
    }
    return out;
}

// Sizes around the copy buffer's 64 KiB, a large file followed by small ones
// (a stale tail would show), an empty file, a Korean name and deep folders.
fs::path makeTree(const TempFolder& temp) {
    // Nine sizes over eight rounds make 72 files. The seed rises with each one, which keeps both
    // names and contents distinct.
    const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 7, 300000, 2, 4096};
    unsigned seed = 1;
    for (int round = 0; round < 8; ++round)
        for (std::size_t size : sizes) {
            const std::string name = "src/d" + std::to_string(round % 4) + "/s" + std::to_string(round) + "/f" +
                                     std::to_string(seed) + (seed % 3 ? ".bin" : ".txt");
            // Seeds divisible by three give one repeated letter, which packs well; the others give
            // noise, which hardly packs. Seed 3 writes a file of 'd'.
            temp.write(name, seed % 3 ? bytes(size, seed) : std::string(size, static_cast<char>('a' + seed % 26)));
            ++seed;
        }
    temp.write("src/한글 폴더/보고서 최종.txt", "내용\n");
    temp.write("src/-leading dash", "x");
    return temp / "src";
}

// Returns "same\n" only when unpacking and comparison both succeed without output; otherwise the
// text holds their complaints. The name must be new for each call in a folder, or files of an
// earlier call would be compared too. The archive must hold the source's contents at its top
// level.
std::string sameTree(const fs::path& archive, const fs::path& source, const TempFolder& temp, const std::string& name) {
    const fs::path out = temp / ("out-" + name);
    fs::create_directory(out);
    auto result = runShell("bsdtar -xf " + quoted(archive) + " -C " + quoted(out) + " 2>&1 && diff -r " +
                           quoted(source) + " " + quoted(out) + " 2>&1 && echo same");
    return result.out;
}

} // namespace

TEST(ArchivePackLevels, SevenZipTakesSevenZipsDictionaryForEachLevel) {
    for (const char* program : {"7z", "bsdtar", "diff"}) KEST_REQUIRE_PROGRAM(program);
    TempFolder temp;
    const fs::path source = makeTree(temp);
    const fs::path small = temp.write("small/한글.txt", "내용\n").parent_path();
    struct Case {
        std::optional<int> level;
        const char* method; // 7z's name of the coder: LZMA2 and the dictionary's power of two
    };
    // The number is a power of two: 24 means 16 MiB and 18 means 256 KiB. No level equals level 5,
    // and 12 is treated like 9. The small tree must still report these values, so the dictionary
    // may not shrink to fit the input.
    const Case cases[] = {
        {std::nullopt, "LZMA2:24"},
        {5, "LZMA2:24"},
        {0, "LZMA2:18"},
        {1, "LZMA2:20"},
        {3, "LZMA2:22"},
        {4, "LZMA2:23"},
        {6, "LZMA2:25"},
        {9, "LZMA2:26"},
        {12, "LZMA2:26"},
    };
    for (const Case& c : cases) {
        const std::string name = c.level ? std::to_string(*c.level) : "none";
        SCOPED_TRACE("level " + name);
        const fs::path archive = temp / ("a" + name + ".7z");
        // The whole tree once; the coder of each level on a small one.
        const fs::path packed = c.level ? small : source;
        Kit::pack(Kit::items(packed, ""), archive, Kit::Kind::sevenZip, c.level, std::nullopt, nullptr);
        auto tested = runShell("7z t " + quoted(archive) + " 2>&1");
        EXPECT_EQ(tested.status, 0) << tested.out;
        EXPECT_NE(tested.out.find("Everything is Ok"), std::string::npos) << tested.out;
        // The technical listing has a Method line for the archive and more for its entries; only
        // the first is taken.
        auto listed = runShell("7z l -slt " + quoted(archive) + " | grep -m1 '^Method = '");
        EXPECT_EQ(listed.out, std::string("Method = ") + c.method + "\n");
        EXPECT_EQ(sameTree(archive, packed, temp, name), "same\n");
    }
}

TEST(ArchivePackLevels, SevenZipFindsARepeatBeyondEightMebibytes) {
    KEST_REQUIRE_PROGRAM("bsdtar");
    TempFolder temp;
    // One random mebibyte, ten of zeros, the same mebibyte again: only a
    // dictionary above 11 MiB sees the repeat.
    const std::string random = bytes(1 << 20, 7);
    temp.write("src/far.bin", random + std::string(10 << 20, '\0') + random);
    const fs::path archive = temp / "far.7z";
    Kit::pack(Kit::items(temp / "src", ""), archive, Kit::Kind::sevenZip, std::nullopt, std::nullopt, nullptr);
    // The limit is 1.5 MiB. Noise does not shrink, so storing the far copy a second time would
    // take over 2 MiB, while a found repeat costs next to nothing.
    EXPECT_LT(fs::file_size(archive), (1 << 20) + (1 << 19));
    EXPECT_EQ(sameTree(archive, temp / "src", temp, "far"), "same\n");
}

TEST(ArchivePackLevels, ZipOfAFolderHoldsEveryFileByteForByte) {
    for (const char* program : {"unzip", "bsdtar", "diff"}) KEST_REQUIRE_PROGRAM(program);
    TempFolder temp;
    const fs::path source = makeTree(temp);
    // No level, the lowest and the highest; the name made from the level also keeps the unpacking
    // folders apart.
    for (std::optional<int> level : {std::optional<int>(), std::optional<int>(0), std::optional<int>(9)}) {
        const std::string name = level ? std::to_string(*level) : "none";
        SCOPED_TRACE("level " + name);
        const fs::path archive = temp / ("a" + name + ".zip");
        Kit::pack(Kit::items(source, ""), archive, Kit::Kind::zip, level, std::nullopt, nullptr);
        auto tested = runShell("unzip -t " + quoted(archive) + " 2>&1");
        EXPECT_EQ(tested.status, 0) << tested.out;
        EXPECT_EQ(sameTree(archive, source, temp, name), "same\n");
    }
}
