// test-label: email
#include "KestCore/Engines/Docs/Mail/DocCFB.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "Support/CompoundFile.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>

using namespace KestCore;
using KestTest::CompoundNode;
using KestTest::put32;

namespace {

// Checks the compound file reader on files that writeCompoundFile makes in memory, some of them
// patched afterwards. The patches rely on the layout: the header fills one sector's length, then
// come FAT sector 0 and the directory in sector 1, with 128 bytes per entry. Refused files are
// told apart by the error from the constructor, while broken stream chains must still give the
// bytes that could be read.
std::string errorOf(const std::string& bytes) {
    try {
        DocCFB file(bytes);
    } catch (const DocError& error) {
        return error.message();
    }
    return {};
}

// Returns an index into entries(), or SIZE_MAX when no name matches, which must not be used as an
// index.
std::size_t find(const DocCFB& file, const std::string& name) {
    for (std::size_t i = 0; i < file.entries().size(); ++i)
        if (file.entries()[i].name == name) return i;
    return SIZE_MAX;
}

// The period of 26 does not divide 512, so neighbouring sectors differ and a swapped one shows:
// the second starts with 's'.
std::string pattern(std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>('a' + i % 26));
    return out;
}

} // namespace

TEST(DocCFB, ReadsStreamsAndStoragesInBothSectorSizes) {
    for (const unsigned shift : {9u, 12u}) {
        // The sizes lie on either side of 4096 bytes, below which the format keeps streams in the
        // mini stream.
        const std::string small = pattern(100), large = pattern(9000);
        const std::string bytes =
            KestTest::writeCompoundFile({KestTest::stream("A", small), KestTest::stream("big", large),
                                         KestTest::storage("store", {KestTest::stream("inner", "xyz")})},
                                        shift);
        const DocCFB file(bytes);
        EXPECT_EQ(file.sectorSize(), 1u << shift);
        ASSERT_NE(find(file, "big"), SIZE_MAX);
        EXPECT_EQ(file.stream(file.entries()[find(file, "A")]), small);
        EXPECT_EQ(file.stream(file.entries()[find(file, "big")]), large);
        const auto store = find(file, "store");
        const auto inner = file.children(store);
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(file.stream(file.entries()[inner[0]]), "xyz");
        EXPECT_EQ(file.children(0).size(), 3u);
    }
}

TEST(DocCFB, RefusesWhatIsNotACompoundFile) {
    const std::string good = KestTest::writeCompoundFile({KestTest::stream("A", "x")});
    std::string shift10 = good;
    // Byte 30 holds the sector shift; 10 would mean 1024-byte sectors, neither of the two sizes
    // used above.
    shift10[30] = 10;
    std::string noRoot = good;
    // Byte 66 of an entry is its type. The root must have type 5, and 2 marks a stream.
    noRoot[512 * 2 + 66] = 2; // the directory follows the one FAT sector
    struct Case {
        std::string bytes, message;
    };
    // 511 bytes cannot hold a header, so the format is not recognised; 512 bytes hold a valid
    // header with no sectors behind it, which counts as damage.
    const std::vector<Case> cases = {
        {good.substr(0, 511), "Outlook 메시지(OLE) 형식이 아니에요."},
        {"X" + good.substr(1), "Outlook 메시지(OLE) 형식이 아니에요."},
        {std::string(4096, 'x'), "Outlook 메시지(OLE) 형식이 아니에요."},
        {shift10, "손상된 메시지 파일이에요."},
        {noRoot, "손상된 메시지 파일이에요."},
        {good.substr(0, 512), "손상된 메시지 파일이에요."},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.bytes), c.message) << c.bytes.size();
}

TEST(DocCFB, DirectoryRecordFields) {
    std::string bytes = KestTest::writeCompoundFile({KestTest::stream("abcdefg", "x")});
    const std::size_t record = 512 * 2 + 128; // the first entry after the root
    struct Case {
        int length;
        std::size_t units;
    };
    // The length is in bytes and counts the terminator, so 2 gives an empty name. The odd 7 gives
    // three units, and 70, beyond the 64-byte field, gives 31, which leaves room for a terminator.
    for (const Case c : std::vector<Case>{{2, 0}, {0, 0}, {7, 3}, {70, 31}}) {
        std::string copy = bytes;
        for (int k = 0; k < 64; ++k) copy[record + k] = k % 2 ? '\0' : 'n';
        copy[record + 64] = static_cast<char>(c.length);
        EXPECT_EQ(DocCFB(copy).entries()[1].name, std::string(c.units, 'n')) << c.length;
    }
    // The high half of a size counts only with 4096-byte sectors.
    std::string high = bytes;
    put32(high, record + 124, 1);
    EXPECT_EQ(DocCFB(high).entries()[1].size, 1u);
    const std::string wide = KestTest::writeCompoundFile({KestTest::stream("abcdefg", "x")}, 12);
    std::string wideHigh = wide;
    put32(wideHigh, 4096 * 2 + 128 + 124, 1);
    EXPECT_EQ(DocCFB(wideHigh).entries()[1].size, (1ull << 32) + 1);
}

