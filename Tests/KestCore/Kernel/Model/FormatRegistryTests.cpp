// test-label: formats
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <map>
#include <set>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {
// Pins down the built-in format table and the lookups made over it. Text is first reduced to a
// FormatID, then matched against extension names to find the canonical format, and path lookups
// add what the disk says about directories. Most tests read the one shared registry through this
// helper. The parser and duplicate handling are tested on small tables built on the spot.
const FormatRegistry& reg() { return FormatRegistry::shared(); }
} // namespace

TEST(FormatRegistry, TableCountsAndOrder) {
    const auto& all = FormatRegistry::builtIn();
    ASSERT_EQ(all.size(), 362u); // 361 formats plus the folder entry
    EXPECT_EQ(all.back().id, FormatID::folder);
    EXPECT_TRUE(all.back().extensions.empty());

    size_t names = 0, readOnly = 0;
    std::set<std::string> ids, seenNames;
    std::map<FormatFamily, std::pair<int, int>> perFamily;
    std::vector<std::string> twoPart;
    for (const auto& f : all) {
        if (f.id == FormatID::folder) continue;
        // insert reports false in second for a value already present, so a repeated id fails here
        // and is named in the message.
        EXPECT_TRUE(ids.insert(f.id.raw).second) << f.id.raw;
        for (const auto& n : f.extensions) {
            // Names must be unique across the whole table, not just within a format, or a lookup
            // by extension would depend on table order.
            EXPECT_TRUE(seenNames.insert(n).second) << n;
            if (n.find('.') != std::string::npos) twoPart.push_back(n);
        }
        names += f.extensions.size();
        // The flag adds 1 when set and 0 otherwise.
        readOnly += f.readOnly;
        perFamily[f.family].first++;
        perFamily[f.family].second += f.readOnly;
        if (f.package) {
            EXPECT_TRUE(f.readOnly) << f.id.raw;
        }
    }
    EXPECT_EQ(ids.size(), 361u);
    EXPECT_EQ(names, 440u);
    EXPECT_EQ(readOnly, 144u);
    // Collected in table order, so moving one of these entries fails the test even when nothing is
    // added or removed.
    EXPECT_EQ(twoPart,
              (std::vector<std::string>{"kepub.epub", "tar.gz", "tar.bz2", "tar.xz", "tar.zst", "tar.lz", "tar.lzma"}));

    // Each pair is the number of formats and how many of them are read-only. The first numbers add
    // up to 361 and the second to 144, so a new format has to be counted both here and in the
    // totals above.
    const std::map<FormatFamily, std::pair<int, int>> expected{
        {FormatFamily::image, {71, 39}},       {FormatFamily::vector, {17, 8}}, {FormatFamily::pdf, {1, 0}},
        {FormatFamily::document, {27, 15}},    {FormatFamily::hwp, {2, 0}},     {FormatFamily::spreadsheet, {17, 5}},
        {FormatFamily::presentation, {15, 3}}, {FormatFamily::text, {17, 3}},   {FormatFamily::ebook, {25, 10}},
        {FormatFamily::video, {30, 3}},        {FormatFamily::audio, {36, 9}},  {FormatFamily::archive, {50, 40}},
        {FormatFamily::cad, {4, 1}},           {FormatFamily::font, {7, 2}},    {FormatFamily::subtitle, {10, 1}},
        {FormatFamily::data, {16, 3}},         {FormatFamily::model3d, {9, 0}}, {FormatFamily::geo, {7, 2}}};
    EXPECT_EQ(perFamily, expected);

    auto raw = reg().cameraRaw();
    ASSERT_EQ(raw.size(), 26u);
    EXPECT_EQ(raw[0], FormatID("dng"));
    EXPECT_EQ(raw[2], FormatID("cr3"));
    EXPECT_EQ(raw.back(), FormatID("iiq"));
    auto images = reg().formatsIn(FormatFamily::image);
    ASSERT_EQ(images.size(), 71u);
    EXPECT_EQ(images[1], FormatID("png"));
    EXPECT_EQ(reg().formatsIn(FormatFamily::folder), std::vector<FormatID>{FormatID::folder});
    EXPECT_EQ(reg().info("tbz2")->extensions, (std::vector<std::string>{"tbz2", "tar.bz2", "tbz"}));
    EXPECT_EQ(reg().info("tgz")->label(), "TGZ");
    EXPECT_EQ(reg().info("jpg")->extensions.size(), 6u);
}

TEST(FormatRegistry, FamiliesInOrderWithNames) {
    const auto& families = FormatFamilies::all();
    EXPECT_EQ(families.front().raw, "image");
    EXPECT_EQ(families[16].raw, "model3d");
    EXPECT_EQ(families.back().koreanName, "폴더");
    EXPECT_EQ(FormatFamilies::info(FormatFamily::hwp).koreanName, "한글");
    EXPECT_EQ(FormatFamilies::fromJson(Json("geo"), "f"), FormatFamily::geo);
    // Family names must match in case, unlike format ids, which are lowercased.
    EXPECT_THROW(FormatFamilies::fromJson(Json("Geo"), "f"), JsonError);
    EXPECT_THROW(FormatFamilies::fromJson(Json(3), "f"), JsonError);
}

