// test-label: imageedit
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditSettings.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>

using namespace KestCore;

namespace {

// Checks how image edit settings are stored and read back, and how they turn a source size into a
// target size and a warning. The storage tests work on a defaults file in a temporary folder: they
// write a record through UserDefaults or save, load it again and compare it with an expected one.
// The math tests touch no settings file; they run tables in which a lambda changes a default
// ImageEditSettings, and compare the result for a source size with fixed numbers. Warning texts
// depend on the interface language, so those tests set it first.
std::string bytesOf(const std::filesystem::path& file) {
    // Binary mode rules out line-ending translation, so equal strings mean equal bytes on disk.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starting from toJson gives a complete record with the right types, so a test can spoil one thing
// and know that nothing else makes the record invalid.
Json storedDefaults() { return ImageEditSettings{}.toJson(); }

} // namespace

TEST(ImageEditSettings, NothingStoredGivesTheDefaultRecord) {
    KestTest::TempFolder folder;
    // The folder is new and nothing has written the file, so load has to cope with a missing file.
    const auto s = ImageEditSettings::load(folder / "defaults.json");
    EXPECT_EQ(s.format, "same");
    EXPECT_EQ(s.quality, 85);
    EXPECT_EQ(s.resize, ResizeMode::none);
    EXPECT_EQ(s.percent, 50.0);
    EXPECT_EQ(s.longEdge, 1920);
    EXPECT_EQ(s.width, 1200.0);
    EXPECT_EQ(s.height, 800.0);
    EXPECT_EQ(s.unit, LengthUnit::px);
    EXPECT_EQ(s.dpi, 72);
    EXPECT_TRUE(s.keepAspect);
    EXPECT_EQ(s.rotate, 0);
    EXPECT_FALSE(s.flipH || s.flipV || s.grayscale);
    EXPECT_FALSE(std::filesystem::exists(folder / "defaults.json")) << "reading wrote a file";
}

// Loading is all or nothing: one missing key, wrong type or unknown spelling discards the whole
// record, not just that field, and the stored bytes are left alone.
TEST(ImageEditSettings, AnIncompleteOrWrongRecordLoadsAsTheWholeDefaultsAndStaysStored) {
    struct Case {
        const char* what;
        // Gets the whole record by reference, so a case can erase a key, change a value or put an
        // array in place of the object.
        std::function<void(Json&)> spoil;
    };
    // Values are not converted to fit: the text "85" is not taken as quality 85, the number 1 is
    // not taken as true, and 72.5 is not rounded to a dpi.
    const Case cases[] = {
        {"no grayscale key", [](Json& j) { j.erase("grayscale"); }},
        {"resize in another spelling", [](Json& j) { j["resize"] = "Percent"; }},
        {"unknown unit", [](Json& j) { j["unit"] = "pt"; }},
        {"quality as text", [](Json& j) { j["quality"] = "85"; }},
        {"dpi with a fraction", [](Json& j) { j["dpi"] = 72.5; }},
        {"a flag as a number", [](Json& j) { j["flipH"] = 1; }},
        {"percent null", [](Json& j) { j["percent"] = nullptr; }},
        {"no object", [](Json& j) { j = Json::array({1, 2}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KestTest::TempFolder folder;
        const auto file = folder / "defaults.json";
        // Every other field differs from the defaults, so a field that survived would show.
        Json record = storedDefaults();
        record["format"] = "png";
        record["quality"] = 40;
        record["percent"] = 25.0;
        record["rotate"] = 90;
        record["grayscale"] = true;
        // Spoiling comes last because a case may replace the whole object; setting keys after that
        // would act on an array.
        c.spoil(record);
        UserDefaults::write(Json{{"tool.imageEdit.settings", record}, {"other", 1}}, file);
        // Taken after the write and before the load, so the comparison shows whether load
        // repaired, rewrote or removed the bad record.
        const std::string before = bytesOf(file);
        EXPECT_EQ(ImageEditSettings::load(file), ImageEditSettings{});
        EXPECT_EQ(bytesOf(file), before);
    }
}

TEST(ImageEditSettings, SaveAndLoadRoundTripAndWriteRawNames) {
    KestTest::TempFolder folder;
    const auto file = folder / "defaults.json";
    // An unrelated key goes in first, to show further down that save replaces its own entry and
    // keeps the rest of the file.
    UserDefaults::write(Json{{"other", "kept"}}, file);
    ImageEditSettings{}.save(file);
    EXPECT_EQ(ImageEditSettings::load(file), ImageEditSettings{});
    const auto stored = UserDefaults::value("tool.imageEdit.settings", file);
    // An ASSERT, because the lines below dereference the optional and index into the object.
    ASSERT_TRUE(stored && stored->is_object());
    // One key for each settings field, defaults included: a default left out on saving would make
    // the record incomplete, and load turns incomplete records down.
    EXPECT_EQ(stored->size(), 14u);
    EXPECT_EQ((*stored)["resize"], "none");
    EXPECT_EQ((*stored)["unit"], "px");
    EXPECT_TRUE((*stored)["quality"].is_number_integer());
    EXPECT_EQ(UserDefaults::value("other", file), Json("kept"));

    // The second save goes over an existing record. Each field set here differs from its default,
    // so one that was not saved or not read would break the equality, and 12.5 shows that a
    // fraction in the width survives.
    ImageEditSettings edited;
    edited.format = "webp";
    edited.resize = ResizeMode::exact;
    edited.unit = LengthUnit::inch;
    edited.width = 12.5;
    edited.keepAspect = false;
    edited.rotate = 270;
    edited.flipV = true;
    edited.save(file);
    EXPECT_EQ(ImageEditSettings::load(file), edited);
    EXPECT_EQ((*UserDefaults::value("tool.imageEdit.settings", file))["unit"], "inch");
}

TEST(ImageEditSettings, ARecordKeptAsAStringOfJsonIsReadToo) {
    KestTest::TempFolder folder;
    const auto file = folder / "defaults.json";
    Json record = storedDefaults();
    // 800 differs from the default 1920, so a load that gave up on the string form and returned
    // the defaults would fail here.
    record["longEdge"] = 800;
    // dump turns the object into text, so the entry is a JSON string whose content has to be
    // parsed a second time.
    UserDefaults::write(Json{{"tool.imageEdit.settings", record.dump()}}, file);
    EXPECT_EQ(ImageEditSettings::load(file).longEdge, 800);
    // Text that does not parse is handled like any other wrong record: the defaults come back and
    // no exception reaches the caller.
    UserDefaults::write(Json{{"tool.imageEdit.settings", "{not json"}}, file);
    EXPECT_EQ(ImageEditSettings::load(file), ImageEditSettings{});
}

// Fixes the rules for a target size. Halves round up, so 50 percent of 5×3 is 2.5×1.5 and gives
// 3×2. Each side then stays within 1 to 30000, and a quarter turn in either direction swaps the
// sides: long edge 1920 gives 1920×1440, and 1440×1920 after 90 degrees. A source with a zero,
// negative or NaN side gives 0×0 and is not raised to 1.
TEST(ImageEditMath, TargetSizes) {
    // Being constexpr, it can be read inside the lambdas below without a capture.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Size source;
        // Runs on default settings, so a case names just what differs; the exact box cases, for
        // example, rely on px as the default unit.
        std::function<void(ImageEditSettings&)> set;
        Size want;
    };
    // Lengths become pixels through inches: 10 cm at 300 dpi is 10 / 2.54 × 300 = 1181.1, so 1181,
    // and the height follows the 4:3 source to 886. With dpi 0 or below, 1 is used, and 3.94
    // rounds to 4. An exact box that keeps the aspect takes the smaller factor: 1000/4000 beats
    // 1000/3000, hence 1000×750. A request that overflows to infinity ends at 1×1, not at the
    // upper bound.
    const Case cases[] = {
        {"unchanged", {4000, 3000}, [](auto&) {}, {4000, 3000}},
        {"percent 50", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::percent; }, {2000, 1500}},
        {"long edge 1920", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::longEdge; }, {1920, 1440}},
        {"width 10 cm at 300 dpi", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::width, s.width = 10, s.unit = LengthUnit::cm, s.dpi = 300; },
         {1181, 886}},
        {"width 100 mm at 300 dpi", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::width, s.width = 100, s.unit = LengthUnit::mm, s.dpi = 300; },
         {1181, 886}},
        {"width 2 in at 150 dpi", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::width, s.width = 2, s.unit = LengthUnit::inch, s.dpi = 150; },
         {300, 225}},
        {"exact box keeping the aspect", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::exact, s.width = 1000, s.height = 1000; }, {1000, 750}},
        {"exact box stretched", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::exact, s.width = 1000, s.height = 1000, s.keepAspect = false; },
         {1000, 1000}},
        {"rotate 90", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::longEdge, s.rotate = 90; }, {1440, 1920}},
        {"rotate 270", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::longEdge, s.rotate = 270; }, {1440, 1920}},
        {"rotate -90", {4000, 3000}, [](auto& s) { s.rotate = -90; }, {3000, 4000}},
        {"rotate 180", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::longEdge, s.rotate = 180; }, {1920, 1440}},
        {"rotate 360", {4000, 3000}, [](auto& s) { s.rotate = 360; }, {4000, 3000}},
        {"dpi 0 counts as 1", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::width, s.width = 10, s.unit = LengthUnit::cm, s.dpi = 0; }, {4, 3}},
        {"negative dpi counts as 1", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::width, s.width = 10, s.unit = LengthUnit::cm, s.dpi = -300; }, {4, 3}},
        {"half goes up", {5, 3}, [](auto& s) { s.resize = ResizeMode::percent, s.percent = 50; }, {3, 2}},
        {"0.4 px is raised to 1", {4, 4}, [](auto& s) { s.resize = ResizeMode::percent, s.percent = 10; }, {1, 1}},
        // Each side is bounded on its own, so the short side reaches the bound too.
        {"long edge 100000", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::longEdge, s.longEdge = 100000; },
         {30000, 30000}},
        {"long edge 40000", {4000, 1000}, [](auto& s) { s.resize = ResizeMode::longEdge, s.longEdge = 40000; },
         {30000, 10000}},
        {"percent 5 of 100x80", {100, 80}, [](auto& s) { s.resize = ResizeMode::percent, s.percent = 5; }, {5, 4}},
        {"zero source", {0, 0}, [](auto& s) { s.resize = ResizeMode::percent; }, {0, 0}},
        {"negative source", {-10, 40}, [](auto&) {}, {0, 0}},
        {"unknown source", {nan, 40}, [](auto&) {}, {0, 0}},
        {"zero width asked", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::width, s.width = 0; }, {1, 1}},
        {"no number asked", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::width, s.width = nan; }, {1, 1}},
        {"infinite asked", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::exact, s.width = 1e308, s.height = 1e308, s.unit = LengthUnit::inch,
                       s.dpi = 1000000, s.keepAspect = false; },
         {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageEditSettings s;
        c.set(s);
        const Size got = ImageEditMath::target(c.source, s);
        // The sides are compared one by one so a failure names the wrong one. A NaN that leaked
        // into the result would fail too, since NaN equals nothing.
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
}

