// test-label: mends
#include "KestCore/Engines/Docs/Books/DocEpub.hpp"
#include "KestCore/Engines/Docs/Books/DocFB2.hpp"
#include "KestCore/Engines/Docs/Books/DocZipBook.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Recipes/Data/Structured.hpp"
#include "Support/ArchiveFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Checks two reading rules for books: a file that the spine names several times is read once, at
// its first place, and an author made of blanks counts as no author. The books are put together in
// memory as ZIP members or FB2 text, with page wrapping each chapter's body. For the spine, the
// blocks of DocEpub::read and the text from the epub-text recipe must agree on the order; for the
// author, both the writers and the readers are tried.
std::string page(const std::string& body) {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" + body + "</body></html>";
}

// One file listed three times with fragments, around a second file that is
// listed once: the way long manuals point their spine into chapters.
fs::path fragmentedBook(const KestTest::TempFolder& folder) {
    // The spine runs a1, b, a2, a3, b. With the fragments off, that is ch1, ch2, ch1, ch1, ch2,
    // and keeping first appearances leaves ch1, ch2. The links are relative to the package file,
    // so Text/ch1.xhtml is the member OPS/Text/ch1.xhtml.
    const std::string opf =
        "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>Manual</dc:title></metadata><manifest>"
        "<item id=\"a1\" href=\"Text/ch1.xhtml#p1\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"b\" href=\"Text/ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"a2\" href=\"Text/ch1.xhtml#p2\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"a3\" href=\"Text/ch1.xhtml#p3\" media-type=\"application/xhtml+xml\"/>"
        "</manifest><spine><itemref idref=\"a1\"/><itemref idref=\"b\"/><itemref idref=\"a2\"/>"
        "<itemref idref=\"a3\"/><itemref idref=\"b\"/></spine></package>";
    return KestTest::makeZip(
        folder, "manual.epub",
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                                    "<rootfile full-path=\"OPS/book.opf\"/></rootfiles></container>"},
         {"OPS/book.opf", opf},
         {"OPS/Text/ch1.xhtml", page("<p id=\"p1\">one</p><p id=\"p2\">two</p><p id=\"p3\">three</p>")},
         {"OPS/Text/ch2.xhtml", page("<p>four</p>")}});
}

// Each block ends in "|", and one that is not a paragraph adds nothing else. A page break after
// "three" therefore shows as "three||".
std::string paragraphs(const DocDocument& document) {
    std::string out;
    for (const DocBlock& block : document.blocks) {
        if (const auto* p = std::get_if<DocParagraph>(&block))
            for (const DocInline& run : p->runs) out += run.text;
        out += "|";
    }
    return out;
}

// The result is copied into a string of its own, because the temporary reader is gone when the
// statement ends. An absent member gives "<missing>", which the search for Kim cannot match.
std::string member(const fs::path& zip, const std::string& name) {
    return std::string(DocZipReader(zip).data(name).value_or("<missing>"));
}

} // namespace

TEST(EbookSpine, AFileListedManyTimesIsReadOnceWhereFirstListed) {
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::TempFolder folder;
    const fs::path book = fragmentedBook(folder);
    // Paragraphs, then the page break between the two files.
    EXPECT_EQ(paragraphs(DocEpub::read(book)), "one|two|three||four|");

    const fs::path text = folder / "manual.txt";
    // The same book through the text recipe: paragraphs of one file are joined by a space, and a
    // blank line parts the two files.
    Structured::run("epub-text", book, text, folder.path(), {});
    EXPECT_EQ(KestTest::readText(text), "one two three\n\nfour");
}

TEST(EbookAuthor, ABlankAuthorIsAbsent) {
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::TempFolder folder;
    struct Case {
        const char* label;
        std::optional<std::string> author;
    };
    // No author, an empty one and two made of whitespace must all lead to the same package, one
    // without a creator element.
    const Case written[] = {{"none", std::nullopt}, {"empty", ""}, {"spaces", "  "}, {"line break", " \n\t"}};
    for (const Case& c : written) {
        const DocDocument document{.title = "T", .author = c.author, .blocks = {DocParagraph{{{"x"}}}}};
        const fs::path epub = folder / "w.epub";
        // Clears the book of the case before, so the package read below can only come from this
        // write.
        fs::remove(epub);
        DocEpub::write(document, epub);
        EXPECT_EQ(member(epub, "OEBPS/content.opf").find("creator"), std::string::npos) << c.label;
        // DocZipBook builds its package text by a function of its own, so the rule is checked
        // there too.
        EXPECT_EQ(DocZipBook::opf(document).find("creator"), std::string::npos) << c.label;
    }
    // The counterpart: a real name must appear, which shows that the searches above look for the
    // right word in the right member.
    const DocDocument named{.title = "T", .author = "Kim", .blocks = {DocParagraph{{{"x"}}}}};
    DocEpub::write(named, folder / "named.epub");
    EXPECT_NE(member(folder / "named.epub", "OEBPS/content.opf").find("<dc:creator>Kim</dc:creator>"),
              std::string::npos);

    // Here the name elements exist but hold a space and nothing, so their presence alone must not
    // make an author.
    const std::string fb2 =
        "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><author>"
        "<first-name> </first-name><last-name></last-name></author><book-title>B</book-title></title-info>"
        "</description><body><section><p>x</p></section></body></FictionBook>";
    EXPECT_FALSE(DocFB2::read(folder.write("blank.fb2", fb2)).author);

    // The same for EPUB: the creator element is there, but holds only spaces and a line break.
    const fs::path blankCreator = KestTest::makeZip(
        folder, "blank.epub",
        {{"mimetype", "application/epub+zip"},
         {"META-INF/container.xml", "<container><rootfiles><rootfile full-path=\"c.opf\"/></rootfiles></container>"},
         {"c.opf", "<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata "
                   "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator> \n </dc:creator></metadata>"
                   "<manifest><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
                   "<spine><itemref idref=\"a\"/></spine></package>"},
         {"a.xhtml", page("<p>x</p>")}});
    EXPECT_FALSE(DocEpub::read(blankCreator).author);
}
