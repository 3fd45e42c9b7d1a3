// test-label: doccore
#include "KestCore/Formats/Packages/ZipPackage.hpp"
#include "Support/ZipLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Checks the ZIP writer byte by byte: how member paths are normalized, when the size limit refuses
// an entry or the directory, and which fields reach the headers. A test hands a MemorySink to a
// Writer, keeps a raw pointer to it, adds entries, closes, and then parses the bytes with
// readZipLayout. Refusals are compared as text through a helper that returns the message of a
// Refusal and an empty string when nothing was thrown; other exceptions pass through and fail the
// test.
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZipPackage::Refusal& error) {
        return error.what();
    }
    return "";
}

// The two messages differ, so a test can tell which limit was hit.
ZipPackage::Profile tiny(std::uint64_t sizeLimit) {
    ZipPackage::Profile profile;
    profile.names = ZipPackage::NameRule::normalizedFirstWins;
    profile.sizeLimit = sizeLimit;
    profile.tooLarge = "too large";
    profile.tooManyEntries = "too many";
    return profile;
}

} // namespace

TEST(ZipPackage, NormalizesMemberPaths) {
    struct Case {
        std::string path, normalized;
    };
    // Both slashes separate parts, empty parts and "." vanish, and ".." removes the part before
    // it, or nothing when none is left: "a/b/c/../d" becomes "a/b/d". An ellipsis character or
    // three dots is an ordinary name.
    const std::vector<Case> cases = {
        {"a//b/./c/../d\\e", "a/b/d/e"},
        {"../../x", "x"},
        {"/word/media/a.png", "word/media/a.png"},
        {"\\a\\b\\", "a/b"},
        {"a/..", ""},
        {".", ""},
        {"", ""},
        {"…/x", "…/x"},
        {"a/.../b", "a/.../b"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZipPackage::normalizeMemberPath(c.path), c.normalized) << c.path;
}

// Headers and names count toward the size limit, so the directory offset of
// the end record always fits; the directory itself is checked at close.
TEST(ZipPackage, CountsHeadersAndNamesTowardTheSizeLimit) {
    struct Case {
        const char* what;
        std::uint64_t limit;
        std::vector<std::size_t> sizes; // stored entries named "a", "b", …
        std::vector<bool> refused;
        std::string closeError;
    };
    // At close the directory is measured by itself against the limit. With one-letter names a
    // record takes 46 + 1 bytes, so five make 235 and are refused, while four make 188 and pass,
    // although the whole archive is then longer than 200.
    const std::vector<Case> cases = {
        // 31 + 100 = 131 taken; "b" needs 31 + its bytes.
        {"offset reaching the limit", 200, {100, 38}, {false, true}, ""},
        {"offset one below", 200, {100, 37}, {false, false}, ""},
        {"data reaching the limit", 200, {200}, {true}, ""},
        {"directory past the limit", 200, {1, 1, 1, 1, 1}, {false, false, false, false, false}, "too large"},
        {"directory within it", 200, {1, 1, 1, 1}, {false, false, false, false}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sink = std::make_unique<ZipPackage::MemorySink>();
        // The writer owns the sink from here on, so this pointer is good only while the writer
        // lives.
        auto* bytes = sink.get();
        ZipPackage::Writer writer(tiny(c.limit), std::move(sink));
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string name(1, static_cast<char>('a' + i));
            EXPECT_EQ(refusal([&] { writer.add(name, std::string(c.sizes[i], 'x'), false); }),
                      c.refused[i] ? "too large" : "")
                << name;
        }
        const std::size_t written = bytes->bytes().size();
        EXPECT_EQ(refusal([&] { writer.close(); }), c.closeError);
        if (!c.closeError.empty()) {
            // A refused close must not leave half a directory behind the entries.
            EXPECT_EQ(bytes->bytes().size(), written);
        } else {
            EXPECT_EQ(KestTest::readZipLayout(bytes->bytes()).error, "");
        }
    }
}

TEST(ZipPackage, WritesNamesAsGivenWhenTheProfileSaysSo) {
    ZipPackage::Profile profile; // version 20, no attributes, 1980-01-01 00:00
    auto sink = std::make_unique<ZipPackage::MemorySink>();
    auto* bytes = sink.get();
    ZipPackage::Writer writer(profile, std::move(sink));
    writer.add("a.txt", "abc", true);
    writer.add("a.txt", "again", true);
    writer.add("./x", "x", true);
    writer.close();
    const auto layout = KestTest::readZipLayout(bytes->bytes());
    ASSERT_EQ(layout.error, "");
    ASSERT_EQ(layout.entries.size(), 3u);
    EXPECT_EQ(layout.entries[1].name, "a.txt");
    EXPECT_EQ(layout.entries[2].name, "./x");
    for (const auto& e : layout.entries) {
        EXPECT_EQ(e.madeBy, 20);
        EXPECT_EQ(e.external, 0u);
        EXPECT_EQ(e.time, 0);
        // A DOS date packs year - 1980, month and day as 7, 4 and 5 bits, so 1 January 1980 is 1
        // << 5 | 1 = 0x21.
        EXPECT_EQ(e.date, 0x21);
    }

    auto single = std::make_unique<ZipPackage::MemorySink>();
    auto* singleBytes = single.get();
    ZipPackage::Writer abc(profile, std::move(single));
    abc.add("a.txt", "abc", true);
    abc.close();
    // 30 + 5 + 3 of entry, 46 + 5 of directory at offset 38, 22 of end record.
    EXPECT_EQ(singleBytes->bytes().size(), 111u);
    // The end record starts at 111 - 22 = 89; its directory size is at +12 and its directory
    // offset at +16.
    EXPECT_EQ(KestTest::zipLE(singleBytes->bytes(), 111 - 22 + 12, 4), 51u);
    EXPECT_EQ(KestTest::zipLE(singleBytes->bytes(), 111 - 22 + 16, 4), 38u);
}
