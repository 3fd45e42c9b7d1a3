// test-label: docs
#include "KestCore/Engines/Docs/Core/DocRTF.hpp"
#include "KestCore/Formats/DocError.hpp"

#include "Support/AttributedDump.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// The paragraphs' lines, each ended by a line feed.
std::string dump(const DocAttributed& doc) {
    // The last line gets its line feed too, so an empty paragraph shows in the expectations as a
    // bare line feed: "p1\par\par" gives "[p1|12|]\n\n".
    std::string out;
    for (const std::string& line : KestTest::attributedLines(doc)) out += line + "\n";
    return out;
}

// A DocError from the reader is not caught here, so a refused input ends the calling test as a
// failure instead of comparing as empty text.
std::string readRTF(const std::string& bytes) { return dump(DocRTF::read(bytes)); }

// The header's own brace is the first level, so depth - 1 braces follow it and depth braces close
// the whole: depth 2 gives "{\rtf1 {x}}". The depth must be at least 1, since 0 would wrap to a
// huge count and make the string constructor throw.
std::string nested(size_t depth) { return "{\\rtf1 " + std::string(depth - 1, '{') + "x" + std::string(depth, '}'); }

} // namespace

// A run is written as [text|size|flags|link], with b, i and m for bold, italic and monospaced, and
// @ for an attachment. Sizes are in points while \fs counts half points, so \fs48 gives 24, and 12
// stands where no size is set.
TEST(DocRTF, ReadsCharacterFormatting) {
    struct Case {
        const char* name;
        std::string rtf;
        // Some literals are split after a hex escape because the next letter is a hex digit
        // itself: "\x9C" followed directly by b would be taken as one longer escape.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"bold, italic, size and plain", "{\\rtf1 a \\b b\\i c\\b0\\i0\\fs48 d\\plain e}",
         "[a |12|][b|12|b][c|12|bi][d|24|][e|12|]\n"},
        {"groups restore formatting", "{\\rtf1 {\\b x}y}", "[x|12|b][y|12|]\n"},
        {"fonts: modern family, fixed pitch and fixed-pitch names",
         "{\\rtf1\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fmodern Foo;}{\\f2\\fprq1 Bar;}"
         "{\\f3\\fswiss\\fprq2 Liberation Mono{\\*\\falt Courier New};}\\f4\\fnil Menlo;}"
         "a\\f1 b\\f2 c\\f3 d\\f4 e\\plain f}",
         "[a|12|][bcde|12|m][f|12|]\n"},
        {"\\u with \\uc skipping and a surrogate pair",
         "{\\rtf1 a\\u54620?b\\u-10179?\\u-8704?\\uc2\\u44544\\'3f\\'3fc{\\uc0\\u9731 d}}",
         "[a\xED\x95\x9C"
         "b\xF0\x9F\x98\x80\xEA\xB8\x80"
         "c\xE2\x98\x83"
         "d|12|]\n"},
        {"\\line, \\tab, symbols and escaped braces", "{\\rtf1 one\\line two\\tab three \\{x\\} \\emdash\\~y\\par}",
         "[one\xE2\x80\xA8two\tthree {x} \xE2\x80\x94\xC2\xA0y|12|]\n"},
        {"paragraphs, a table and an unfinished last paragraph",
         "{\\rtf1 p1\\par\\par \\trowd\\cellx100\\cellx200 c1\\cell c2\\cell\\row tail}",
         "[p1|12|]\n\nTh[c1|c2]\n[tail|12|]\n"},
        {"rows of cells with paragraphs, lines and an empty cell; the table ends with the paragraph after it",
         "{\\rtf1 \\trowd\\pard\\intbl {\\b one}\\par\\intbl two\\line three\\cell\\pard\\intbl \\cell\\row"
         "\\trowd\\pard\\intbl x\\cell\\pard\\intbl y\\cell{\\trowd\\cellx1\\row}\\pard after\\par}",
         "Th[one\ntwo\nthree|][x|y]\n[after|12|]\n"},
        {"a nested table goes into its cell; the text for readers without nesting is left out",
         "{\\rtf1 \\pard\\intbl a\\cell\\pard\\intbl b\\par\\pard\\intbl\\itap2 x\\nestcell\\pard\\intbl\\itap2 y"
         "\\nestcell{\\*\\nesttableprops\\trowd\\cellx1\\nestrow}{\\nonesttables\\par}\\pard\\intbl \\cell\\row"
         "\\pard\\intbl wide\\cell\\row\\pard end\\par}",
         "Th[a|b\nx | y][wide]\n[end|12|]\n"},
        {"a row mark outside a table and a file that ends inside a cell", "{\\rtf1 p\\row\\par\\pard\\intbl last}",
         "[p|12|]\nTh[last]\n"},
        {"hyperlink fields keep their result text and target",
         "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a?b=1\"}}{\\fldrslt{\\ul here}}}. "
         "{\\field{\\*\\fldinst HYPERLINK \\\\l \"top\"}{\\fldrslt up}}{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}",
         "[see |12|][here|12||https://example.org/a?b=1][. |12|][up|12||#top][3|12|]\n"},
        {"pictures and objects become attachments, each once",
         "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip 89504e47}}{\\nonshppict{\\pict\\wmetafile8 0100}}b"
         "{\\object\\objemb{\\*\\objdata 0102}{\\result{\\pict\\pngblip 00}}}{\\pict\\pngblip 00}}",
         "[a|12|][\xEF\xBF\xBC|12|@][b|12|][\xEF\xBF\xBC|12|@][\xEF\xBF\xBC|12|@]\n"},
        {"destinations that hold no text are skipped",
         "{\\rtf1{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}"
         "{\\*\\generator x;}{\\header H}{\\footnote F}{\\*\\unknown U}body}",
         "[body|12|]\n"},
        {"binary data is passed over", "{\\rtf1 a{\\pict\\bin4 {{{{}b}", "[a|12|][\xEF\xBF\xBC|12|@][b|12|]\n"},
        {"the Unicode half of \\upr is read", "{\\rtf1{\\upr{ansi}{\\*\\ud{uni}}}}", "[uni|12|]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(readRTF(c.rtf), c.expected) << c.name;
}

// Double-byte text arrives as separate \' escapes, so bytes have to be gathered before decoding:
// c7 d1 is one Korean syllable in code page 949.
TEST(DocRTF, DecodesCodePages) {
    struct Case {
        const char* name;
        std::string rtf;
        std::string expected;
    };
    // Font 1 carries character set 204, so cf f0 is read as Cyrillic, and going back to \f0 makes
    // e9 a Western letter again. In the last case b0 opens a pair that the space cannot finish:
    // the lead byte becomes U+FFFD and the space is kept as text.
    const std::vector<Case> cases = {
        {"the document's code page", "{\\rtf1\\ansi\\ansicpg949 \\'c7\\'d1\\'b1\\'db}", "[한글|12|]\n"},
        {"a font's character set", "{\\rtf1\\ansi{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}}\\f1 \\'cf\\'f0\\f0 \\'e9}",
         "[Пр\xC3\xA9|12|]\n"},
        {"windows-1252 by default, raw bytes too", "{\\rtf1 caf\\'e9 \x93q\x94}",
         "[caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D|12|]\n"},
        {"a lead byte without its trail", "{\\rtf1\\ansicpg949 \\'c7\\'d1\\'b0\\'20x}", "[한\xEF\xBF\xBD x|12|]\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(readRTF(c.rtf), c.expected) << c.name;
}

TEST(DocRTF, ReadsLists) {
    // Paragraphs name an \ls number, which the override table leads to a \listid and so to the
    // levels of a list: \ls1 to 7, \ls2 to 8, \ls3 to 9. In \leveltext the first byte is a length
    // and a byte such as \'01 is the place of that level's number, so \'02\'01. means two
    // characters, the number and a full stop.
    const std::string table =
        "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext \\'01\\u8226 ?;}{\\levelnumbers;}}"
        "{\\listlevel\\levelnfc4{\\leveltext \\'02\\'01.;}{\\levelnumbers\\'01;}}\\listid7}"
        "{\\list{\\listlevel\\levelnfc0{\\leveltext \\'02\\'00.;}}\\listid8}"
        "{\\list{\\listlevel\\levelnfc23{\\*\\levelmarker \\{square\\}}}\\listid9}}"
        "{\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}{\\listoverride\\listid8\\ls2}"
        "{\\listoverride\\listid9\\ls3}}";
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // List membership lasts until \pard, which is why "three" stays on level 2 without its own \ls
    // and counts on to "b.". Levels are zero-based in \ilvl and start at 1 in the dump. The marker
    // written in \listtext is ignored: the item marked "x" comes out as "a.".
    const std::vector<Case> cases = {
        {"bullets nest; the marker text is dropped and made again",
         "{\\listtext \\u8226\\'95\\tab}\\ls1\\ilvl0 one\\par {\\listtext x\\tab}\\ls1\\ilvl1 {\\b two}\\par "
         "\\ilvl1 three\\par\\pard plain\\par",
         "L1{disc} [\t\xE2\x80\xA2\tone|12|]\nL2{lower-alpha} [\ta.\ttwo|12|b]\n"
         "L2{lower-alpha} [\tb.\tthree|12|]\n[plain|12|]\n"},
        {"numbers count on; an empty item takes no number", "\\ls2 a\\par \\par b\\par\\pard\\ls3 c\\par",
         "L1{decimal} [\t1.\ta|12|]\n\nL1{decimal} [\t2.\tb|12|]\nL1{square} [\t\xE2\x96\xAA\tc|12|]\n"},
        {"an unknown list is no list", "\\ls9 a\\par", "[a|12|]\n"},
        {"old-style bullets and numbers",
         "{\\pntext \\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb \\'b7}}x\\par\\pard"
         "{\\*\\pn\\pnlvlbody\\pnucrm{\\pntxta .}}y\\par\\pard{\\*\\pn\\pnlvl3\\pndec}z\\par",
         "L1{disc} [\t\xE2\x80\xA2\tx|12|]\nL1{upper-roman} [\tI.\ty|12|]\nL3{decimal} [\t1.\tz|12|]\n"},
    };
    // The list tables go ahead of the body inside the same outer group, and each case is a
    // document of its own, so no numbering carries over between cases.
    for (const Case& c : cases) EXPECT_EQ(readRTF("{\\rtf1" + table + c.body + "}"), c.expected) << c.name;
}

TEST(DocRTF, RefusesWhatIsNotWholeRTF) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The header has to be the very first bytes, so valid RTF after "hello " is refused as well.
    // The deep cases make sure nesting ends in a DocError and not in an exhausted stack.
    const std::vector<Case> cases = {
        {"zero bytes", ""},
        {"not RTF", "hello {\\rtf1 x}"},
        {"truncated inside a group", "{\\rtf1 {\\b bold text"},
        {"truncated inside a control word", "{\\rtf1 x\\"},
        {"truncated inside a hex byte", "{\\rtf1 x\\'c"},
        {"100,000 nested groups", nested(100'000)},
        {"one group past the limit", nested(DocRTF::maxDepth + 1)},
    };
    for (const Case& c : cases) {
        try {
            DocRTF::read(c.bytes);
            // Reached only when the read returns, which is the failure here; an exception of
            // another type leaves the loop and fails the test too.
            ADD_FAILURE() << c.name << ": read";
        } catch (const DocError& error) {
            EXPECT_EQ(error.message(), docUnreadableText) << c.name;
        }
    }
    // Together with the case one group deeper, this pins the limit as inclusive.
    EXPECT_EQ(readRTF(nested(DocRTF::maxDepth)), "[x|12|]\n");
    // The group that closes the header's brace ends the document, so the open brace after it does
    // not count as a truncated group.
    EXPECT_EQ(readRTF("{\\rtf1 x}trailing {"), "[x|12|]\n");
}

TEST(DocRTF, ReadsCommittedKoreanFile) {
    const std::string bytes = KestTest::readText(fs::path(KEST_FIXTURES) / "Docs" / "korean-949.rtf");
    // An empty fixture stops the test here, with a clearer message than the DocError that zero
    // bytes would raise.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(dump(DocRTF::read(bytes)), "[한글 보고서입니다|14|]\n[목차|14|b][ table|14|]\n");
}

// Written by the office suite from a flat document of our own.
TEST(DocRTF, ReadsOfficeSuiteRTF) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    const fs::path source = fs::path(KEST_FIXTURES) / "Docs" / "report.fodt";
    // A profile of its own inside the temporary folder keeps the conversion apart from the user's
    // settings and from an office suite that is already running.
    const std::string command = "soffice -env:UserInstallation=file://" + (folder / "profile").string() +
                                " --headless --convert-to rtf --outdir '" + folder.path().string() + "' '" +
                                source.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(KestTest::runShell(command).status, 0);
    const std::string bytes = KestTest::readText(folder / "report.rtf");
    ASSERT_FALSE(bytes.empty());
    const DocAttributed doc = DocRTF::read(bytes);
    std::vector<std::string> lines;
    std::istringstream in(dump(doc));
    // Splitting the dump again makes a mismatch show single lines, and getline yields no extra
    // empty line for the final line feed.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::vector<std::string> expected = {
        "[Quarterly report|24|b]",
        "[Second level|18|b]",
        "[Third level|16|b]",
        "[Bold at fourteen|14|b]",
        "[Plain words with |12|][bold|12|b][, |12|][italic|12|i][ and |12|][mono|12|m][ parts and a |12|]"
        "[link text|12||https://example.org/page][.|12|]",
        "L1{disc} [\t\xE2\x80\xA2\tfirst bullet|12|]",
        "L2{disc} [\t\xE2\x80\xA2\tinner bullet|12|]",
        "L1{disc} [\t\xE2\x80\xA2\tsecond bullet|12|]",
        "[Between lists.|12|]",
        "L1{decimal} [\t1.\tstep one|12|]",
        "L1{decimal} [\t2.\tstep two|12|]",
        "[Picture here |12|][\xEF\xBF\xBC|12|@][ after it.|12|]",
        "[Line one\xE2\x80\xA8line two\ttabbed|12|]",
        "Th[cell a|cell b]",
        "[한글 문장과 café|12|]",
    };
    EXPECT_EQ(lines, expected);
}

// Every cut of a complete file ends inside a group, so each one is refused;
// changed bytes are read or refused, never more.
TEST(DocRTF, RefusesEveryCutAndSurvivesChangedBytes) {
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset129 A;}}"
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext \\'01\\u8226 ?;}}\\listid1}}"
        "{\\listoverridetable{\\listoverride\\listid1\\ls1}}"
        "{\\listtext \\'95\\tab}\\ls1 \\b \\'c7\\'d1\\u44544?{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt y}}"
        "{\\pict\\bin3 abc}\\par\\pard{\\*\\pn\\pnlvlblt{\\pntxtb x}}z\\cell}";
    // The cuts below prove something only if the whole text can be read.
    ASSERT_NO_THROW(DocRTF::read(rtf));
    // Runs from the empty string to the text without its last brace; the complete text is left
    // out.
    for (size_t cut = 0; cut < rtf.size(); ++cut) {
        try {
            DocRTF::read(rtf.substr(0, cut));
            ADD_FAILURE() << "read a cut at " << cut;
        } catch (const DocError&) {}
    }
    // The fixed seed gives the same 2000 inputs on every run, so a failure can be repeated.
    unsigned state = 7;
    for (int round = 0; round < 2000; ++round) {
        // Starting again from the intact text keeps the damage to at most three bytes per round.
        std::string changed = rtf;
        for (int n = 0; n < 3; ++n) {
            // The low bits of such a generator repeat quickly, so the position is taken from bit 8
            // upwards and, after another step, the new byte from bits 16 to 23.
            state = state * 1103515245u + 12345u;
            const size_t at = (state >> 8) % changed.size();
            state = state * 1103515245u + 12345u;
            changed[at] = static_cast<char>(state >> 16);
        }
        // Both outcomes pass; a crash, a hang or another exception type does not.
        try {
            DocRTF::read(changed);
        } catch (const DocError&) {}
    }
}