TEST(FormatRegistry, IdsNormaliseAndLookup) {
    struct Case {
        std::string text, id, normalized;
        bool known;
    };
    // Building an id only lowercases it and drops leading dots: ".Tif" becomes "tif". Normalising
    // then also maps an alias to its format, giving "tiff". Text that matches no format keeps its
    // id form, as "xyz" does.
    const Case cases[] = {
        {"..PNG.", "png", "png", true}, {" png", " png", " png", false}, // blanks are not trimmed
        {"JPEG", "jpeg", "jpg", true},  {".Tif", "tif", "tiff", true},   {"tar.gz", "tar.gz", "tgz", true},
        {"M4R", "m4r", "m4r", true},    {"xyz", "xyz", "xyz", false},    {"KEPUB.EPUB", "kepub.epub", "kepub", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatID(c.text).raw, c.id) << c.text;
        EXPECT_EQ(reg().normalize(c.text).raw, c.normalized) << c.text;
        EXPECT_EQ(reg().isKnown(reg().normalize(c.text)), c.known) << c.text;
    }
    // Reading JSON applies only the first of those steps, so the alias stays "tif".
    EXPECT_EQ(FormatID::fromJson(Json(".Tif"), "x").toJson(), Json("tif"));
    EXPECT_EQ(reg().canonical("xyz"), std::nullopt);
    // The folder entry has no extensions, so it cannot be reached by name, although its id is
    // known.
    EXPECT_EQ(reg().canonical("folder"), std::nullopt);
    EXPECT_TRUE(reg().isKnown(FormatID::folder));
    EXPECT_EQ(reg().familyOf(FormatID::folder), FormatFamily::folder);
    EXPECT_TRUE(reg().isRasterImage("cr2"));
    EXPECT_FALSE(reg().isRasterImage("svg"));
    EXPECT_TRUE(reg().isReadOnly("rar"));
    EXPECT_FALSE(reg().isReadOnly("zip"));
    EXPECT_FALSE(reg().isReadOnly("nosuch"));
}

TEST(FormatRegistry, FormatOfPaths) {
    KestTest::TempFolder temp;
    // Real directories are needed because the answer depends on the disk: Deck.key and
    // Report.pages keep the format of their extension, while a directory called fotos.zip counts
    // as a plain folder.
    fs::create_directory(temp / "Deck.key");
    fs::create_directory(temp / "fotos.zip");
    fs::create_directory(temp / "Report.pages");
    temp.write("real.png", "x");
    struct Case {
        std::string path;
        std::optional<std::string> format;
    };
    const std::string t = temp.path().string() + "/";
    // Two-part extensions are preferred, so "x.tar.lzma" gives tlz, while "my.photo.jpg" falls
    // back to jpg because "photo.jpg" is no known name. A trailing slash marks a directory even
    // when nothing exists there, which makes "missing.zip/" a folder. A path without the slash
    // need not exist either: "new.png" is judged by name.
    const Case cases[] = {
        {t + "Photo.JPEG", "jpg"},       {t + "x.tar.lzma", "tlz"},
        {t + "backup.TAR.GZ", "tgz"},    {t + "novel.kepub.epub", "kepub"},
        {t + "my.photo.jpg", "jpg"},     {t + "README", std::nullopt},
        {t + "notes.xyz", std::nullopt}, {t + ".png", std::nullopt}, // a hidden file without extension
        {t + "Deck.key", "key"},         {t + "Deck.key/", "key"},
        {t + "Report.pages", "pages"},   {t + "fotos.zip", "folder"},
        {t + "missing/", "folder"},      {t + "missing.zip/", "folder"},
        {t + "new.png", "png"},          {t + "real.png", "png"},
    };
    for (const auto& c : cases) {
        auto got = reg().formatFor(c.path);
        EXPECT_EQ(got ? std::optional<std::string>(got->raw) : std::nullopt, c.format) << c.path;
    }
    // One unknown path voids the whole answer, whereas an empty list is a valid question with an
    // empty answer.
    EXPECT_EQ(reg().formatsFor({temp / "a.png", temp / "notes.xyz"}), std::nullopt);
    EXPECT_EQ(reg().formatsFor({}), std::vector<FormatID>{});
    EXPECT_EQ(reg().formatsFor({temp / "a.png", temp / "b.Tif"}), (std::vector<FormatID>{"png", "tiff"}));
}

TEST(FormatRegistry, FirstEntryWinsAndEmptyPiecesSkip) {
    // Blanks separate entries, "|" separates the names within one, and "!" marks an entry
    // read-only. The text gives a with names a and b, then read-only c with names c and a; the
    // empty pieces after "a||" vanish.
    auto entries = FormatRegistry::family(FormatFamily::data, "  a|b  !c|a||  ", false);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[1].readOnly);
    EXPECT_EQ(entries[1].extensions, (std::vector<std::string>{"c", "a"}));
    auto more = FormatRegistry::family(FormatFamily::text, "a", false);
    entries.insert(entries.end(), more.begin(), more.end());
    // The name a now occurs in three entries: data a, data c and text a. The earliest one, data a,
    // must answer for it.
    FormatRegistry small(entries);
    EXPECT_EQ(small.info("a")->family, FormatFamily::data);
    EXPECT_EQ(small.canonical("A"), FormatID("a"));
    EXPECT_EQ(FormatRegistry(std::vector<FormatInfo>{}).byExtension().size(), 0u);
}

TEST(FormatRegistry, SafeExtensions) {
    // Lowercase letters, digits, "+", "_" and "-" pass, as does a single dot between two parts.
    for (const char* ok : {"png", "tar.gz", "c++", "x_y-z", "3mf"})
        EXPECT_TRUE(FormatRegistry::isSafeExtension(ok)) << ok;
    for (const char* bad :
         {"", ".png", "png.", "a..b", "../x", "/../x", "a/b", "P NG", "PNG", "é", std::string("a\0b", 3).c_str()})
        EXPECT_FALSE(FormatRegistry::isSafeExtension(bad)) << bad;
    // The explicit length keeps the NUL and the byte after it inside the view, so the check has to
    // reject the NUL rather than stop there.
    EXPECT_FALSE(FormatRegistry::isSafeExtension(std::string_view("a\0b", 3)));
}
