#pragma once
// Real TIFF scans as ImageMagick writes them, and the same with one strip
// that cannot be read.
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace KestTest {

// A two-page LZW TIFF of eight-row strips (96 × 64), as ImageMagick writes a scan.
inline std::filesystem::path twoPageScan(const TempFolder& t, const std::string& name) {
    const std::filesystem::path file = t / name;
    const CommandResult made =
        runShell("convert -size 96x64 gradient:red-blue plasma:fractal -seed 7 -depth 8 -compress lzw "
                 "-define tiff:rows-per-strip=8 " +
                 quoted(file) + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.out;
    return file;
}

inline std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

// Points strip `strip` of page `page` (negative: from the end) past the
// file's end, as a file cut short or written over would: the strip's data
// cannot be read. (Bytes written over a strip are no test: libtiff's LZW
// decoder does not always notice them.) ImageMagick writes little-endian
// classic TIFF.
inline void damageStrip(const std::filesystem::path& file, int page, int strip) {
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    ASSERT_TRUE(tiff);
    ASSERT_TRUE(TIFFSetDirectory(tiff, static_cast<tdir_t>(page)));
    const int strips = static_cast<int>(TIFFNumberOfStrips(tiff));
    const std::size_t directory = static_cast<std::size_t>(TIFFCurrentDirOffset(tiff));
    TIFFClose(tiff);
    if (strip < 0) strip += strips;
    std::string bytes = readText(file);
    ASSERT_EQ(bytes.substr(0, 2), "II");
    const std::uint32_t entries = littleEndian(bytes, directory, 2);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (littleEndian(bytes, entry, 2) != TIFFTAG_STRIPOFFSETS) continue;
        ASSERT_EQ(littleEndian(bytes, entry + 2, 2), 4u) << "offsets as LONG";
        const std::size_t at = (strips == 1 ? entry + 8 : littleEndian(bytes, entry + 8, 4)) + 4 * std::size_t(strip);
        const std::uint32_t past = static_cast<std::uint32_t>(bytes.size() + 4096);
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = static_cast<char>(past >> (8 * i) & 0xff);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return;
    }
    FAIL() << "no strip offsets in " << file;
}

} // namespace KestTest
