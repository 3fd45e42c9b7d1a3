// test-label: update-install
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/SystemKit/Updater/UpdateVerifier.hpp"
#include "Support/SignedBundle.hpp"
#include "Support/SigningKey.hpp"
#include "Support/TestSupport.hpp"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::SigningKey;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

const char* const appID = "org.example.Tested";

// Fixes the application id, so that every build made here matches the `appID` the verifier is
// asked about.
fs::path buildFolder(const TempFolder& folder, const std::string& version, const std::string& build) {
    return KestTest::buildFolder(folder, appID, version, build);
}

using KestTest::makeBundle;
using KestTest::signBundle;

// Replaces the list with `text` and signs it again with `key`.
void resign(const fs::path& bundle, const std::string& text, const SigningKey& key) {
    // The new list must be in place before it is signed, because `sign` reads the file inside the
    // bundle. The old files are removed first since `copy_file` without options fails on an
    // existing target.
    const fs::path list = bundle / "_signature/files.json";
    fs::remove(list);
    {
        // The new files are prepared outside the bundle, so no stray file lands in the tree being
        // checked; this folder goes away at the end of the block.
        TempFolder scratch;
        const auto written = scratch.write("files.json", text);
        fs::copy_file(written, list);
        const auto signature = key.sign(list);
        // An Ed25519 signature is 64 bytes long. The ASSERT leaves only this helper, so the
        // calling test goes on with the new list beside the old signature.
        ASSERT_EQ(signature.size(), 64u);
        fs::remove(bundle / "_signature/files.sig");
        fs::copy_file(scratch.write("files.sig", Base64::encode(signature) + "\n"), bundle / "_signature/files.sig");
    }
}

// Holds two key pairs, of which `ours` signs the bundles and `other` stands for a key that is not
// accepted, and one build folder from which the tests sign their bundles. The usual path is to
// sign a fresh bundle, alter it or its list, and ask the verifier with the raw public key. Changes
// made through `resign` carry a valid signature and so reach the checks on the list itself, while
// direct edits leave the tree and its signed list at odds.
class UpdateVerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("openssl");
        KEST_REQUIRE_PROGRAM("python3");
        KEST_REQUIRE_PROGRAM("sha256sum");
        ours = SigningKey::make(folder, "ours");
        other = SigningKey::make(folder, "other");
        ASSERT_TRUE(ours && other) << "openssl could not make Ed25519 keys";
        // Made once per test and reused by `signedBundle`; the cases that alter the version depart
        // from this 2.0.0.
        build = buildFolder(folder, "2.0.0", "212");
    }
    // A freshly signed bundle of that name.
    fs::path signedBundle(const std::string& name) {
        // Signing is checked with EXPECT because ASSERT cannot be used in a function that returns
        // a value. A failure here is reported, but the path is still returned.
        const fs::path bundle = makeBundle(folder, name);
        EXPECT_EQ(signBundle(build, bundle, *ours), 0);
        return bundle;
    }
    TempFolder folder;
    std::optional<SigningKey> ours, other;
    fs::path build;
};

} // namespace

TEST_F(UpdateVerifierTest, SignBundleWritesTheBuildNumberAsAnInteger) {
    struct Case {
        const char* build;
        std::int64_t written;
    };
    // An empty build number is written as 0, not left out or written as text. The number is also
    // part of the bundle's name and version, giving `numbered212` with `3.212`, and `numbered`
    // with `3.`.
    for (const Case c : {Case{"212", 212}, Case{"", 0}}) {
        SCOPED_TRACE(c.build);
        const fs::path bundle = makeBundle(folder, std::string("numbered") + c.build);
        ASSERT_EQ(signBundle(buildFolder(folder, std::string("3.") + c.build, c.build), bundle, *ours), 0);
        const Json doc = JsonText::parse(KestTest::readText(bundle / "bundle.json"));
        // Checked before the value is read, so a build written as the text "212" fails here rather
        // than in the conversion.
        ASSERT_TRUE(doc["build"].is_number_integer());
        EXPECT_EQ(doc["build"].get<std::int64_t>(), c.written);
        EXPECT_EQ(doc["id"], appID);
        EXPECT_EQ(doc["version"], std::string("3.") + c.build);
    }
    // A build number that is not a whole number signs nothing.
    const fs::path bundle = makeBundle(folder, "badnumber");
    // "12b" starts with digits, so a parser that stops at the first bad character would take it as
    // 12; signing has to fail instead.
    EXPECT_NE(signBundle(buildFolder(folder, "4.0", "12b"), bundle, *ours), 0);
    EXPECT_FALSE(fs::exists(bundle / "_signature/files.sig"));
}

