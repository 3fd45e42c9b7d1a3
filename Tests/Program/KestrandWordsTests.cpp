// test-label: words
// Markdown and web pages through the built program, checked against what
// other readers make of the same files.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using KestTest::runProgram;
using KestTest::TempFolder;

using KestTest::quoted;

// Words with everything but letters and digits removed; Markdown link
// targets and the text renderer's bullets do not count, and a no-break space
// separates words as the plain reader writes it.
std::map<std::string, int> wordCounts(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\]\([^)]*\)|\xC2\xA0|\xE2\x80\xA2|\xE2\x97\xA6|\xE2\x96\xAA)"), " ");
    std::map<std::string, int> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        std::string kept;
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are kept, so "**눈이**"
        // counts as 눈이. ASCII punctuation goes even inside a word: "don't" counts as dont. The
        // cast matters because std::isalnum is undefined for a negative char.
        for (char c : word)
            if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) kept += c;
        // A token of bare punctuation, such as a table rule or a dash, leaves nothing and isn't
        // counted.
        if (!kept.empty()) ++out[kept];
    }
    return out;
}

// How many of the reference's words the text lacks, and the first few of them.
struct Lack {
    int count = 0;
    std::string sample;
};
// Compares in one direction only: words that the text has in excess are ignored. With rain three
// times in the reference and once in the text the count is 2; with the arguments swapped it is 0.
Lack lacking(const std::map<std::string, int>& reference, const std::map<std::string, int>& text) {
    Lack lack;
    for (const auto& [word, n] : reference) {
        const auto found = text.find(word);
        // Clamped at zero so that a surplus of one word can't hide the shortage of another.
        const int short_ = std::max(0, n - (found == text.end() ? 0 : found->second));
        lack.count += short_;
        // A word is listed once however many times it is lacking. The length is tested before
        // appending, so the last word may carry the sample past 200 bytes.
        if (short_ > 0 && lack.sample.size() < 200) lack.sample += word + " ";
    }
    return lack;
}
int missing(const std::map<std::string, int>& reference, const std::map<std::string, int>& text) {
    return lacking(reference, text).count;
}

// Sums occurrences, not distinct words, which puts it on the same scale as Lack::count for the
// percentage limits.
int total(const std::map<std::string, int>& words) {
    int n = 0;
    for (const auto& entry : words) n += entry.second;
    return n;
}

// Converts into a fresh folder, so that whatever is found there came from this run. An empty
// string can mean no output file, several files or one empty file; a caller that must know whether
// the program succeeded passes `exit`.
std::string convertedText(const fs::path& input, const std::string& to, int* exit = nullptr) {
    TempFolder out;
    const auto result = runProgram({"convert", input.string(), "--to", to, "-o", out.path().string()});
    if (exit) *exit = result.exit;
    const auto names = KestTest::fileNames(out.path());
    return names.size() == 1 ? KestTest::readText(out.path() / names[0]) : std::string();
}

} // namespace

TEST(KestrandWords, WebManualsKeepTheWordsOfAPlainTextReader) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KestTest::IsolatedHome home;
    std::vector<fs::path> pages;
    for (const char* candidate : {"/usr/share/doc/bzip2/manual.html", "/usr/share/doc/ccache/manual.html",
                                  "/usr/share/doc/ninja-build/manual.html", "/usr/share/doc/bc/bc.html",
                                  "/usr/share/doc/base-passwd/users-and-groups.html"})
        if (fs::is_regular_file(candidate)) pages.push_back(candidate);
    if (pages.empty()) GTEST_SKIP() << "needs an HTML manual under /usr/share/doc";
    for (const fs::path& page : pages) {
        const auto reference = wordCounts(
            KestTest::runShell("LC_ALL=C.UTF-8 pandoc -f html -t plain --wrap=none " + quoted(page) + " 2>/dev/null")
                .out);
        // html to md is pandoc's edge when it is installed; html to txt is always ours.
        int exit = -1;
        const std::string oursText = convertedText(page, "txt", &exit);
        const auto ours = wordCounts(oursText);
        EXPECT_EQ(exit, 0) << page;
        // pandoc's error output is dropped, so a failed run shows up only as an almost empty
        // reference. Without this check such a page would lack nothing and the loss limit would
        // pass.
        ASSERT_GT(total(reference), 100) << page;
        // Taken both ways: the first finds words lost, the second finds words the reader wrote
        // that pandoc did not.
        const Lack lost = lacking(reference, ours), added = lacking(ours, reference);
        // One percent in whole numbers: a reference of 2,550 words allows 25 to be lost.
        EXPECT_LE(lost.count, total(reference) / 100) << page << ": " << lost.sample;
        EXPECT_LE(added.count, total(ours) / 100) << page << ": " << added.sample;
    }
}

