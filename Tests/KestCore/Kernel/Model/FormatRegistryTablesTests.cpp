// test-label: fixed-start
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using namespace KestCore;

namespace {

// Order matters: two formats or two names swapped change it as a lost one does.
std::uint64_t digest(const std::vector<FormatInfo>& formats) {
    // The hash is order dependent because each byte is mixed into the running value before the
    // multiply, and the unsigned overflow simply wraps. The expected digest in the built-in list
    // test holds only for this start value, this multiplier and this order of fields.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto add = [&](std::string_view text) {
        for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ULL;
        // Closes each text with a byte that UTF-8 never contains, so "ab" then "c" hashes
        // differently from "a" then "bc".
        hash = (hash ^ 0xff) * 0x100000001b3ULL;
    };
    for (const FormatInfo& format : formats) {
        add(format.id.raw);
        add(FormatFamilies::raw(format.family));
        // The flags become one text with fixed places: a read-only package that is not camera raw
        // gives "r-p".
        add(std::string{format.readOnly ? 'r' : '-', format.cameraRaw ? 'c' : '-', format.package ? 'p' : '-'});
        for (const std::string& name : format.extensions) add(name);
    }
    return hash;
}

// What a registry of these formats answers, worked out the plain way: maps
// where the first format of an id or a name wins.
struct Plain {
    // Points into the vector given to the constructor, so that vector must outlive this object and
    // must not grow or be reassigned meanwhile.
    std::unordered_map<std::string, const FormatInfo*> byID;
    std::unordered_map<std::string, FormatID> byName;

    explicit Plain(const std::vector<FormatInfo>& formats) {
        for (const FormatInfo& format : formats) {
            // try_emplace leaves an existing key alone, which is what makes the first entry win;
            // operator[] with an assignment would let the last one win.
            byID.try_emplace(format.id.raw, &format);
            for (const std::string& name : format.extensions) byName.try_emplace(name, format.id);
        }
    }
    // Lowercases, then strips dots at both ends only: ".tgz." is looked up as "tgz", while
    // "tar..gz" keeps its inner dots. Spaces stay, so " png" is not looked up as "png".
    std::optional<FormatID> canonical(std::string_view text) const {
        std::string key = Unicode::lowercase(text);
        while (!key.empty() && key.front() == '.') key.erase(0, 1);
        while (!key.empty() && key.back() == '.') key.pop_back();
        auto found = byName.find(key);
        return found == byName.end() ? std::nullopt : std::optional<FormatID>(found->second);
    }
};

// Every way a registry can be asked about one text agrees with the plain maps.
void expectSameAnswers(const FormatRegistry& registry, const Plain& plain, const std::string& text) {
    // Goes through FormatID's own raw text, so the lookup uses the same form of the id that the
    // registry calls below are given.
    const auto known = plain.byID.find(FormatID(text).raw);
    const FormatInfo* info = known == plain.byID.end() ? nullptr : known->second;
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_EQ(registry.canonical(text), plain.canonical(text));
    // A text that names no format normalizes to an id made from the text itself, not to an empty
    // result.
    EXPECT_EQ(registry.normalize(text), plain.canonical(text).value_or(FormatID(text)));
    EXPECT_EQ(registry.isKnown(FormatID(text)), info != nullptr);
    EXPECT_EQ(registry.familyOf(FormatID(text)), info ? std::optional(info->family) : std::nullopt);
    EXPECT_EQ(registry.isReadOnly(FormatID(text)), info && info->readOnly);
    // Compared by value, since the registry's entry need not be the same object as the one in the
    // list. The assertion on both pointers comes first, so a non-null got also means info can be
    // dereferenced.
    const FormatInfo* got = registry.info(FormatID(text));
    ASSERT_EQ(got != nullptr, info != nullptr);
    if (got) {
        EXPECT_EQ(*got, *info);
    }
}

std::vector<std::string> oddTexts() {
    return {"",     ".",      "..",         "JPEG",        ".tgz.",    "..PNG.", "Tar.GZ", "tar..gz",
            "tar",  ".gz",    "gz.",        "folder",      "FOLDER",   " png",   "png ",   "jpg|jpeg",
            "!rar", "kepub.", "KEPUB.EPUB", "JP\xC3\x89G", "\xC3\xA9", "PnG",    "x",      "tar.gz.tar",
            "a|b",  "zzzz",   "ÄRGER",      "dicom",       "\xFF\xFE", "3MF",    "C++",    "usdz"};
}

} // namespace

