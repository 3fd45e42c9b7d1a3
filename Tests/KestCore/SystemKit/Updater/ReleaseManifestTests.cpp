// test-label: updater
#include "KestCore/SystemKit/Updater/AppVersion.hpp"
#include "KestCore/SystemKit/Updater/DesktopRelease.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using Order = AppVersion::Order;

namespace {

// Checks by tables of inputs how version texts are ordered and how a release manifest is decoded.
// Comparing versions rests on splitting a text into numbers, and the test of the system minimum
// builds on that order. The manifest tests start from one valid manifest and alter it, so that a
// refusal, thrown as JsonError, can be traced to the alteration. The size limit is tried at its
// exact value and one byte above it.
TEST(AppVersion, ComparesDottedTextsByTheirNumbers) {
    // Pieces compare as numbers: 10 is above 9, so "1.10" is newer than "1.9", where plain text
    // order would say the opposite. Missing pieces count as 0, so "1.2" equals "1.2.0". Empty
    // pieces are dropped, so "1..2" reads as 1, 2. What follows the leading digits is ignored, so
    // "2.0b1" reads as 2, 0.
    struct Case {
        const char* a;
        const char* b;
        Order order;
    } const cases[] = {
        {"1.10", "1.9", Order::descending},
        {"1.9", "1.10", Order::ascending},
        {"1.2", "1.2.0", Order::same},
        {"1.2.0.0", "1.2", Order::same},
        {"2.0b1", "2.0", Order::same},
        {"beta.3", "2", Order::ascending},
        {"1.2.3", "1.2", Order::descending},
        {"1.2", "1.2.3", Order::ascending},
        {"1..2", "1.2", Order::same},
        {".1.2.", "1.2", Order::same},
        {"2.0-beta3", "2", Order::same},
        {"", "0", Order::same},
        {"0", "0.0.1", Order::ascending},
        // A leading number too large for 64 bits reads as 0.
        {"1.99999999999999999999", "1.0", Order::same},
        {"1.9223372036854775807", "1.9223372036854775806", Order::descending},
        // Numeric characters of other scripts end the run but read as 0.
        {"1.\xef\xbc\x90", "1.0", Order::same},   // full-width zero
        {"1.\xef\xbc\x95", "1.0", Order::same},   // full-width five
        {"1.\xc2\xb2", "1.0", Order::same},       // superscript two
        {"1.2\xc2\xb2", "1.0", Order::same},      // the whole run 2² reads as 0
        {"1.\xd9\xa3", "1.0", Order::same},       // Arabic-Indic three
        {"1.7x\xc2\xb2", "1.7", Order::same},     // the rest after the run is ignored
        {"-1", "0", Order::same},                 // no sign: "-" is no number
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppVersion::compare(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(AppVersion, ReadsTheNumericPartsOfEachPiece) {
    EXPECT_EQ(AppVersion::parts("1.10.3"), (std::vector<std::int64_t>{1, 10, 3}));
    EXPECT_EQ(AppVersion::parts("1.2b7"), (std::vector<std::int64_t>{1, 2}));
    // A piece without leading digits becomes 0 and keeps its place, so the 2 stays the second
    // number. An empty piece is dropped instead, which is why "..." gives an empty list.
    EXPECT_EQ(AppVersion::parts("beta.2"), (std::vector<std::int64_t>{0, 2}));
    EXPECT_TRUE(AppVersion::parts("").empty());
    EXPECT_TRUE(AppVersion::parts("...").empty());
}

TEST(AppVersion, TheCurrentVersionIsTheBuildsAndNewerReleasesAreNewerThanIt) {
    const std::string current = AppVersion::current();
    ASSERT_FALSE(current.empty());
    // Holds as long as the build's own first number stays below 9999.
    EXPECT_EQ(AppVersion::compare("9999", current), Order::descending);
    EXPECT_EQ(AppVersion::compare(current, current), Order::same);
}

// The running version must be equal to the minimum or newer, and an empty minimum asks for
// nothing. Against "2.36", "2.37" fails on the second number and "3" already on the first.
TEST(AppVersion, TheSystemMinimumIsTheLowestCLibrary) {
    struct Case {
        const char* running;
        const char* minimum;
        bool holds;
    } const cases[] = {
        {"2.36", "", true},     {"2.36", "2.36", true}, {"2.36", "2.36.0", true}, {"2.36", "2.31", true},
        {"2.36", "2.37", false}, {"2.36", "3", false},  {"13.0.0", "13", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppVersion::satisfies(c.running, c.minimum), c.holds) << c.running << " vs " << c.minimum;
    // The real system version differs between machines, so these checks use minimums whose answer
    // does not depend on it: none, the system's own version, and one far out of reach.
    EXPECT_TRUE(AppVersion::systemSatisfies(""));
    EXPECT_TRUE(AppVersion::systemSatisfies(AppVersion::systemVersion()));
    EXPECT_FALSE(AppVersion::systemSatisfies("999"));
}

// Builds a new valid manifest on each call, so a test can alter its copy without touching
// another's.
Json release() {
    return Json{{"version", "9.0"},
                {"build", 900},
                {"url", "https://example.org/kestrand-9.0.zip"},
                {"sha256", "AB12"},
                {"size", 1234},
                {"minimumSystem", "2.31"},
                {"releasedAt", "2026-12-01"},
                {"notes", {"one", "two"}}};
}

TEST(DesktopRelease, DecodesEveryKeyAndIgnoresOthers) {
    Json doc = release();
    doc["channel"] = "beta";
    // Differs from "version" by its capital and holds a number. Keys must match exactly: if this
    // one were taken for the version, its type would make the decoding fail.
    doc["Version"] = 3;
    const DesktopRelease r = DesktopRelease::decode(JsonText::write(doc));
    EXPECT_EQ(r.version, "9.0");
    EXPECT_EQ(r.build, 900);
    EXPECT_EQ(r.url, "https://example.org/kestrand-9.0.zip");
    EXPECT_EQ(r.sha256, "AB12");
    EXPECT_EQ(r.size, 1234);
    EXPECT_EQ(r.minimumSystem, "2.31");
    EXPECT_EQ(r.releasedAt, "2026-12-01");
    EXPECT_EQ(r.notes, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(DesktopRelease::fromJson(r.toJson()), r);
    // The extra keys are gone from the written form, which equals the manifest as it was before
    // they were added.
    EXPECT_EQ(r.toJson(), release());
}

TEST(DesktopRelease, RefusesAManifestThatIsNotExactlyARelease) {
    struct Case {
        const char* what;
        std::function<std::string()> body;
    };
    // Returns a function that writes the valid manifest with one key replaced. Key and value are
    // captured by copy, because the function runs in the loop below, long after this call has
    // returned.
    const auto with = [](const char* key, Json value) {
        return [key, value] {
            Json doc = release();
            doc[key] = value;
            return JsonText::write(doc);
        };
    };
    const auto without = [](const char* key) {
        return [key] {
            Json doc = release();
            doc.erase(key);
            return JsonText::write(doc);
        };
    };
    const Case cases[] = {
        {"no releasedAt", without("releasedAt")},
        {"no notes", without("notes")},
        {"no version", without("version")},
        {"build as a string", with("build", "900")},
        {"size as a string", with("size", "1234")},
        {"version as a number", with("version", 9)},
        {"null url", with("url", nullptr)},
        {"build fractional", with("build", 1.5)},
        {"a note that is no string", with("notes", Json::array({"one", 2}))},
        {"url that does not parse", with("url", "no url at all")},
        {"url with a space in the host", with("url", "https://exa mple.org/a.zip")},
        {"an array", [] { return std::string("[1,2]"); }},
        {"no JSON", [] { return std::string("<html>not found</html>"); }},
        {"cut off", [] { return JsonText::write(release()).substr(0, 40); }},
        {"empty", [] { return std::string(); }},
        {"2 MiB",
         [] {
             Json doc = release();
             // 2u << 20 is 2,097,152 characters. Unknown keys are ignored, so the manifest is
             // valid in all but its length.
             doc["padding"] = std::string(2u << 20, 'x');
             return JsonText::write(doc);
         }},
        {"nested 1,000 deep",
         [] {
             std::string deep = std::string(1000, '[') + std::string(1000, ']');
             std::string doc = JsonText::write(release());
             // Takes off the closing brace, adds the nested arrays under an unknown key and closes
             // the object again. This needs the written text to end with the brace itself. The
             // result is well-formed, so the depth is what gets it refused.
             return doc.substr(0, doc.size() - 1) + ",\"deep\":" + deep + "}";
         }},
    };
    for (const Case& c : cases) EXPECT_THROW(DesktopRelease::decode(c.body()), JsonError) << c.what;
}

TEST(DesktopRelease, TakesAManifestJustUnderTheCap) {
    Json doc = release();
    // The compact length without padding, plus the 13 characters that the empty padding entry
    // adds. Filling the rest with x, which takes one byte and needs no escape, brings the body to
    // exactly maxManifestBytes. Both writes must use the same format or the sum would be off.
    const std::size_t base = JsonText::write(doc, {-1}).size() + std::string(",\"padding\":\"\"").size();
    doc["padding"] = std::string(DesktopRelease::maxManifestBytes - base, 'x');
    const std::string body = JsonText::write(doc, {-1});
    ASSERT_EQ(body.size(), DesktopRelease::maxManifestBytes);
    EXPECT_EQ(DesktopRelease::decode(body).version, "9.0");
    // A trailing space is valid JSON, so this fails for its length alone: the limit itself is
    // allowed and one byte more is not.
    EXPECT_THROW(DesktopRelease::decode(body + " "), JsonError);
}

} // namespace
