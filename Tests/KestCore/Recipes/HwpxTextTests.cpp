// test-label: tools
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"
#include "KestCore/Recipes/HwpxText.hpp"

#include "Support/ArchiveFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// The tests build small packages, run the reader over them and compare the result with one
// expected string. Section XML is put together from text snippets, zipped under chosen member
// names in a temporary folder, and read back as either the text or the message of a WorkError. So
// good and refused packages can share one table of cases. Text goes into the XML unescaped, so a
// snippet must already be valid XML.
std::string section(const std::string& paragraphs) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<hs:sec xmlns:hs=\"http://www.hancom.co.kr/hwpml/2011/section\" "
           "xmlns:hp=\"http://www.hancom.co.kr/hwpml/2011/paragraph\">" +
           paragraphs + "</hs:sec>";
}

std::string paragraph(const std::string& text) { return "<hp:p><hp:run><hp:t>" + text + "</hp:t></hp:run></hp:p>"; }

// The text, or the message of the WorkError.
std::string read(const fs::path& package) {
    try {
        return HwpxText::text(package);
    } catch (const WorkError& error) {
        return std::string("error: ") + error.what();
    }
}

} // namespace

TEST(HwpxText, SectionsParagraphsAndRuns) {
    KEST_REQUIRE_PROGRAM("python3");
    using Members = std::vector<std::pair<std::string, std::string>>;
    // The numbers run from 0 to 10 because plain string order would put section10 before section2;
    // a single digit could not show the difference.
    Members eleven;
    // Stored out of order, so that only the sort can put them right.
    for (int n : {10, 2, 0, 1, 9, 3, 8, 4, 7, 5, 6})
        eleven.push_back(
            {"Contents/section" + std::to_string(n) + ".xml", section(paragraph("s" + std::to_string(n)))});
    // Differs from a real section only in its capital S, so the name match must be case-sensitive.
    eleven.push_back({"Contents/Section0.xml", section(paragraph("capital"))});
    // Begins like a section name but goes on after ".xml", so matching the start alone would let
    // it in.
    eleven.push_back({"Contents/section0.xml.bak", section(paragraph("backup"))});
    eleven.push_back({"Preview/PrvText.txt", "preview"});
    struct Case {
        const char* label;
        Members members;
        std::string expected;
    };
    // Lines are joined by a line feed with none after the last. In the nested case the outer
    // paragraph comes first and holds the inner text as well, then the inner paragraph follows as
    // a line of its own.
    const std::vector<Case> cases = {
        {"natural order, look-alike names left out", eleven, "s0\ns1\ns2\ns3\ns4\ns5\ns6\ns7\ns8\ns9\ns10"},
        {"an empty paragraph keeps its line",
         {{"Contents/section0.xml", section(paragraph("첫째") + "<hp:p><hp:run/></hp:p>" + paragraph("셋째"))}},
         "첫째\n\n셋째"},
        {"runs of one word join without a blank",
         {{"Contents/section0.xml",
           section("<hp:p><hp:run><hp:t>보고</hp:t></hp:run><hp:run><hp:t>서</hp:t><hp:t/></hp:run></hp:p>")}},
         "보고서"},
        {"a nested paragraph is its own line and part of the outer one",
         {{"Contents/section0.xml",
           section("<hp:p><hp:run><hp:t>밖</hp:t><hp:tbl><hp:p><hp:run><hp:t>안</hp:t></hp:run></hp:p></hp:tbl>"
                   "</hp:run></hp:p>")}},
         "밖안\n안"},
        {"elements outside any namespace count too",
         {{"Contents/section0.xml", "<sec><p><t>plain</t></p></sec>"}},
         "plain"},
        {"one paragraph, no line feed at the end", {{"Contents/section0.xml", section(paragraph("끝"))}}, "끝"},
        {"no section part",
         {{"Contents/header.xml", "<head/>"}, {"Contents/Section0.xml", section(paragraph("x"))}},
         "error: HWPX 본문이 없어요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        EXPECT_EQ(read(KestTest::makeZip(folder, "doc.hwpx", c.members)), c.expected);
    }
}

TEST(HwpxText, ASectionOverTheCapStopsTheRunAndWritesNothing) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    std::string big = section("<hp:p><hp:run><hp:t>");
    const std::string tail = "</hp:t></hp:run></hp:p>" + std::string("</hs:sec>");
    // The filler is the cap plus one, less the head and tail already counted, so the whole member
    // is exactly one byte too long: 32,000,001 against a cap of 32,000,000.
    big += std::string(HwpxText::maxSectionBytes + 1 - big.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(big.size(), 32'000'001u);
    // The section before the big one is good, so the error must win over text that was already
    // readable.
    auto package = KestTest::makeZip(
        folder, "doc.hwpx", {{"Contents/section0.xml", section(paragraph("fine"))}, {"Contents/section1.xml", big}});
    EXPECT_EQ(read(package), "error: 본문이 너무 커요.");
    EXPECT_THROW(HwpxText::write(package, folder / "out.txt"), WorkError);
    EXPECT_FALSE(fs::exists(folder / "out.txt"));
}

TEST(HwpxText, PackagesTheReaderRefuses) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto text = folder.write("text.hwpx", "this is only text in a file named like a package\n");
    EXPECT_EQ(read(text), "error: 지원하지 않는 압축 파일이에요.");
    auto package = KestTest::makeZip(folder, "doc.hwpx", {{"Contents/section0.xml", section(paragraph("x"))}});
    auto whole = KestTest::readText(package);
    // A ZIP file keeps its directory at the end. The first 40 bytes stop even inside the first
    // member's name, which ends at 30 + 21 = 51.
    auto cut = folder.write("cut.hwpx", whole.substr(0, 40));
    // Only the prefix is compared, so any WorkError will do here.
    EXPECT_EQ(read(cut).rfind("error: ", 0), 0u);
    // Malformed XML is its own kind of error, so the reader is called directly instead of through
    // the helper that turns WorkError into text.
    auto broken = KestTest::makeZip(folder, "broken.hwpx", {{"Contents/section0.xml", "<sec><p><t>open"}});
    EXPECT_THROW(HwpxText::text(broken), Xml::XmlError);
}

TEST(HwpxText, WritesUtf8WithoutAFinalLineFeed) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto package = KestTest::makeZip(folder, "보고서.hwpx",
                                     {{"Contents/section0.xml", section(paragraph("하나") + paragraph("둘"))}});
    HwpxText::write(package, folder / "out.txt");
    EXPECT_EQ(KestTest::readText(folder / "out.txt"), "하나\n둘");
}
