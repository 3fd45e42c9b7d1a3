// test-label: doccore
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "Support/ArchiveFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <archive.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::makeZip;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// Turns a failed read into its reason so a test can compare it in one line. An exception that is
// not an ArchiveReader::Error passes through to the test, and whatever the sink gathered before
// the failure is dropped.
ArchiveReader::Reason failure(const std::filesystem::path& file, const ArchiveReader::Options& options) {
    ArchiveReader::MemorySink sink;
    try {
        ArchiveReader::read(file, options, sink);
    } catch (const ArchiveReader::Error& error) {
        return error.reason();
    }
    // ASSERT and FAIL need a function returning void, so a read that unexpectedly succeeds is
    // recorded here without stopping. The noReader below only satisfies the return type; no caller
    // expects it.
    ADD_FAILURE() << file << " was read";
    return ArchiveReader::Reason::noReader;
}

// Cancels the token once the first entry is finished.
class CancellingSink : public ArchiveReader::MemorySink {
public:
    // Keeps a reference, so the token must outlive the sink. It has to be the same token the read
    // gets through options.cancel, or cancelling here has no effect on that read.
    explicit CancellingSink(CancelToken& token) : token_(token) {}
    // The base class finishes the entry before the token is cancelled, so that entry is already
    // kept when the reader next looks at the token. The base's result is passed on unchanged.
    bool end() override {
        bool added = MemorySink::end();
        token_.cancel();
        return added;
    }

private:
    CancelToken& token_;
};

} // namespace

TEST(ArchiveReader, KindsAreTheCallers) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("gzip");
    TempFolder folder;
    auto zip = makeZip(folder, "a.zip", {{"a.txt", "hello"}});
    folder.write("plain.txt", "compressed alone");
    ASSERT_EQ(runShell("gzip -k '" + (folder / "plain.txt").string() + "'").status, 0);
    auto gz = folder / "plain.txt.gz";

    // The zip is sound; it is refused only because tar is the one format enabled.
    ArchiveReader::Options tarOnly;
    tarOnly.kinds.allFormats = false;
    tarOnly.kinds.formats = {ARCHIVE_FORMAT_TAR};
    EXPECT_EQ(failure(zip, tarOnly), ArchiveReader::Reason::cannotOpen);

    // A bare stream is no archive unless the caller asks for raw reading.
    EXPECT_EQ(failure(gz, {}), ArchiveReader::Reason::cannotOpen);
    // Filters keep their default here, so the gzip layer is undone and the sink receives the text
    // itself.
    ArchiveReader::Options raw;
    raw.kinds.allFormats = false;
    raw.kinds.raw = true;
    ArchiveReader::MemorySink sink;
    ArchiveReader::read(gz, raw, sink);
    // Must be an ASSERT, since begin() on an empty result could not be dereferenced.
    ASSERT_EQ(sink.names().size(), 1u);
    EXPECT_EQ(sink.members().begin()->second, "compressed alone");

    // With filters off as well, nothing unpacks the gzip layer: the single member is the .gz
    // file's own bytes, which start with the gzip signature 1f 8b.
    ArchiveReader::Options noFilters;
    noFilters.kinds.allFilters = false;
    noFilters.kinds.allFormats = false;
    noFilters.kinds.raw = true;
    ArchiveReader::MemorySink rawBytes;
    ArchiveReader::read(gz, noFilters, rawBytes);
    ASSERT_EQ(rawBytes.names().size(), 1u);
    EXPECT_EQ(rawBytes.members().begin()->second.substr(0, 2), "\x1f\x8b");
}

