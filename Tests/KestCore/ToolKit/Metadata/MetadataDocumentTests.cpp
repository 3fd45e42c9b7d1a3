// test-label: metadata
#include "KestCore/ToolKit/Metadata/MetadataDocument.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace KestCore;

namespace {

using Kind = MetadataField::Kind;
using Scalars = std::vector<MetadataScalar>;

// Tests the editable model of a file's metadata without any file. Each test builds a
// MetadataDocument from a list of fields, most often the one in sample, edits it and then looks at
// the fields, the undo history and the id of the field being typed in. The field tests cover how a
// value's text becomes a typed value and how an id joins group and key. The later document tests
// cover the views derived from the fields: removed, changed, filtered and the property dictionary.
MetadataField field(MetadataGroup group, std::string key, std::string value, Kind kind = Kind::text) {
    return MetadataField{group, std::move(key), std::move(value), kind};
}

// The order matters, because tests reach fields by index: 0 is DateTimeOriginal, 1 is FNumber and
// 5 is Artist. A new field should go at the end, and tests that list all ids would need it too.
MetadataDocument sample() {
    return MetadataDocument::read({
        field(MetadataGroup::exif, "DateTimeOriginal", "2024:05:01 10:00:00"),
        field(MetadataGroup::exif, "FNumber", "2.8", Kind::number),
        field(MetadataGroup::gps, "Latitude", "37.5", Kind::number),
        field(MetadataGroup::gps, "LatitudeRef", "N"),
        field(MetadataGroup::tiff, "Orientation", "6", Kind::number),
        field(MetadataGroup::tiff, "Artist", "김철수"),
        field(MetadataGroup::xmp, "xmp:Rating", "4"),
        field(MetadataGroup::other, "PixelWidth", "640"),
    });
}

// Keeps the order of the fields, so comparing ids checks order as well as content.
std::vector<std::string> ids(const std::vector<MetadataField>& fields) {
    std::vector<std::string> out;
    for (const MetadataField& f : fields) out.push_back(f.id());
    return out;
}

} // namespace