// Pins ids, families, flags, names and their order in one number, so a deliberate change to the
// built-in list needs a new digest here.
TEST(FormatRegistryTables, TheBuiltInListIsTheOneTheTableStringsAlwaysMade) {
    // Taken from the registry that parsed the strings at each start.
    EXPECT_EQ(digest(FormatRegistry::builtIn()), 0x58fdca48b3d7f596ULL);
    EXPECT_EQ(FormatRegistry::shared().formats(), FormatRegistry::builtIn());
}

TEST(FormatRegistryTables, TheSharedRegistryAnswersAsMapsOfItsListWould) {
    const auto& formats = FormatRegistry::builtIn();
    const Plain plain(formats);
    const FormatRegistry& shared = FormatRegistry::shared();
    // Built here from the same list, so that a registry constructed from a vector and the shared
    // one must pass identical checks.
    const FormatRegistry own(formats);
    for (const FormatRegistry* registry : {&shared, &own}) {
        for (const FormatInfo& format : formats) {
            expectSameAnswers(*registry, plain, format.id.raw);
            for (const std::string& name : format.extensions) {
                expectSameAnswers(*registry, plain, name);
                expectSameAnswers(*registry, plain, Unicode::uppercase(name));
                expectSameAnswers(*registry, plain, "." + name + ".");
            }
        }
        for (const std::string& text : oddTexts()) expectSameAnswers(*registry, plain, text);
        for (const auto& family : FormatFamilies::all()) {
            // Gathered in list order, and the vectors are compared element by element, so the
            // registry must keep that order too. A family without formats expects an empty vector.
            std::vector<FormatID> ids;
            for (const FormatInfo& format : formats)
                if (format.family == family.family) ids.push_back(format.id);
            EXPECT_EQ(registry->formatsIn(family.family), ids) << family.raw;
        }
        std::vector<FormatID> raw;
        for (const FormatInfo& format : formats)
            if (format.cameraRaw) raw.push_back(format.id);
        EXPECT_EQ(registry->cameraRaw(), raw);
        // Equal sizes, together with finding every plain key below, rule out extra entries in the
        // registry's maps.
        EXPECT_EQ(registry->byID().size(), plain.byID.size());
        EXPECT_EQ(registry->byExtension().size(), plain.byName.size());
        for (const auto& [name, id] : plain.byName) EXPECT_EQ(registry->byExtension().at(name), id) << name;
        for (const auto& [id, info] : plain.byID) EXPECT_EQ(registry->byID().at(FormatID(id)), *info) << id;
    }
}

// A list of its own, with what the built-in one never has: repeated ids and
// names, names in capitals, and a name that is another format's id.
TEST(FormatRegistryTables, AListWithRepeatsAnswersWithItsFirstEntries) {
    std::vector<FormatInfo> formats = FormatRegistry::family(FormatFamily::data, "a|b !c|a|b  d|Up", false);
    for (FormatInfo& more : FormatRegistry::family(FormatFamily::text, "a|e c b|a", false))
        formats.push_back(std::move(more));
    FormatInfo package;
    package.id = FormatID("pages");
    package.family = FormatFamily::document;
    package.extensions = {"pages", "c"};
    package.package = package.readOnly = true;
    formats.push_back(package);
    // Made only after the last push_back: a later one could reallocate the vector and leave the
    // pointers in byID dangling.
    const Plain plain(formats);
    const FormatRegistry registry(formats);
    for (const std::string text : {"a", "b", "c", "d", "e", "up", "Up", "UP", "pages", ".c.", "", "x"})
        expectSameAnswers(registry, plain, text);
    // Repeats are dropped from lookups by id, not from family lists: "a" is first a data format,
    // so familyOf gives data, yet the text family still lists its own "a".
    EXPECT_EQ(registry.formatsIn(FormatFamily::text), (std::vector<FormatID>{"a", "c", "b"}));

    // A copy answers from the lists it shares with the first.
    const FormatRegistry copy = registry;
    for (const std::string text : {"a", "b", "c", "up", "pages"}) expectSameAnswers(copy, plain, text);
    EXPECT_EQ(FormatRegistry().canonical("png"), std::nullopt);
    EXPECT_TRUE(FormatRegistry().formats().empty());
}