TEST(DocCFB, ChildrenComeRootRightLeft) {
    // Five names of one length make a tree whose root is the middle one.
    const std::string bytes =
        KestTest::writeCompoundFile({KestTest::stream("A", "1"), KestTest::stream("B", "2"), KestTest::stream("C", "3"),
                                     KestTest::stream("D", "4"), KestTest::stream("E", "5")});
    const DocCFB file(bytes);
    // The root C comes first, then the right side as E and D, then the left side as B and A.
    std::string order;
    for (const auto index : file.children(0)) order += file.entries()[index].name;
    EXPECT_EQ(order, "CEDBA");
}

TEST(DocCFB, BrokenChainsEndWithWhatWasRead) {
    const std::string large = pattern(5000);
    const std::string bytes = KestTest::writeCompoundFile({KestTest::stream("big", large)});
    const DocCFB clean(bytes);
    const auto entry = clean.entries()[find(clean, "big")];
    // Point the stream's second sector back at its first.
    std::string looping = bytes;
    // FAT sector 0 starts at byte 512 with four bytes per sector, so this changes the link of
    // sector start + 1. Two sectors are read before the chain repeats, hence 1024 bytes.
    put32(looping, 512 + 4 * (entry.start + 1), entry.start);
    EXPECT_EQ(DocCFB(looping).stream(entry), large.substr(0, 1024));
    // A declared size beyond the chain gives only the chain's bytes.
    DocCFB::Entry longer = entry;
    longer.size = 1u << 20;
    EXPECT_EQ(clean.stream(longer).substr(0, large.size()), large);
    EXPECT_LE(clean.stream(longer).size(), bytes.size());
    // A start sector beyond the FAT but inside the file is read once.
    DocCFB::Entry outside = entry;
    std::string padded = bytes + std::string(512 * 200, 'z');
    // One 512-byte FAT sector has 128 links, so sector 150 below has none and its chain ends after
    // 512 bytes.
    EXPECT_EQ(DocCFB(padded).fatEntries(), 128u);
    outside.start = 150;
    outside.size = 5000;
    EXPECT_EQ(DocCFB(padded).stream(outside), std::string(512, 'z'));
}

TEST(DocCFB, SelfListingDIFATStaysBounded) {
    std::string bytes = KestTest::writeCompoundFile({KestTest::stream("A", "hello")}, 12);
    // One more sector: a DIFAT sector that names FAT sector 0 again and again and itself as the next.
    const auto self = static_cast<std::uint32_t>(bytes.size() / 4096 - 1);
    std::string difat(4096, '\0');
    // Of the 1024 numbers in the sector, 1023 name FAT sectors and the last, at byte 4092, names
    // the next DIFAT sector. Header offset 68 starts the chain.
    for (int k = 0; k < 1023; ++k) put32(difat, 4 * k, 0);
    put32(difat, 4092, self);
    bytes += difat;
    put32(bytes, 68, self);
    const auto started = std::chrono::steady_clock::now();
    const DocCFB file(bytes);
    EXPECT_LE(file.fatEntries(), 1024u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(file.stream(file.entries()[find(file, "A")]), "hello");

    // A DIFAT chain of distinct sectors that all name the same FAT sectors.
    std::string chained = KestTest::writeCompoundFile({KestTest::stream("A", "hello")}, 12);
    const auto first = static_cast<std::uint32_t>(chained.size() / 4096 - 1);
    // The zero fill makes each of these sectors name FAT sector 0 again. Counting it once gives
    // 4096 / 4 = 1024 entries.
    for (std::uint32_t k = 0; k < 50; ++k) {
        std::string sector(4096, '\0');
        put32(sector, 4092, first + k + 1);
        chained += sector;
    }
    put32(chained, 68, first);
    EXPECT_EQ(DocCFB(chained).fatEntries(), 1024u);
}