// A number field gives an integer for a whole value, so "1e3" becomes 1000, but 1e15 stays a
// double. Spaces around a number are accepted; a leading newline, a plus sign, hex or a comma
// makes the original text come back unchanged. In a list, one entry that is not a number turns all
// of them into text. Empty pieces are dropped before trimming: "a,,b" has two entries, while ", "
// keeps its blank piece as one empty string.
TEST(MetadataField, TypedValueByKind) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Kind kind;
        std::string value;
        MetadataTyped expected;
    } cases[] = {
        {Kind::number, " 42 ", std::int64_t{42}},
        {Kind::number, "4.50", 4.5},
        {Kind::number, "1e3", std::int64_t{1000}},
        {Kind::number, "1e15", 1e15},
        {Kind::number, "-0", std::int64_t{0}},
        {Kind::number, "2.5", 2.5},
        {Kind::number, " abc ", std::string(" abc ")},
        {Kind::number, "", std::string()},
        {Kind::number, "inf", inf},
        {Kind::number, "0x10", std::string("0x10")},
        {Kind::number, "\n5", std::string("\n5")},
        {Kind::number, "+5", std::string("+5")},
        {Kind::number, "1,5", std::string("1,5")},
        {Kind::list, "1, 2, 3", Scalars{std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}},
        {Kind::list, "1.5,2", Scalars{1.5, std::int64_t{2}}},
        {Kind::list, "1,x", Scalars{std::string("1"), std::string("x")}},
        {Kind::list, "a,,b", Scalars{std::string("a"), std::string("b")}},
        {Kind::list, "", Scalars{}},
        {Kind::list, ", ", Scalars{std::string()}},
        {Kind::text, " 42 ", std::string(" 42 ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(field(MetadataGroup::exif, "K", c.value, c.kind).typedValue(), c.expected) << '"' << c.value << '"';
    // NaN is tested apart from the table because it is not equal to itself, so a comparison there
    // would fail even for the right result.
    const MetadataTyped nan = field(MetadataGroup::exif, "K", "nan", Kind::number).typedValue();
    // std::get on another alternative would throw, so the test stops here first.
    ASSERT_TRUE(std::holds_alternative<double>(nan));
    EXPECT_TRUE(std::isnan(std::get<double>(nan)));
}

TEST(MetadataField, IdsAndGroupNames) {
    EXPECT_EQ(field(MetadataGroup::tiff, "Orientation", "1").id(), "TIFF.Orientation");
    EXPECT_EQ(field(MetadataGroup::other, "PixelWidth", "1").id(), "기타.PixelWidth");
    // Looking up a group by its raw name has to lead back to the same group, for all of them.
    for (const MetadataGroup group : allMetadataGroups) EXPECT_EQ(metadataGroupNamed(rawValue(group)), group);
    // The lookup is case-sensitive: "Exif" is a group name and "exif" is not.
    EXPECT_EQ(metadataGroupNamed("exif"), std::nullopt);
}

// The last argument of set marks a live edit. Live edits in a row on one field share a single undo
// step, and moving to another field starts a new one.
TEST(MetadataDocument, LiveTypingCoalescesPerField) {
    MetadataDocument doc = sample();
    doc.set("Exif.DateTimeOriginal", "2", true);
    doc.set("Exif.DateTimeOriginal", "20", true);
    doc.set("Exif.DateTimeOriginal", "202", true);
    EXPECT_EQ(doc.typing, "Exif.DateTimeOriginal");
    doc.set("TIFF.Artist", "이", true);
    // Three keystrokes in the date and one in the artist make two steps, not four.
    EXPECT_EQ(doc.history.past.size(), 2u);
    // Committing the text the live edits already stored records nothing and keeps typing.
    doc.set("TIFF.Artist", "이", false);
    EXPECT_EQ(doc.history.past.size(), 2u);
    EXPECT_EQ(doc.typing, "TIFF.Artist");
    doc.set("TIFF.Artist", "이영희", false);
    // This commit changes the value, so it gets a step of its own and ends the typing.
    EXPECT_EQ(doc.history.past.size(), 3u);
    EXPECT_EQ(doc.typing, std::nullopt);
    // Unknown id, or the same value: nothing.
    const MetadataDocument before = doc;
    doc.set("Exif.Nope", "x", true);
    doc.set("Exif.FNumber", "2.8", true);
    EXPECT_EQ(doc, before);
    // The first undo takes the artist from "이영희" back to "이", the second to "김철수". The date stays
    // at "202", because its step is older than both.
    doc.undo();
    doc.undo();
    EXPECT_EQ(doc.fields[5].value, "김철수");
    EXPECT_EQ(doc.fields[0].value, "202");
    doc.redo();
    EXPECT_EQ(doc.fields[5].value, "이");
}

TEST(MetadataDocument, SetKeepsKind) {
    MetadataDocument doc = sample();
    doc.set("Exif.FNumber", "abc", false);
    // The kind belongs to the field, not to the text: FNumber stays a number field, and its typed
    // value falls back to text while the content does not parse.
    EXPECT_EQ(doc.fields[1].kind, Kind::number);
    EXPECT_EQ(doc.fields[1].typedValue(), MetadataTyped(std::string("abc")));
}

// The key is trimmed but the value is stored as given, and spaces count when the kind is chosen:
// "12" makes a number field, " 12" and "12 " make text fields. A key that is blank after trimming
// is refused, and so is the group other.
TEST(MetadataDocument, AddTrimsKeysAndChoosesKind) {
    struct Case {
        MetadataGroup group;
        std::string key, value;
        // When false, the document must stay as it was, and the two members below are not looked
        // at.
        bool adds;
        Kind kind;
        std::string storedKey;
    } cases[] = {
        {MetadataGroup::tiff, "  Copyright ", "me", true, Kind::text, "Copyright"},
        {MetadataGroup::exif, "ISO", "12", true, Kind::number, "ISO"},
        {MetadataGroup::exif, "ISO", " 12", true, Kind::text, "ISO"},
        {MetadataGroup::exif, "ISO", "12 ", true, Kind::text, "ISO"},
        {MetadataGroup::exif, "   ", "x", false, Kind::text, ""},
        {MetadataGroup::other, "Foo", "x", false, Kind::text, ""},
    };
    for (const Case& c : cases) {
        MetadataDocument doc = sample();
        doc.add(c.group, c.key, c.value);
        if (!c.adds) {
            EXPECT_EQ(doc, sample()) << c.key;
            continue;
        }
        // Checked with an ASSERT so that back() is compared only when a field was really added.
        ASSERT_EQ(doc.fields.size(), sample().fields.size() + 1) << c.key;
        EXPECT_EQ(doc.fields.back(), field(c.group, c.storedKey, c.value, c.kind)) << c.key;
        EXPECT_EQ(doc.history.past.size(), 1u);
    }
    // An existing group and key: overwritten, kind kept, one undo step even for the same value.
    MetadataDocument doc = sample();
    // Set by hand to show that add ends typing, even when it overwrites a different field.
    doc.typing = "TIFF.Artist";
    // The key matches FNumber once trimmed, so the field is overwritten in place and keeps its
    // number kind, although "x" alone would make a text field.
    doc.add(MetadataGroup::exif, " FNumber", "x");
    EXPECT_EQ(doc.fields.size(), sample().fields.size());
    EXPECT_EQ(doc.fields[1], field(MetadataGroup::exif, "FNumber", "x", Kind::number));
    EXPECT_EQ(doc.typing, std::nullopt);
    doc.add(MetadataGroup::exif, "FNumber", "x");
    EXPECT_EQ(doc.history.past.size(), 2u);
}

TEST(MetadataDocument, RemovalsAndDerivedViews) {
    MetadataDocument doc = sample();
    EXPECT_FALSE(doc.isStripped());
    // An unknown id records nothing, which is why one step is counted after removeLocation.
    doc.remove("XMP.none");
    doc.removeLocation();
    EXPECT_EQ(ids(doc.fields), (std::vector<std::string>{"Exif.DateTimeOriginal", "Exif.FNumber", "TIFF.Orientation",
                                                         "TIFF.Artist", "XMP.xmp:Rating", "기타.PixelWidth"}));
    // Both GPS fields go in a single step, so one undo would bring them back together.
    EXPECT_EQ(doc.history.past.size(), 1u);
    doc.removeLocation(); // no GPS left: no step
    EXPECT_EQ(doc.history.past.size(), 1u);
    // Compared with the fields as first read, so the list does not depend on which call removed
    // them.
    EXPECT_EQ(ids(doc.removed()), (std::vector<std::string>{"GPS.Latitude", "GPS.LatitudeRef"}));

    doc.set("TIFF.Artist", "x", false);
    EXPECT_EQ(ids(doc.changed()), std::vector<std::string>{"TIFF.Artist"});
    // Setting the original value again empties the list: changed compares values with those first
    // read and does not ask whether an edit took place.
    doc.set("TIFF.Artist", "김철수", false);
    EXPECT_TRUE(doc.changed().empty());

    doc.removeAll();
    // Orientation and the group other survive removeAll, so a stripped document still has fields.
    EXPECT_EQ(ids(doc.fields), (std::vector<std::string>{"TIFF.Orientation", "기타.PixelWidth"}));
    EXPECT_TRUE(doc.isStripped());
    const std::size_t steps = doc.history.past.size();
    doc.removeAll(); // nothing removable: no step
    EXPECT_EQ(doc.history.past.size(), steps);
    // The previous call recorded nothing, so this undo takes back the first removeAll.
    doc.undo();
    EXPECT_FALSE(doc.isStripped());

    // A file that never had anything removable is not stripped.
    MetadataDocument plain = MetadataDocument::read({field(MetadataGroup::tiff, "Orientation", "1", Kind::number),
                                                     field(MetadataGroup::other, "PixelWidth", "1")});
    plain.removeAll();
    EXPECT_TRUE(plain.history.past.empty());
    EXPECT_FALSE(plain.isStripped());
}

// Ids need not be unique: a file may give the same group and key twice, and remove takes both.
// Typing ends even though it was in a field that stays.
TEST(MetadataDocument, RemoveTakesEveryFieldWithTheId) {
    MetadataDocument doc = MetadataDocument::read({field(MetadataGroup::exif, "A", "1"), field(MetadataGroup::exif, "B", "2"),
                                                   field(MetadataGroup::exif, "A", "3")});
    doc.typing = "Exif.B";
    doc.remove("Exif.A");
    EXPECT_EQ(ids(doc.fields), std::vector<std::string>{"Exif.B"});
    EXPECT_EQ(doc.typing, std::nullopt);
}

// With nothing to undo or redo, the fields stay as they are but typing still ends, so the next
// live edit begins a new step.
TEST(MetadataDocument, UndoAndRedoEndTypingEvenWhenEmpty) {
    MetadataDocument doc = sample();
    doc.typing = "Exif.FNumber";
    doc.undo();
    EXPECT_EQ(doc.typing, std::nullopt);
    doc.typing = "Exif.FNumber";
    doc.redo();
    EXPECT_EQ(doc.typing, std::nullopt);
    EXPECT_EQ(doc.fields, sample().fields);
}

TEST(MetadataDocument, HistoryKeepsTheNewest200Steps) {
    MetadataDocument doc = sample();
    // Each value differs from the one before, since setting an equal value would record no step.
    // That makes 201 snapshots, one more than are kept.
    for (int i = 1; i <= 201; ++i) doc.set("TIFF.Artist", std::to_string(i), false);
    ASSERT_EQ(doc.history.past.size(), 200u);
    // The oldest snapshot left is the one taken before the second change.
    EXPECT_EQ(doc.history.past.front()[5].value, "1");
}

// A query is trimmed and then looked for in group names, keys and values; a blank one returns all
// the fields. Full case folding turns "ß" into "ss", so "STRASSE" finds "Straße".
TEST(MetadataDocument, FilterFoldsCaseAndComposition) {
    MetadataDocument doc = sample();
    doc.add(MetadataGroup::iptc, "City", "Straße");
    // "가" decomposed into its jamo, and upper-case text that folds to the stored one.
    const std::string decomposed = "\xE1\x84\x80\xE1\x85\xA1";
    struct Case {
        std::string query;
        std::vector<std::string> expected;
    } cases[] = {
        {"  ", ids(doc.fields)},
        {"rating", {"XMP.xmp:Rating"}},
        {" STRASSE\t", {"IPTC.City"}},
        {"gps", {"GPS.Latitude", "GPS.LatitudeRef"}},
        {"김철", {"TIFF.Artist"}},
        {"기타", {"기타.PixelWidth"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(doc.filtered(c.query)), c.expected) << c.query;
    // Added after the table has run, because the blank query there expects the list of fields as
    // it was when the table was built. The stored text is composed and the query is not, so they
    // match only after normalisation.
    doc.add(MetadataGroup::iptc, "Caption", "가나");
    EXPECT_EQ(ids(doc.filtered(decomposed)), std::vector<std::string>{"IPTC.Caption"});
}

TEST(MetadataDocument, PropertyDictionaryHoldsTheFourGroups) {
    MetadataDocument doc = sample();
    // Overwrites the existing 2.8 and keeps the number kind, so the dictionary holds the integer 4
    // and not the text.
    doc.add(MetadataGroup::exif, "FNumber", "4");
    auto dict = doc.propertyDictionary();
    // Checked before the lookups, because operator[] on a standard map adds a missing key and
    // would change the count.
    EXPECT_EQ(dict.size(), 3u); // Exif, GPS, TIFF; no IPTC, XMP or 기타
    EXPECT_EQ(dict[MetadataGroup::exif]["FNumber"], MetadataTyped(std::int64_t{4}));
    EXPECT_EQ(dict[MetadataGroup::gps]["Latitude"], MetadataTyped(37.5));
    doc.removeLocation();
    // A group without fields is left out altogether, not kept as an empty entry.
    EXPECT_FALSE(doc.propertyDictionary().count(MetadataGroup::gps));
    const MetadataDocument xmpOnly = MetadataDocument::read(
        {field(MetadataGroup::xmp, "xmp:Rating", "1"), field(MetadataGroup::other, "PixelWidth", "1")});
    // With fields in XMP and other alone, nothing qualifies and the dictionary is empty.
    EXPECT_TRUE(xmpOnly.propertyDictionary().empty());
}
