// test-label: platform
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <set>
#include <sys/stat.h>

using namespace KestCore;

// Checks the small helpers for folders, files, identifiers, JSON and Unicode text, each test by
// itself. The folder tests change the environment and so first take an isolated home, while the
// file tests work in a temporary folder. Many tests run a table of inputs in which an empty
// optional or a replacement character marks input that must be refused. Where two routes should
// agree, one result is worked out separately and compared.
TEST(Paths, XdgFoldersHonourAbsoluteValuesOnly) {
    KestTest::IsolatedHome home;
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    // The XDG rules ask for absolute paths, so this relative value is passed over and the cache
    // falls back to .cache in the home folder.
    setenv("XDG_CACHE_HOME", "relative/cache", 1);
    EXPECT_EQ(Paths::applicationFolder(), fs::path("/tmp/xdg-data/Kestrand"));
    EXPECT_EQ(Paths::enginesFolder(), fs::path("/tmp/xdg-data/Kestrand/Engines"));
    EXPECT_EQ(Paths::cacheFolder(), home.path() / ".cache/Kestrand");
    EXPECT_EQ(Paths::downloadsFolder(), home.path() / "Downloads");
}

TEST(Paths, DownloadsFromUserDirs) {
    KestTest::IsolatedHome home;
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // downloadsFolder reads it. The $HOME in the value must be replaced by the isolated home.
    std::ofstream(home.path() / ".config/user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n";
    EXPECT_EQ(Paths::downloadsFolder(), home.path() / "Telechargements");
    EXPECT_EQ(Paths::abbreviated(home.path() / "a b/c.png"), "~/a b/c.png");
    EXPECT_EQ(Paths::expandTilde("~/x"), home.path() / "x");
}

TEST(FileIO, AtomicWriteIsPrivateAndReplacesWhole) {
    KestTest::TempFolder temp;
    // Neither "deep" nor "folder" exists yet; the first write has to create them, and their
    // permissions are checked further down.
    fs::path file = temp / "deep/folder/settings.json";
    FileIO::writeAtomically(file, "first");
    FileIO::writeAtomically(file, "second");
    EXPECT_EQ(KestTest::readText(file), "second");
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(FileIO, ReadTellsMissingFromFailed) {
    KestTest::TempFolder temp;
    EXPECT_EQ(FileIO::read(temp / "none").status, FileIO::ReadStatus::missing);
    EXPECT_EQ(FileIO::read(temp.path()).status, FileIO::ReadStatus::failed); // a folder
    temp.write("x", "abc");
    auto result = FileIO::read(temp / "x");
    EXPECT_EQ(result.status, FileIO::ReadStatus::ok);
    EXPECT_EQ(result.bytes, "abc");
    // "x" is a plain file, so it cannot be the parent folder of the target, and the failure must
    // arrive as FileError.
    EXPECT_THROW(FileIO::writeAtomically(temp / "x/inside", "y"), FileError);
}

TEST(UUIDs, RandomUpperCaseVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = makeUUID();
        ASSERT_TRUE(isUUID(id)) << id;
        // In the 8-4-4-4-12 layout the third group starts at index 8 + 1 + 4 + 1 = 14, and its
        // first digit is the version.
        EXPECT_EQ(id[14], '4');
        // The fourth group starts at index 19. Its first digit carries the variant, whose top two
        // bits are 10, which leaves 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
        EXPECT_EQ(id, Unicode::uppercase(id));
        seen.insert(id);
    }
    // The set drops repeats, so 200 entries mean that no two of the identifiers were equal.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(JsonHelper, StrictReaderTellsAbsentFromNullAndNamesPath) {
    Json doc = JsonText::parse(R"({"a": {"n": null, "i": 3, "f": 2.0, "s": "x", "list": [1, "two"]}})");
    JsonReader outer(doc);
    // The second argument is the path of this object in the document, and errors put it in front
    // of the key, as in "a.n".
    JsonReader inner(doc["a"], "a");
    EXPECT_TRUE(inner.contains("n"));
    EXPECT_TRUE(inner.isNull("n"));
    EXPECT_FALSE(inner.hasValue("n"));
    // optional answers the same for null and for a missing key; whoever needs the difference asks
    // contains or isNull.
    EXPECT_EQ(inner.optional<int>("n"), std::nullopt);
    EXPECT_EQ(inner.optional<int>("missing"), std::nullopt);
    EXPECT_EQ(inner.required<int>("i"), 3);
    // The value is 2.0 in the text. A float without a fraction passes as an integer.
    EXPECT_EQ(inner.required<int>("f"), 2);
    // "s" holds text, and lenient gives the fallback 7 where required would throw.
    EXPECT_EQ(inner.lenient<int>("s", 7), 7);
    try {
        inner.required<int>("n");
        // Reached if required returned instead of throwing, which would otherwise pass unnoticed.
        FAIL();
    } catch (const JsonError& error) {
        EXPECT_EQ(error.path, "a.n");
    }
    try {
        inner.required<std::vector<int>>("list");
        FAIL();
    } catch (const JsonError& error) {
        // The first element, 1, decodes and "two" does not, so the path names index 1, counted
        // from 0.
        EXPECT_EQ(error.path, "a.list[1]");
    }
    EXPECT_THROW(inner.required<std::string>("i"), JsonError);
    // A reader can be made over an object; the number 3 is refused in the constructor, before any
    // key is asked for.
    EXPECT_THROW(JsonReader(doc["a"]["i"], "a.i"), JsonError);
}

TEST(JsonHelper, WriterSortsIndentsAndEscapesSlash) {
    Json doc = {{"b", "a/b"}, {"a", 1}};
    // "b" was put in first, yet "a" is written first: keys are sorted, so equal documents give
    // equal text.
    EXPECT_EQ(JsonText::write(doc), "{\n  \"a\": 1,\n  \"b\": \"a/b\"\n}");
    EXPECT_EQ(JsonText::write(doc, {.indent = -1, .escapeSlash = true}), R"({"a":1,"b":"a\/b"})");
    // Escaping the slash changes the text but not the value, so "a\/b" reads back as "a/b".
    EXPECT_EQ(JsonText::parse(JsonText::write(doc, {.escapeSlash = true})), doc);
}

TEST(JsonHelper, RefusesDeepNestingAndBadSyntax) {
    // Both texts are balanced, so depth alone separates them: 500 levels must be read and 600
    // refused.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_THROW(JsonText::parse(deep), JsonError);
    std::string fine(500, '[');
    fine += std::string(500, ']');
    EXPECT_NO_THROW(JsonText::parse(fine));
    // Brackets inside strings are text, also after an escaped quote, which does not end the
    // string.
    EXPECT_NO_THROW(JsonText::parse(R"(["[[[[", "\"[["])"));
    EXPECT_THROW(JsonText::parse("{"), JsonError);
}

TEST(JsonHelper, WholeFloatsDecodeAsIntegersOnlyInRange) {
    // An empty optional means that decoding to that type must throw.
    struct Case {
        Json value;
        std::optional<std::int64_t> asInt64;
        std::optional<int> asInt;
        std::optional<std::uint8_t> asByte;
    };
    // Each value is tried against three ranges: 256 is one more than a byte holds, 4294967296 is
    // 2^32 and too large for int, and -9.3e18 lies below the smallest 64-bit value of about
    // -9.22e18. In C++ converting a float that is out of range is undefined, so the range has to
    // be checked before the conversion.
    const std::vector<Case> cases = {
        {Json(3.0), 3, 3, 3},
        {Json(-2.0), -2, -2, std::nullopt},
        {Json(2.5), std::nullopt, std::nullopt, std::nullopt},
        {Json(256.0), 256, 256, std::nullopt},
        {Json(4294967296.0), 4294967296, std::nullopt, std::nullopt},
        {Json(1e300), std::nullopt, std::nullopt, std::nullopt},
        {Json(-9.3e18), std::nullopt, std::nullopt, std::nullopt},
    };
    // The return type wraps whatever decode gives in an optional, so one lambda serves all three
    // types. JsonError becomes nullopt; another exception would escape and fail the test.
    auto attempt = [](auto decode) -> decltype(std::optional(decode())) {
        try {
            return decode();
        } catch (const JsonError&) {
            return std::nullopt;
        }
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attempt([&] { return JsonReader::decode<std::int64_t>(c.value, "n"); }), c.asInt64) << c.value;
        EXPECT_EQ(attempt([&] { return JsonReader::decode<int>(c.value, "n"); }), c.asInt) << c.value;
        EXPECT_EQ(attempt([&] { return JsonReader::decode<std::uint8_t>(c.value, "n"); }), c.asByte) << c.value;
    }
}

TEST(UnicodeHelpers, PlainASCIILowersAsEveryOtherText) {
    // Every ASCII byte, beside and inside text ICU lowers: the short way must agree with it.
    std::string ascii;
    // Starts at 1, which leaves the zero byte out, and ends at 127, the last ASCII value.
    for (int c = 1; c < 128; ++c) ascii.push_back(static_cast<char>(c));
    std::string lowered;
    for (char c : ascii) lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    EXPECT_EQ(Unicode::lowercase(ascii), lowered);
    EXPECT_EQ(Unicode::lowercase(ascii + "Ä"), lowered + "ä");
    EXPECT_EQ(Unicode::lowercase(""), "");
    // Bytes that are not UTF-8 still take ICU's way.
    EXPECT_EQ(Unicode::lowercase("A\xff"), Unicode::lowercase(std::string("A") + "\xff"));
}

TEST(PathsHelpers, LowerExtensionFollowsThePathsOwnRule) {
    const char* names[] = {"/a/b.PNG",  "/a/b.tar.GZ", "/a/.bashrc", "/a/b.",    "/a/..",     "/a/.",
                           "/a/b/",     "b",           "/a.d/file",  "",         "/사진.JPG", "/x.ÉPS",
                           "/a/..PNG",  "/a/b..c",     "/",          "rel/x.Md", ".x.Y",      "/a/b.c/"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // std::filesystem sets the rule here: "/a/.bashrc" has no extension, "/a/b.tar.GZ" has
        // ".GZ", and "/a/b." has just the dot, which becomes nothing once the dot is dropped.
        std::string expected = fs::path(name).extension().string();
        if (!expected.empty()) expected.erase(0, 1);
        EXPECT_EQ(Paths::lowerExtension(name), Unicode::lowercase(expected));
    }
    // The loop compares two computed values; these two lines pin the outcome itself, also for a
    // letter outside ASCII.
    EXPECT_EQ(Paths::lowerExtension("/사진.JPG"), "jpg");
    EXPECT_EQ(Paths::lowerExtension("/x.ÉPS"), "éps");
}

TEST(UnicodeHelpers, CaseNfcAndTrim) {
    // One letter becomes two here, so callers cannot count on the length staying the same.
    EXPECT_EQ(Unicode::uppercase("straße"), "STRASSE");
    // The dotted capital İ lowers to an i followed by a combining dot, so the result is not a
    // plain "i".
    EXPECT_EQ(Unicode::lowercase("İSTANBUL ÄÖ"), "i̇stanbul äö");
    // Decomposed 한 (U+1112 U+1161 U+11AB) composes to U+D55C.
    EXPECT_EQ(Unicode::nfc("\u1112\u1161\u11AB"), "\uD55C");
    // Bytes that are not UTF-8 come back unchanged instead of being replaced or dropped.
    EXPECT_EQ(Unicode::nfc("\xff\xfe"), "\xff\xfe");
    // trimSpaces takes tabs, no-break and ideographic spaces from both ends but leaves line
    // breaks; trimWhitespace takes line breaks as well. Spaces between words stay.
    EXPECT_EQ(Unicode::trimSpaces("\u3000\t a b \u00A0"), "a b");
    EXPECT_EQ(Unicode::trimSpaces("\na\n"), "\na\n");
    EXPECT_EQ(Unicode::trimWhitespace("\n a \r\n"), "a");
}

TEST(UnicodeHelpers, ScalarsAndTheirClasses) {
    struct Case {
        std::string text;
        char32_t scalar;
        std::size_t length;
    };
    // Invalid input gives U+FFFD with a length of 1, so a loop that steps by length moves on and
    // looks at the next byte afresh. "\xC3" is the start of a two-byte character whose second byte
    // is absent.
    const std::vector<Case> cases = {
        {"a", U'a', 1},
        {"\xC3\xA9", U'\u00E9', 2},
        {"\xED\x95\x9C", U'\uD55C', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xFF", U'\uFFFD', 1},
        {"\xC3", U'\uFFFD', 1},
        {"\xED\xA0\x80", U'\uFFFD', 1}, // an encoded surrogate
    };
    for (const auto& c : cases) {
        auto got = Unicode::scalarAt(c.text, 0);
        EXPECT_EQ(got.scalar, c.scalar) << c.text;
        EXPECT_EQ(got.length, c.length) << c.text;
        std::string back;
        Unicode::appendUTF8(back, got.scalar);
        // U+FFFD encodes as its own three bytes and not as the bad input, so the way back holds
        // for valid text alone.
        if (c.scalar != U'\uFFFD') {
            EXPECT_EQ(back, c.text);
        }
    }
    EXPECT_TRUE(Unicode::isLetter(U'\uD55C'));
    EXPECT_TRUE(Unicode::isLetter(U'\u00E9'));
    EXPECT_FALSE(Unicode::isLetter(U'1'));
    EXPECT_TRUE(Unicode::isNumber(U'\u0663')); // Arabic-Indic three
    EXPECT_TRUE(Unicode::isMark(U'\u0301'));
    EXPECT_FALSE(Unicode::isMark(U'_'));
    EXPECT_FALSE(Unicode::isNumber(U'-'));
}