TEST(KestrandWords, ANewsPageLosesOnlyItsSkippedParts) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KestTest::IsolatedHome home;
    TempFolder folder;
    const fs::path page = folder.write(
        "news.html", "<!DOCTYPE html><html lang='en'><head><title>Daily</title><style>p{color:red}</style>"
                     "<script>var tracker = 'scriptword';</script></head><body>"
                     "<nav><a href='/'>navword</a></nav><header><h1>Storms <b>hit</b> the coast</h1></header>"
                     "<article><p>By <i>A. Writer</i>, <time>today</time></p><p>Heavy rain fell on "
                     "<a href='https://example.org/x'>three towns</a> overnight.</p><figure><img src='missing.jpg' "
                     "alt='photo'><figcaption>Water in the streets</figcaption></figure><ul><li>Roads closed</li>"
                     "<li>Schools shut<ul><li>until Monday</li></ul></li></ul><table><tr><th>Town</th><th>mm</th></tr>"
                     "<tr><td>North</td><td>80</td></tr></table></article><aside>Related stories</aside>"
                     "<form><button>formword</button></form><div style='display:none'>hiddenword</div>"
                     "<footer><p>Copyright 2024</p></footer></body></html>");
    // Our reader's route (html to md may go to pandoc when it is installed).
    const std::string text = convertedText(page, "txt");
    // These searches would also succeed on an empty text; the checks after them prove that the
    // page was converted.
    for (const char* skipped : {"scriptword", "navword", "formword", "hiddenword", "color"})
        EXPECT_EQ(text.find(skipped), std::string::npos) << skipped << "\n" << text;
    auto reference = wordCounts(KestTest::runShell("LC_ALL=C.UTF-8 pandoc -f html -t plain " + quoted(page)).out);
    // The keys must be written as wordCounts leaves them. Erasing a word that pandoc did not write
    // does nothing.
    for (const char* skipped : {"navword", "formword", "hiddenword", "photo"}) reference.erase(skipped);
    // No tolerance here, unlike the manuals: header, aside and footer words stay in the reference
    // and must all arrive. Extra words in the text are not checked.
    EXPECT_EQ(missing(reference, wordCounts(text)), 0) << text;
    // Word counts don't see order or spacing, so whole phrases check that inline tags such as <b>
    // neither split nor join the words around them.
    EXPECT_NE(text.find("Storms hit the coast"), std::string::npos) << text;
    EXPECT_NE(text.find("three towns"), std::string::npos) << text;
}

TEST(KestrandWords, KoreanPagesInEUCKRReadRight) {
    KEST_REQUIRE_PROGRAM("iconv");
    KestTest::IsolatedHome home;
    TempFolder folder;
    struct Case {
        std::string name, head;
    };
    // The same body under three heads: a charset attribute, an http-equiv declaration, and no
    // declaration at all, where the bytes have to give the encoding away.
    for (const Case& c : {Case{"declared.html", "<meta charset='euc-kr'>"},
                          Case{"meta.html", "<meta http-equiv='Content-Type' content='text/html; charset=EUC-KR'>"},
                          Case{"undeclared.html", ""}}) {
        const fs::path utf8 =
            folder.write(c.name + ".utf8", "<html><head>" + c.head +
                                               "<title>오늘의 소식</title></head><body><h2>날씨</h2><p>서울에 "
                                               "<b>눈이</b> 내렸습니다.</p></body></html>");
        const fs::path page = folder / c.name;
        // The shell creates the page even if iconv fails, so the status is checked before the page
        // is used.
        ASSERT_EQ(KestTest::runShell("iconv -f utf-8 -t euc-kr " + quoted(utf8) + " > " + quoted(page)).status, 0);
        // To md whichever engine the planner picks (pandoc gets a UTF-8 copy), to txt through our reader.
        const std::string markdown = convertedText(page, "md");
        EXPECT_NE(markdown.find("날씨"), std::string::npos) << c.name << "\n" << markdown;
        EXPECT_NE(markdown.find("**눈이**"), std::string::npos) << c.name << "\n" << markdown;
        const std::string text = convertedText(page, "txt");
        EXPECT_NE(text.find("서울에 눈이 내렸습니다."), std::string::npos) << c.name << "\n" << text;
    }
}

TEST(KestrandWords, BadMarkdownAndWebInputsFailCleanly) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    // Sparse, so that they take no room on disk.
    for (const char* name : {"big.md", "big.html"}) {
        const fs::path big = folder.write(name, "# x\n");
        // Grows the four-byte file to 300,000,000 bytes, above 256MB whether that is counted as
        // 256,000,000 or as 268,435,456.
        fs::resize_file(big, 300ull * 1000 * 1000);
        TempFolder out;
        const auto result = runProgram({"convert", big.string(), "--to", "txt", "-o", out.path().string()});
        EXPECT_EQ(result.exit, 1) << name;
        EXPECT_NE(result.err.find("256MB"), std::string::npos) << name << ": " << result.err;
        // A refused input must not leave a partial or empty output file behind.
        EXPECT_EQ(KestTest::fileNames(out.path()), std::vector<std::string>{}) << name;
    }

    // An entity naming a local file never brings its content in.
    const fs::path secret = folder.write("secret.txt", "topsecretword");
    const fs::path page = folder.write("entity.html", "<!DOCTYPE html [<!ENTITY s SYSTEM '" + secret.string() +
                                                          "'>]><html><body><p>a &s; b</p></body></html>");
    const std::string text = convertedText(page, "txt");
    EXPECT_EQ(text.find("topsecretword"), std::string::npos) << text;
    // The paragraph around the entity must still come through, so an empty result doesn't pass for
    // a refusal to load the file.
    EXPECT_NE(text.find('a'), std::string::npos) << text;

    // Binary bytes are text nobody can read, not a failure.
    const fs::path noise = folder / "noise.md";
    // The bytes differ on each run, so a failure here may not repeat with the next file.
    ASSERT_EQ(KestTest::runShell("head -c 65536 /dev/urandom > " + quoted(noise)).status, 0);
    int exit = -1;
    convertedText(noise, "html", &exit);
    EXPECT_EQ(exit, 0);
}