TEST_F(UpdateVerifierTest, AcceptsTheSignedTreeUnderAnyListedKey) {
    const fs::path bundle = signedBundle("good");
    EXPECT_TRUE(UpdateVerifier::isSignedByUs(bundle, appID, {ours->publicRaw}));
    // The matching key comes second, which shows that a key that does not fit does not end the
    // search.
    EXPECT_TRUE(UpdateVerifier::isSignedByUs(bundle, appID, {other->publicRaw, ours->publicRaw}));
    EXPECT_FALSE(UpdateVerifier::isSignedByUs(bundle, appID, {other->publicRaw}));
    // With no keys configured nothing is accepted, however good the signature.
    EXPECT_FALSE(UpdateVerifier::isSignedByUs(bundle, appID, {}));
    // The signature is good but the id is another one, so a bundle signed by us for a different
    // application is refused.
    EXPECT_FALSE(UpdateVerifier::isSignedByUs(bundle, "org.example.Other", {ours->publicRaw}));
    EXPECT_FALSE(UpdateVerifier::isSignedByUs(bundle / "missing", appID, {ours->publicRaw}));
    // The signed folder reached through a link is not taken.
    fs::create_directory_symlink(bundle, folder / "linked");
    EXPECT_FALSE(UpdateVerifier::isSignedByUs(folder / "linked", appID, {ours->publicRaw}));
}

// Every case alters a bundle of its own that was accepted just before, so the refusal can only
// come from that change.
TEST_F(UpdateVerifierTest, RefusesATreeThatDiffersFromItsList) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    };
    // Removing first makes a new file whose mode follows the umask instead of the old file's mode.
    // The cases that rewrite the library therefore set 0644 again, so that its content is the only
    // difference. A file that does not exist yet is simply created.
    const auto overwrite = [](const fs::path& file, const std::string& bytes) {
        fs::remove(file);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    };
    const Case cases[] = {
        {"one byte of a file, same size",
         [&](const fs::path& b) {
             // Only the byte at offset 2500 changes and the length stays 5000, so comparing sizes
             // would not notice; the digest has to.
             std::string bytes(5000, 'L');
             bytes[2500] = 'M';
             overwrite(b / "lib/libpart.so", bytes);
             ::chmod((b / "lib/libpart.so").c_str(), 0644);
         }},
        {"a file one byte longer",
         [&](const fs::path& b) {
             overwrite(b / "lib/libpart.so", std::string(5001, 'L'));
             ::chmod((b / "lib/libpart.so").c_str(), 0644);
         }},
        {"an extra file", [&](const fs::path& b) { overwrite(b / "lib/extra", ""); }},
        {"an extra folder", [](const fs::path& b) { fs::create_directory(b / "more"); }},
        {"a missing file", [](const fs::path& b) { fs::remove(b / "lib/libpart.so"); }},
        {"a missing folder", [](const fs::path& b) { fs::remove(b / "share/empty"); }},
        {"a link beside the files", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "lib/link"); }},
        {"a listed file become a link",
         [](const fs::path& b) {
             // The relative link resolves from `lib` to the moved file, so reading through it
             // still gives the listed bytes. The entry must be refused for being a link, and
             // `real.so` is now an unlisted file as well.
             fs::rename(b / "lib/libpart.so", b / "real.so");
             fs::create_symlink("../real.so", b / "lib/libpart.so");
         }},
        {"a listed folder become a link",
         [](const fs::path& b) {
             // `fs::remove` takes away a folder only when it is empty, which this one is.
             fs::remove(b / "share/empty");
             fs::create_directory_symlink("/", b / "share/empty");
         }},
        {"a pipe", [](const fs::path& b) { ::mkfifo((b / "lib/pipe").c_str(), 0644); }},
        {"a program no longer executable", [](const fs::path& b) { ::chmod((b / "Kestrand").c_str(), 0644); }},
        {"a library made executable", [](const fs::path& b) { ::chmod((b / "lib/libpart.so").c_str(), 0755); }},
        {"a set-id program", [](const fs::path& b) { ::chmod((b / "Kestrand").c_str(), 04755); }},
        {"a sticky folder", [](const fs::path& b) { ::chmod((b / "lib").c_str(), 01755); }},
        {"bundle.json of another version",
         [&](const fs::path& b) {
             // The signed list still has the version and digest of the original `bundle.json`, so
             // a well-formed replacement does not match it.
             overwrite(b / "bundle.json", "{\"id\":\"org.example.Tested\",\"version\":\"9.0\",\"build\":1}");
         }},
        {"an extra file among the signature's", [&](const fs::path& b) { overwrite(b / "_signature/extra", ""); }},
        {"a list with one more byte",
         [&](const fs::path& b) {
             // A trailing space leaves the JSON meaning the same, so this shows that the signature
             // covers the exact bytes of the list and not its parsed content.
             overwrite(b / "_signature/files.json", KestTest::readText(b / "_signature/files.json") + " ");
         }},
        {"no signature", [](const fs::path& b) { fs::remove(b / "_signature/files.sig"); }},
        {"a signature by another key",
         [&](const fs::path& b) {
             // The signature is computed before `overwrite` runs. It is a valid one over the
             // unchanged list, only by a key that is not accepted.
             overwrite(b / "_signature/files.sig", Base64::encode(other->sign(b / "_signature/files.json")));
         }},
        {"a list signed again by another key",
         [&](const fs::path& b) { resign(b, KestTest::readText(b / "_signature/files.json"), *other); }},
        {"the signature a link to a good one",
         [&](const fs::path& b) {
             // The signature moves beside the bundle, not into it, so the tree gains no extra
             // file. The link leads to the right bytes and is refused all the same.
             fs::rename(b / "_signature/files.sig", b / "../moved.sig");
             fs::create_symlink(b / "../moved.sig", b / "_signature/files.sig");
         }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bundle = signedBundle("case" + std::to_string(index++));
        // Without this check, a bundle that was bad from the start would make every case pass.
        ASSERT_TRUE(UpdateVerifier::isSignedByUs(bundle, appID, {ours->publicRaw}));
        c.change(bundle);
        EXPECT_FALSE(UpdateVerifier::isSignedByUs(bundle, appID, {ours->publicRaw}));
    }
}