// Fixes where the warnings begin. Long edge 30000 already warns, although 30000×22500 loses
// nothing to the bound, and 29999 does not. At the low end 5×4 warns and 8×8 does not. A small
// source without a resize stays silent, as does an empty source, whose target is 0×0.
TEST(ImageEditMath, SizeWarnings) {
    struct Case {
        const char* what;
        Size source;
        std::function<void(ImageEditSettings&)> set;
        // Holds the full message, or nullopt where no warning may appear.
        std::optional<std::string> want;
    };
    const std::string large = "결과가 너무 커서 한 변을 30000px로 제한해요.";
    const Case cases[] = {
        {"long edge 100000", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::longEdge, s.longEdge = 100000; },
         large},
        {"exactly 30000", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::longEdge, s.longEdge = 30000; }, large},
        {"just below", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::longEdge, s.longEdge = 29999; },
         std::nullopt},
        {"percent 5 of 100x80", {100, 80}, [](auto& s) { s.resize = ResizeMode::percent, s.percent = 5; },
         "결과가 너무 작아요 (5×4 px). 값을 확인하세요."},
        {"dpi 0 in cm", {4000, 3000},
         [](auto& s) { s.resize = ResizeMode::width, s.width = 10, s.unit = LengthUnit::cm, s.dpi = 0; },
         "결과가 너무 작아요 (4×3 px). 값을 확인하세요."},
        {"8 px is fine", {100, 100}, [](auto& s) { s.resize = ResizeMode::percent, s.percent = 8; }, std::nullopt},
        {"no resize on a small source", {4, 4}, [](auto&) {}, std::nullopt},
        {"zero source", {0, 0}, [](auto& s) { s.resize = ResizeMode::percent; }, std::nullopt},
        {"ordinary", {4000, 3000}, [](auto& s) { s.resize = ResizeMode::percent; }, std::nullopt},
    };
    // Set before the first call because the expected texts are the Korean ones, whatever language
    // the machine uses.
    KestTest::InterfaceLanguage korean("ko");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageEditSettings s;
        c.set(s);
        EXPECT_EQ(ImageEditMath::sizeWarning(c.source, s), c.want);
    }
}

TEST(ImageEditMath, WarningsReadInEveryLanguage) {
    ImageEditSettings s;
    s.resize = ResizeMode::percent;
    // 5 percent of 100×80 is 5×4, a size the table above shows to be small enough for a warning.
    s.percent = 5;
    for (const char* code : KestTest::interfaceLanguages) {
        SCOPED_TRACE(code);
        KestTest::InterfaceLanguage language(code);
        const auto small = ImageEditMath::sizeWarning({100, 80}, s);
        // Stops the test before a missing warning is dereferenced.
        ASSERT_TRUE(small);
        // Looks for the numbers alone, since the words around them differ by language; a
        // translation that lost its placeholders would fail.
        EXPECT_NE(small->find("5×4"), std::string::npos) << *small;
    }
}
