// test-label: options
#include "KestCore/Kernel/Options/PresetOptions.hpp"

#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KestCore;

using KestTest::errorMessage;

// Pins the rules that turn stored image, PDF and sheet options into pixel sizes, page lists and
// indices. Tables pair an options record with the expected result; an absent result means that the
// rule leaves the source as it is. Users count pages and sheets from 1 while the results count
// from 0, so most expected values are one lower than the text. Refused input is checked by its
// message through errorMessage, which gives an empty string when nothing was thrown. Each test
// builds its own options and shares nothing.
TEST(ImageRules, TargetSizes) {
    struct Case {
        const char* name;
        ImageOptions options;
        PixelSize source;
        std::optional<PixelSize> expected;
    };
    // Builds a record from the defaults and lets the given function change a few fields, so each
    // row shows only what matters to it.
    auto with = [](auto set) {
        ImageOptions o;
        set(o);
        return o;
    };
    // The first two rows give no size: one has no resize mode, the other has a mode but no width
    // to go with it.
    const Case cases[] = {
        {"none", {}, {4000, 3000}, std::nullopt},
        {"width absent", with([](ImageOptions& o) { o.resize = ResizeMode::width; }), {4000, 3000}, std::nullopt},
        {"exact 10 cm",
         with([](ImageOptions& o) {
             // No dpi is set, so 300 applies: 10 / 2.54 * 300 = 1181.1, which gives 1181. The
             // missing height follows the 4:3 source and rounds to 886.
             o.resize = ResizeMode::exact;
             o.width = 10;
             o.unit = LengthUnit::cm;
         }),
         {4000, 3000},
         PixelSize{1181, 886}},
        {"exact both",
         with([](ImageOptions& o) {
             // With both sides given, the source ratio is ignored: 1 and 2 inches at 72 dpi make
             // 72x144.
             o.resize = ResizeMode::exact;
             o.width = 1;
             o.height = 2;
             o.unit = LengthUnit::inch;
             o.dpi = 72;
         }),
         {4000, 3000},
         PixelSize{72, 144}},
        {"exact height only in mm",
         with([](ImageOptions& o) {
             // 25.4 mm is one inch, so the height is 300 and the width follows as 400.
             o.resize = ResizeMode::exact;
             o.height = 25.4;
             o.unit = LengthUnit::mm;
         }),
         {4000, 3000},
         PixelSize{400, 300}},
        {"long edge clamps each side",
         with([](ImageOptions& o) {
             // The factor is 100, giving 100000x1000. Only the long side is cut to 65535, so the
             // ratio is not kept in this case.
             o.resize = ResizeMode::longEdge;
             o.longEdge = 100000;
         }),
         {1000, 10},
         PixelSize{65535, 1000}},
        {"long edge enlarges",
         with([](ImageOptions& o) {
             o.resize = ResizeMode::longEdge;
             o.longEdge = 200;
         }),
         {100, 50},
         PixelSize{200, 100}},
        {"percent rounds half away",
         with([](ImageOptions& o) {
             // Half of 5x3 is 2.5x1.5, and both sides round up.
             o.resize = ResizeMode::percent;
             o.percent = 50;
         }),
         {5, 3},
         PixelSize{3, 2}},
        {"percent tiny stays 1",
         with([](ImageOptions& o) {
             // The result would round to 0, but a side never drops below 1 pixel.
             o.resize = ResizeMode::percent;
             o.percent = 0.001;
         }),
         {100, 100},
         PixelSize{1, 1}},
        {"percent zero",
         with([](ImageOptions& o) {
             // Zero percent counts as not set; it does not shrink the picture to 1x1 as the tiny
             // value above does.
             o.resize = ResizeMode::percent;
             o.percent = 0;
         }),
         {100, 100},
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageRules::targetSize(c.options, c.source), c.expected) << c.name;
}

TEST(ImageRules, PixelCapStopsHugeResults) {
    ImageOptions o;
    o.resize = ResizeMode::percent;
    o.percent = 10000;
    // Even after each side is held to 65535 the area is about 4.3 billion pixels, so the limit on
    // single sides does not replace the limit on the total.
    EXPECT_EQ(errorMessage([&] { ImageRules::targetSize(o, {8000, 8000}); }), "결과 이미지가 너무 커요.");
    o.resize = ResizeMode::exact;
    o.width = 65535;
    o.height = 65535;
    EXPECT_EQ(errorMessage([&] { ImageRules::targetSize(o, {10, 10}); }), "결과 이미지가 너무 커요.");
    // The product does not fit in 64 bits. The check has to notice this without relying on the
    // multiplied value, which could wrap and look small.
    EXPECT_EQ(errorMessage([] { ImageRules::checkPixelCount(std::numeric_limits<std::int64_t>::max(), 2); }),
              "결과 이미지가 너무 커요.");
    // Exactly 200,000,000 pixels are allowed; one more row of 20,000 is too much.
    EXPECT_EQ(errorMessage([] { ImageRules::checkPixelCount(20000, 10000); }), "");
    EXPECT_EQ(errorMessage([] { ImageRules::checkPixelCount(20000, 10001); }), "결과 이미지가 너무 커요.");
}

TEST(ImageRules, SmallRules) {
    // Turns are reduced to 0 through 359, negative ones too: -90 becomes 270 and 450 becomes 90.
    // An angle that is not a quarter turn gives 0 and is not rounded.
    const std::pair<int, int> turns[] = {{-90, 270}, {45, 0}, {450, 90}, {180, 180}, {-720, 0}, {360, 0}};
    for (auto [in, out] : turns) EXPECT_EQ(ImageRules::rotation(in), out) << in;
    EXPECT_EQ(ImageRules::quality(std::nullopt), 90);
    EXPECT_EQ(ImageRules::quality(0), 1);
    EXPECT_EQ(ImageRules::quality(150), 100);
    EXPECT_EQ(ImageRules::animationSpeed(std::nullopt), 1);
    // Zero would mean a standstill, so the speed is held to 0.05 through 20.
    EXPECT_EQ(ImageRules::animationSpeed(0), 0.05);
    EXPECT_EQ(ImageRules::animationSpeed(100), 20);

    EXPECT_EQ(ImageRules::icoSizes(std::nullopt), (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
    // Sizes are sorted, duplicates removed and values above 256 dropped.
    EXPECT_EQ(ImageRules::icoSizes(std::vector<int>{256, 16, 16, 300}), (std::vector<int>{16, 256}));
    // If none of the chosen sizes is usable, the ICO rule throws; the ICNS rule below falls back
    // to a list of its own instead.
    EXPECT_EQ(errorMessage([] {
                  ImageRules::icoSizes(std::vector<int>{0, 300});
              }),
              "아이콘 크기를 1~256 사이로 선택하세요.");
    EXPECT_EQ(ImageRules::icnsSizes(std::vector<int>{0, 300}), (std::vector<int>{16, 32, 128, 256, 512}));
    // 48 is dropped because it is not among the ICNS sizes, although ICO accepts it.
    EXPECT_EQ(ImageRules::icnsSizes(std::vector<int>{1024, 48, 16}), (std::vector<int>{16, 1024}));
    EXPECT_EQ(ImageRules::icnsSizes(std::nullopt).size(), 7u);
}

TEST(PDFRules, PageIndices) {
    struct Case {
        std::optional<std::string> text;
        int count;
        std::vector<int> expected; // empty: fails
        const char* message;
    };
    // Order and duplicates are kept: "3-,1" gives 2, 3, 0 and "2,2" gives the page twice. An open
    // end reaches to the first or last page, and an end past the last page is cut, so "+2-99" of 3
    // pages gives 1 and 2. A start past the last page, a page 0 or a reversed range fails. Empty
    // items are skipped, and it is an error if nothing remains.
    const Case cases[] = {
        {std::nullopt, 3, {0, 1, 2}, ""},
        {"  ", 2, {0, 1}, ""},
        {"1-3,5", 10, {0, 1, 2, 4}, ""},
        {" 2 - 4 , LAST", 6, {1, 2, 3, 5}, ""},
        {"3-,1", 4, {2, 3, 0}, ""},
        {"-2", 4, {0, 1}, ""},
        {"+2-99", 3, {1, 2}, ""},
        {"2,2", 3, {1, 1}, ""},
        {"1-2-3", 5, {}, PDFRules::badRangeMessage},
        {"4-2", 5, {}, PDFRules::badRangeMessage},
        {"6", 5, {}, PDFRules::badRangeMessage},
        {"0", 5, {}, PDFRules::badRangeMessage},
        {"a", 5, {}, PDFRules::badRangeMessage},
        {"last", 0, {}, PDFRules::nothingSelectedMessage},
        {",,", 5, {}, PDFRules::nothingSelectedMessage},
    };
    for (const Case& c : cases) {
        if (c.expected.empty())
            EXPECT_EQ(errorMessage([&] { PDFRules::pageIndices(c.text, c.count); }), c.message)
                << c.text.value_or("(none)");
        else EXPECT_EQ(PDFRules::pageIndices(c.text, c.count), c.expected) << c.text.value_or("(none)");
    }
    // Stands outside the table because an empty list means failure there. No text on an empty
    // document is valid, while "last" on one throws.
    EXPECT_TRUE(PDFRules::pageIndices(std::nullopt, 0).empty());
}

TEST(PDFRules, SplitGroups) {
    using Sizes = std::vector<std::size_t>;
    struct Case {
        PDFSplit split;
        std::optional<int> n;
        int count;
        Sizes sizes;
    };
    // A missing number counts as 1 for everyN and as 2 for nParts. Part borders lie at i * count /
    // n, cut to whole pages: 0, 3, 6, 10 for three parts of ten pages, hence 3, 3, 4. More parts
    // than pages gives one page each, so no group is empty.
    const Case cases[] = {
        {PDFSplit::none, std::nullopt, 10, {10}},
        {PDFSplit::everyPage, std::nullopt, 3, {1, 1, 1}},
        {PDFSplit::everyN, 4, 10, {4, 4, 2}},
        {PDFSplit::everyN, 1, 3, {1, 1, 1}},
        {PDFSplit::everyN, std::nullopt, 2, {1, 1}},
        {PDFSplit::nParts, 3, 10, {3, 3, 4}},
        {PDFSplit::nParts, 5, 3, {1, 1, 1}},
        {PDFSplit::nParts, std::nullopt, 10, {5, 5}},
        {PDFSplit::nParts, 1, 10, {10}},
    };
    for (const Case& c : cases) {
        PDFOptions o;
        o.split = c.split;
        o.splitN = c.n;
        Sizes sizes;
        for (const auto& g : PDFRules::splitGroups(o, c.count)) sizes.push_back(g.size());
        EXPECT_EQ(sizes, c.sizes) << rawValue(c.split) << " " << c.n.value_or(0);
    }

    PDFOptions range;
    range.pages = "1-3,5";
    range.split = PDFSplit::range;
    // For a range split each item between commas becomes a file of its own.
    EXPECT_EQ(PDFRules::splitGroups(range, 10), (std::vector<std::vector<int>>{{0, 1, 2}, {4}}));
    EXPECT_EQ(PDFRules::selectedPages(range, 3).size(), 3u); // a range split selects nothing
    range.split = PDFSplit::none;
    // Without the split the same text picks pages and yields one flat list.
    EXPECT_EQ(PDFRules::selectedPages(range, 10), (std::vector<int>{0, 1, 2, 4}));
    range.split = PDFSplit::range;
    range.pages = ",";
    // No item remains here, yet this gives one group with both pages, while pageIndices throws for
    // text made only of commas.
    EXPECT_EQ(PDFRules::splitGroups(range, 2), (std::vector<std::vector<int>>{{0, 1}}));
}

TEST(PDFRules, SheetsAndSmallRules) {
    // The last sheet is named "2" on purpose, to collide with the number of the second sheet.
    std::vector<std::string> sheets{"Sales", "2024", "C", "D", "2"};
    EXPECT_EQ(DocumentRules::sheetIndex("2", sheets), 4u); // the name comes first
    // No sheet has this name, so it is read as a number counted from 1 and gives index 2.
    EXPECT_EQ(DocumentRules::sheetIndex("3", sheets), 2u);
    EXPECT_EQ(DocumentRules::sheetIndex(std::nullopt, sheets), 0u);
    EXPECT_EQ(DocumentRules::sheetIndex("", sheets), 0u);
    // Numbers outside 1 through 5 fail, and so does a sign, although page ranges accept one.
    for (const char* bad : {"0", "6", "Missing", "+1"})
        EXPECT_EQ(errorMessage([&] { DocumentRules::sheetIndex(std::string(bad), sheets); }),
                  "'" + std::string(bad) + "' 시트를 찾지 못했어요.");
    EXPECT_EQ(DocumentRules::sheetNumber("3"), 3);
    EXPECT_EQ(DocumentRules::sheetNumber("Sales"), std::nullopt);

    // 3 is not a supported layout and falls back to one page per sheet; it does not move to a
    // neighbouring value.
    EXPECT_EQ(PDFRules::pagesPerSheet(3), 1);
    EXPECT_EQ(PDFRules::pagesPerSheet(9), 9);
    EXPECT_EQ(PDFRules::watermark("   \n"), std::nullopt);
    // Outer white space is removed first, which is why text made only of blanks counts as no
    // watermark.
    EXPECT_EQ(PDFRules::watermark("  Draft \n"), "Draft");
    EXPECT_EQ(PDFRules::renderDPI(std::nullopt), 150);
}