TEST_F(UpdateVerifierTest, RefusesSignedListsThatAreMalformed) {
    // Each list is signed by our key: the list itself must still be sound.
    const fs::path bundle = signedBundle("lists");
    const std::string good = KestTest::readText(bundle / "_signature/files.json");
    Json list = JsonText::parse(good);
    // Each change works on its own copy of the parsed list, so the cases do not build up on each
    // other. The result is the whole list as text, ready for `resign`.
    const auto with = [&](const std::function<void(Json&)>& change) {
        Json copy = list;
        change(copy);
        return copy.dump();
    };
    // Entries as listed: Kestrand, bundle.json, lib, lib/libpart.so, share, share/empty, share/<odd name>.
    ASSERT_EQ(list["entries"].size(), 7u);
    // `valid` is true for the unchanged list alone. That case is the control: it shows that a list
    // rewritten by `dump` and signed again is accepted, so the other refusals are not caused by
    // the rewriting.
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"the same list written again", with([](Json&) {}), true},
        {"another id", with([](Json& l) { l["id"] = "org.example.Other"; }), false},
        {"another version", with([](Json& l) { l["version"] = "2.0.1"; }), false},
        {"entries out of order", with([](Json& l) { std::swap(l["entries"][0], l["entries"][1]); }), false},
        {"an entry twice", with([](Json& l) { l["entries"].insert(l["entries"].begin() + 1, l["entries"][0]); }),
         false},
        {"a path with ..", with([](Json& l) { l["entries"][6]["path"] = "share/../x"; }), false},
        {"an absolute path", with([](Json& l) { l["entries"][0]["path"] = "/Kestrand"; }), false},
        {"a path in the signature folder", with([](Json& l) { l["entries"][6]["path"] = "_signature/x"; }), false},
        {"a mode outside the two", with([](Json& l) { l["entries"][0]["mode"] = 0777; }), false},
        {"a size as text", with([](Json& l) { l["entries"][0]["size"] = "20"; }), false},
        {"an upper-case digest",
         with([](Json& l) {
             // Upper-case hex stands for the same digest value, so only the spelling is at fault.
             // The cast to `unsigned char` is needed because `toupper` is undefined for negative
             // values.
             std::string d = l["entries"][0]["sha256"];
             for (auto& ch : d) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             l["entries"][0]["sha256"] = d;
         }),
         false},
        {"a link type", with([](Json& l) { l["entries"][5]["type"] = "link"; }), false},
        {"no entries", with([](Json& l) { l.erase("entries"); }), false},
        {"nesting past the bound", std::string(600, '[') + std::string(600, ']'), false},
        {"not JSON", "not json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One bundle serves all cases, because `resign` replaces both the list and its signature
        // and nothing of the previous case remains.
        resign(bundle, c.text, *ours);
        EXPECT_EQ(UpdateVerifier::isSignedByUs(bundle, appID, {ours->publicRaw}), c.valid);
    }
    // A signed list past 4 MiB is not read.
    Json big = list;
    // The padding alone is as long as the bound, so the entries and punctuation around it push the
    // text past it.
    big["padding"] = std::string(UpdateVerifier::maxListBytes, ' ');
    resign(bundle, big.dump(), *ours);
    EXPECT_FALSE(UpdateVerifier::isSignedByUs(bundle, appID, {ours->publicRaw}));
}

// Bad items are dropped one by one and do not spoil the good ones beside them; the keys come back
// decoded and in the order they were configured.
TEST(UpdateVerifier, KeysFromAConfiguredList) {
    const std::string a(32, 'a'), b(32, 'b');
    // 32 bytes are ten groups of three and two left over, so each key becomes 44 characters ending
    // in one `=`.
    const std::string ea = Base64::encode(a), eb = Base64::encode(b);
    struct Case {
        std::string configured;
        std::vector<std::string> keys;
    };
    // Blanks, tabs, line breaks, commas and semicolons all separate keys. A 31-byte key also
    // encodes to 44 characters, so the length has to be judged after decoding. Cutting a good key
    // to 43 characters removes just its padding, and that is refused too.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {ea, {a}},
        {ea + " " + eb, {a, b}},
        {ea + "," + eb + ";", {a, b}},
        {"\n" + ea + "\t\n", {a}},
        {Base64::encode(std::string(31, 'a')) + " " + eb, {b}},
        {"not*base64 " + ea, {a}},
        {ea.substr(0, 43), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(UpdateVerifier::keysFrom(c.configured), c.keys);
    }
}
