// test-label: pdf-office
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Engines/Visual/VisualZip.hpp"
#include "KestCore/Platform/Archives/Deflate.hpp"

#include "Support/TestSupport.hpp"
#include "Support/ZipLayout.hpp"

#include <gtest/gtest.h>

#include <random>
#include <zlib.h>

using namespace KestCore;
namespace fs = std::filesystem;
using KestTest::readZipLayout;

namespace {

// Builds the archive only to see whether it is refused; "(none)" means data() returned normally.
std::string refusal(const VisualZip& zip) {
    try {
        zip.data();
    } catch (const VisualError& error) {
        return error.message();
    }
    return "(none)";
}

} // namespace

TEST(VisualZip, OneSmallEntryIsTheWholeFixedLayout) {
    const std::string bytes = VisualZip{{{"a.txt", "abc"}}}.data();
    // 30 bytes of local header, 5 of name and 3 of data make 38; the central record adds 46 + 5 =
    // 51, reaching 89; the end record's 22 make 111.
    ASSERT_EQ(bytes.size(), 111u);
    const auto layout = readZipLayout(bytes);
    ASSERT_EQ(layout.error, "");
    ASSERT_EQ(layout.entries.size(), 1u);
    const KestTest::ZipEntry& e = layout.entries[0];
    EXPECT_EQ(e.name, "a.txt");
    EXPECT_EQ(e.method, 0);
    EXPECT_EQ(e.payload, "abc");
    EXPECT_EQ(e.madeBy, 20);
    EXPECT_EQ(e.needed, 20);
    // Bit 11, which marks the name as UTF-8.
    EXPECT_EQ(e.flags, 0x0800);
    // The first day the format can hold, 1 January 1980: year 0, month 1 times 32, day 1, together
    // 33. No clock enters the archive.
    EXPECT_EQ(e.date, 0x0021);
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.external, 0u);
    EXPECT_EQ(e.offset, 0u);
    EXPECT_EQ(e.crc, 0x352441C2u); // CRC-32 of "abc"
    // The end record: one entry, a 51-byte directory at 38.
    EXPECT_EQ(KestTest::zipLE(bytes, 89 + 10, 2), 1u);
    EXPECT_EQ(KestTest::zipLE(bytes, 89 + 12, 4), 51u);
    EXPECT_EQ(KestTest::zipLE(bytes, 89 + 16, 4), 38u);

    const std::string empty = VisualZip{}.data();
    // Without entries the archive is the 22-byte end record alone, its counts, sizes and offset
    // all zero.
    EXPECT_EQ(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(VisualZip, DeflatesOnlyPastSixtyFourBytesAndOnlyWhenSmaller) {
    // A fixed seed gives the same noise on each run. At 65 bytes it is long enough to be tried,
    // but deflating does not make it smaller, so it must stay stored.
    std::mt19937 random(7);
    std::string noise(65, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        std::string data;
        int method;
    } cases[] = {
        {std::string(64, 'x'), 0},
        {std::string(65, 'x'), 8},
        {noise, 0},
        {std::string(100'000, 'k'), 8},
        {"", 0},
    };
    VisualZip zip;
    // The size is read before the push, so the names run from e0 to e4 in step with `cases`.
    for (const Case& c : cases) zip.entries.push_back({"e" + std::to_string(zip.entries.size()), c.data});
    // Names are written as given, repeats and all.
    zip.entries.push_back({"폴더/이름.txt", "x"});
    zip.entries.push_back({"폴더/이름.txt", "y"});
    const auto layout = readZipLayout(zip.data());
    ASSERT_EQ(layout.error, "");
    ASSERT_EQ(layout.entries.size(), std::size(cases) + 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const KestTest::ZipEntry& e = layout.entries[i];
        EXPECT_EQ(e.method, cases[i].method) << i;
        EXPECT_EQ(e.usize, cases[i].data.size()) << i;
        // Entries are unpacked by the method they claim, so a wrong method number would show up
        // here as wrong bytes.
        const std::string back =
            e.method == 0 ? e.payload
                          : Deflate::decompress(Deflate::Codec::rawDeflate, e.payload, cases[i].data.size()).bytes;
        EXPECT_EQ(back, cases[i].data) << i;
        // The checksum covers the data before packing, whichever method was chosen.
        EXPECT_EQ(e.crc, crc32(0, reinterpret_cast<const Bytef*>(cases[i].data.data()),
                               static_cast<uInt>(cases[i].data.size())))
            << i;
    }
    // Index 5 is the first entry after the five cases. The name is spelled out in UTF-8 bytes, so
    // the check does not depend on how this source file is encoded.
    EXPECT_EQ(layout.entries[5].name, "\xED\x8F\xB4\xEB\x8D\x94/\xEC\x9D\xB4\xEB\xA6\x84.txt");
    EXPECT_EQ(layout.entries[6].name, layout.entries[5].name);
    EXPECT_EQ(layout.entries[6].payload, "y");
}

TEST(VisualZip, TheCRCTableIsTheReflectedPolynomialOne) {
    const std::uint32_t* table = VisualZip::crcTable();
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        // One step for each bit, lowest first. For i = 128 seven shifts leave 1, and the eighth
        // gives 0 ^ 0xEDB88320, so table[128] is the polynomial itself.
        for (int bit = 0; bit < 8; ++bit) value = value & 1 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        ASSERT_EQ(table[i], value) << i;
    }
}

TEST(VisualZip, WhatTheFormatCannotHoldIsRefused) {
    // Name lengths and entry counts are 16-bit fields with 65,535 as their largest value. One more
    // would wrap round to 0, so it must be refused; 65,535 entries still pass.
    VisualZip longName{{{std::string(65'536, 'n'), "x"}}};
    EXPECT_EQ(refusal(longName), VisualZip::tooLargeText);
    VisualZip many;
    many.entries.assign(65'535, {"a", ""});
    EXPECT_EQ(refusal(many), "(none)");
    many.entries.push_back({"a", ""});
    EXPECT_EQ(refusal(many), VisualZip::tooLargeText);
}

TEST(VisualZip, UnzipTestsTheArchiveClean) {
    KEST_REQUIRE_PROGRAM("unzip");
    KestTest::TempFolder t;
    // Holds both methods, since 5000 equal letters deflate and "b" is stored, and a name outside
    // ASCII.
    VisualZip zip{{{"docs/a.txt", std::string(5000, 'a')}, {"b.bin", "b"}, {"한글.txt", "가나다"}}};
    const fs::path file = t.write("x.zip", zip.data());
    const auto check = KestTest::runShell("unzip -t " + KestTest::quoted(file) + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
}