TEST(ArchiveReader, LimitsAreData) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    const std::string kb(1000, 'x');
    // The sizes fix the limits below: 1000 + 1001 + 5 + 0 = 2006 bytes unpacked, the largest
    // member being 1001. The second "one" replaces the first, yet the bytes of both count towards
    // the total.
    auto zip = makeZip(folder, "a.zip", {{"one", kb}, {"two", kb + "y"}, {"one", "again"}, {"dir/", ""}});
    struct Case {
        const char* what;
        ArchiveReader::Limits limits;
        std::optional<ArchiveReader::Reason> reason;
    };
    // Limits are filled by position: entries, bytes per member, total bytes, the unpacked size
    // from which the ratio counts, and the ratio. Reordering those fields would silently change
    // the cases. A limit is inclusive, so 2006 passes and 2005 fails; a ratio starting at 2007 is
    // never checked, as the total stops at 2006.
    const std::vector<Case> cases = {
        {"no limits", {}, std::nullopt},
        {"member at the limit", {std::nullopt, 1001, std::nullopt, 0, std::nullopt}, std::nullopt},
        {"member one past", {std::nullopt, 1000, std::nullopt, 0, std::nullopt}, ArchiveReader::Reason::tooLarge},
        {"total at the limit", {std::nullopt, std::nullopt, 2006, 0, std::nullopt}, std::nullopt},
        {"total one past", {std::nullopt, std::nullopt, 2005, 0, std::nullopt}, ArchiveReader::Reason::tooLarge},
        // The replaced member adds nothing kept, but the folder after two items is one entry too many.
        {"two kept, then more",
         {2, std::nullopt, std::nullopt, 0, std::nullopt},
         ArchiveReader::Reason::tooManyEntries},
        {"three may be kept", {3, std::nullopt, std::nullopt, 0, std::nullopt}, std::nullopt},
        {"ratio from the start", {std::nullopt, std::nullopt, std::nullopt, 0, 1}, ArchiveReader::Reason::tooLarge},
        {"ratio not yet checked", {std::nullopt, std::nullopt, std::nullopt, 2007, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        ArchiveReader::Options options;
        options.limits = c.limits;
        ArchiveReader::MemorySink sink;
        // Stays empty when the read completes, which is what the cases expecting nullopt compare
        // against.
        std::optional<ArchiveReader::Reason> got;
        try {
            ArchiveReader::read(zip, options, sink);
        } catch (const ArchiveReader::Error& error) {
            got = error.reason();
        }
        EXPECT_EQ(got, c.reason) << c.what;
        // Contents are checked only after a complete read, as a limit may stop it partway. A
        // repeated name keeps its first place in names() but takes the later data, and the folder
        // is not listed.
        if (!got) {
            EXPECT_EQ(sink.names(), (std::vector<std::string>{"one", "two"})) << c.what;
            EXPECT_EQ(sink.members()["one"], "again") << c.what;
        }
    }
}

TEST(ArchiveReader, CancelStopsBeforeTheNextEntry) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto zip = makeZip(folder, "a.zip", {{"one", "1"}, {"two", "2"}});
    CancelToken token;
    CancellingSink sink(token);
    ArchiveReader::Options options;
    options.cancel = &token;
    EXPECT_THROW(ArchiveReader::read(zip, options, sink), CancelledError);
    // The entry finished before the cancel stays in the sink although read() threw; "two" never
    // reaches it.
    EXPECT_EQ(sink.names(), std::vector<std::string>{"one"});
}

TEST(ArchiveReader, PassphraseOpensEncryptedMembers) {
    KEST_REQUIRE_PROGRAM("zip");
    TempFolder folder;
    folder.write("in/secret.txt", "the words");
    ASSERT_EQ(runShell("cd '" + (folder / "in").string() + "' && zip -q -P 'pa ss' ../e.zip secret.txt").status, 0);
    // A missing passphrase and a wrong one give the same reason, so a caller cannot tell them
    // apart by it.
    EXPECT_EQ(failure(folder / "e.zip", {}), ArchiveReader::Reason::badData);
    ArchiveReader::Options wrong;
    wrong.passphrase = "nope";
    EXPECT_EQ(failure(folder / "e.zip", wrong), ArchiveReader::Reason::badData);
    ArchiveReader::Options right;
    right.passphrase = "pa ss";
    ArchiveReader::MemorySink sink;
    ArchiveReader::read(folder / "e.zip", right, sink);
    EXPECT_EQ(sink.members()["secret.txt"], "the words");
}

// A name stored without a charset comes out as its bytes; a flagged UTF-8 name
// comes out as UTF-8 whatever locale the process runs in.
TEST(ArchiveReader, NamesAsUTF8OrAsStored) {
    KEST_REQUIRE_PROGRAM("zip");
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    // C7 D1 is not valid UTF-8, because D1 cannot be a continuation byte. A reader that insisted
    // on converting names could not return it intact.
    const std::string korean = "\xC7\xD1.txt"; // 한 in the Korean legacy charset
    folder.write("raw/" + korean, "legacy");
    // Zipping from inside the folder keeps "raw/" out of the stored name, so it equals korean byte
    // for byte.
    ASSERT_EQ(runShell("cd '" + (folder / "raw").string() + "' && LC_ALL=C zip -q ../raw.zip *").status, 0);
    auto flagged = makeZip(folder, "utf8.zip", {{"한글.txt", "unicode"}});
    for (const auto& [file, name] :
         {std::pair{folder / "raw.zip", korean}, std::pair{flagged, std::string("한글.txt")}}) {
        ArchiveReader::MemorySink sink;
        ArchiveReader::read(file, {}, sink);
        EXPECT_EQ(sink.names(), std::vector<std::string>{name}) << file;
    }
}

// binutils writes a member's mode without its file-type bits by default.
TEST(ArchiveReader, ArMembersWithABareModeAreFiles) {
    KEST_REQUIRE_PROGRAM("ar");
    TempFolder folder;
    folder.write("notes.txt", "kept in an ar archive\n");
    ASSERT_EQ(runShell("cd '" + folder.path().string() + "' && ar rcD lib.ar notes.txt").status, 0);
    ArchiveReader::MemorySink sink;
    ArchiveReader::read(folder / "lib.ar", {}, sink);
    // If the reader skipped members lacking the regular-file bits, the sink would be empty and the
    // test would stop here, before begin() is used.
    ASSERT_EQ(sink.names().size(), 1u);
    EXPECT_EQ(sink.members().begin()->second, "kept in an ar archive\n");
}
