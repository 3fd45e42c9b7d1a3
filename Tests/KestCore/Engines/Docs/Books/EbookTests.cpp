// test-label: ebooks
#include "KestCore/Engines/Docs/Books/DocComics.hpp"
#include "KestCore/Engines/Docs/Books/DocEbookEngine.hpp"
#include "KestCore/Engines/Docs/Books/DocEpub.hpp"
#include "KestCore/Engines/Docs/Books/DocFB2.hpp"
#include "KestCore/Engines/Docs/Books/DocZipBook.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Tests the ebook readers and writers on small books made on the spot: EPUB with Kobo spans, FB2,
// HTMLZ and TXTZ, comic archives, and the lists of conversions the engines offer. Most tests
// either write a DocDocument, look into the result and read it back, or read a book pasted
// together by hand with odd or broken parts. pythonZip and pngBytes supply archives and pictures,
// plainText turns blocks into one comparable string, and failure turns a DocError into its
// message. The calibre test at the end runs the real program and checks where it leaves its files.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const DocError& error) {
        return error.message();
    }
    return "no failure";
}

// A ZIP made by Python's zipfile from name → text pairs written as a Python dict literal.
fs::path pythonZip(const KestTest::TempFolder& folder, const std::string& name, const std::string& members) {
    // members is pasted into the script as Python source, so it follows Python's quoting and its
    // values may be expressions, such as open(...).read(). A dict keeps its order, so the archive
    // holds the members as listed.
    const fs::path out = folder / name;
    const std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\nfor k,v in (" + members +
                               ").items(): z.writestr(k, v)\nz.close()\n";
    const fs::path py = folder.write(name + ".py", script);
    // A failed script is recorded, but the path is still returned, and the caller then meets a
    // missing or partial archive.
    EXPECT_EQ(KestTest::runShell("/usr/bin/python3 " + KestTest::quoted(py) + " " + KestTest::quoted(out)).status, 0);
    return out;
}

// The picture also stays in the folder under its name, and some tests use that file again after
// taking the bytes.
std::string pngBytes(const KestTest::TempFolder& folder, const std::string& name, int width, int height) {
    const fs::path file = folder / name;
    EXPECT_EQ(KestTest::runShell("vips black " + KestTest::quoted(file) + " " + std::to_string(width) + " " +
                                 std::to_string(height))
                  .status,
              0);
    return KestTest::readText(file);
}

// Pictures and page breaks add just their "|", so their places can be seen although they have no
// text.
std::string plainText(const DocDocument& document) {
    std::string out;
    for (const DocBlock& block : document.blocks) {
        if (const auto* p = std::get_if<DocParagraph>(&block))
            for (const DocInline& run : p->runs) out += run.text;
        if (const auto* h = std::get_if<DocHeading>(&block))
            for (const DocInline& run : h->runs) out += run.text;
        out += "|";
    }
    return out;
}

} // namespace

TEST(EbookSentences, CutAfterEveryTerminatorAndKeepEveryByte) {
    struct Case {
        // Joined together, the pieces give this text again: blanks between sentences go to the
        // front of the next piece.
        std::string text;
        // In "Wait..." each further dot is a piece of its own; "W" and "ait." are adjacent
        // literals that the compiler joins into "Wait.". Spaces and a tab after the last sentence
        // stay with it, while a line break there becomes a separate piece.
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases{
        {"One. Two? Three!", {"One.", " Two?", " Three!"}},
        {"Wait...",
         {"W"
          "ait.",
          ".", "."}},
        {"End.  \t", {"End.  \t"}},
        {"End.\n", {"End.", "\n"}},
        {"안녕하세요。반가워요！", {"안녕하세요。", "반가워요！"}},
        {"no end", {"no end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(DocEpub::sentences(c.text), c.pieces) << c.text;
}

TEST(EbookKoboSpans, WrapParagraphSentencesOnceAndComeOffAgain) {
    const std::string page =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style>p{}</style></head><body>loose text"
        "<div><p>One. Two <em>and more</em>!</p><p>Three</p></div><div>inline <b>only</b></div>"
        "<script>a. b.</script><a id=\"x\"></a></body></html>";
    // The page holds a case for each rule: loose text beside blocks, nested markup, a div with
    // only inline content, a script and an empty anchor.
    Xml::Document document = Xml::Document::parse(page, {.profile = Xml::Profile::preserving});
    DocEpub::addSpans(document.root());
    const std::string once = document.save(Xml::SaveRules::xhtml);
    // The first number in an id counts the wrapped blocks, the second the spans within one. The
    // count runs on through the em element: "One." is 1.1, " Two " is 1.2, "and more" is 1.3 and
    // "!" is 1.4.
    EXPECT_NE(once.find("<p><span class=\"koboSpan\" id=\"kobo.1.1\">One.</span><span class=\"koboSpan\" "
                        "id=\"kobo.1.2\"> Two </span><em><span class=\"koboSpan\" id=\"kobo.1.3\">and more</span>"
                        "</em><span class=\"koboSpan\" id=\"kobo.1.4\">!</span></p>"),
              std::string::npos)
        << once;
    EXPECT_NE(once.find("id=\"kobo.2.1\">Three<"), std::string::npos);
    // This div holds no blocks, so it is treated like a paragraph and takes number 3. The div
    // around the two paragraphs gets no number.
    EXPECT_NE(once.find("<div><span class=\"koboSpan\" id=\"kobo.3.1\">inline </span><b>"), std::string::npos);
    // Text lying directly in a body that also has block children gets no span.
    EXPECT_NE(once.find("<body>loose text<div>"), std::string::npos);
    EXPECT_NE(once.find("<script>a. b.</script>"), std::string::npos);
    // The empty anchor keeps its closing tag. HTML parsers read a self-closed anchor as an open
    // one, which would swallow the text after it.
    EXPECT_NE(once.find("<a id=\"x\"></a>"), std::string::npos);

    // A second pass finds the spans and adds none.
    DocEpub::addSpans(document.root());
    EXPECT_EQ(document.save(Xml::SaveRules::xhtml), once);

    DocEpub::removeSpans(document.root());
    const std::string back = document.save(Xml::SaveRules::xhtml);
    EXPECT_EQ(back.find("koboSpan"), std::string::npos);
    // Taking the spans off must bring back the exact sentence, with the text on both sides of the
    // em element in one piece again.
    EXPECT_NE(back.find("<p>One. Two <em>and more</em>!</p>"), std::string::npos) << back;
}

TEST(EbookEpub, WrittenBookReadsBackWithItsPicturesStoredOnce) {
    KestTest::TempFolder folder;
    const std::string png = pngBytes(folder, "p.png", 30, 20);
    // The picture claims to be a jpg but its bytes are PNG. The member name and the extension read
    // back show that the bytes decide.
    DocImage picture{.data = png, .ext = "jpg", .src = "p.jpg", .alt = "pic"};
    DocDocument document{.title = "A & \"B\"",
                         .author = "Kim",
                         .blocks = {
                             DocHeading{.level = 1, .runs = {{.text = "First"}}},
                             DocParagraph{.runs = {{.text = "Hello."}}},
                             picture,
                             DocPageBreak{},
                             DocHeading{.level = 1, .runs = {{.text = "Second"}}},
                             picture,
                             DocImage{.src = "https://example.com/x.png", .alt = "far"},
                         }};
    const fs::path book = folder / "out.epub";
    DocEpub::write(document, book);

    const DocZipReader zip(book);
    ASSERT_FALSE(zip.names().empty());
    EXPECT_EQ(zip.names().front(), "mimetype");
    // Pins the container to its exact byte length, so a change to that fixed text has to be
    // matched here.
    EXPECT_EQ(zip.data("META-INF/container.xml")->size(), 222u);
    EXPECT_TRUE(zip.data("OEBPS/images/img1.png"));
    // The document uses the picture twice, but equal bytes are stored once, so there is no second
    // member.
    EXPECT_FALSE(zip.data("OEBPS/images/img2.png"));
    const std::string opf(*zip.data("OEBPS/content.opf"));
    // Quotes are escaped as well as the ampersand, and a document without a language is written as
    // ko.
    EXPECT_NE(opf.find("<dc:title>A &amp; &quot;B&quot;</dc:title><dc:language>ko</dc:language>"
                       "<dc:creator>Kim</dc:creator>"),
              std::string::npos)
        << opf;
    // Asks Python for the first member and its method, where 0 means stored. EPUB wants mimetype
    // first and uncompressed.
    const auto stored = KestTest::runShell("/usr/bin/python3 -c \"import zipfile,sys;i=zipfile.ZipFile(sys.argv[1])"
                                           ".infolist()[0];print(i.filename,i.compress_type)\" " +
                                           KestTest::quoted(book));
    EXPECT_EQ(stored.out, "mimetype 0\n");
    for (const char* member : {"OEBPS/content.opf", "OEBPS/nav.xhtml", "OEBPS/toc.ncx", "OEBPS/chapter1.xhtml"}) {
        const fs::path file = folder.write(std::string("x/") + member, std::string(*zip.data(member)));
        EXPECT_EQ(KestTest::runShell("xmllint --noout " + KestTest::quoted(file) + " 2>&1").status, 0) << member;
    }

    const DocDocument back = DocEpub::read(book);
    EXPECT_EQ(back.title, "A & \"B\"");
    EXPECT_EQ(back.author, "Kim");
    EXPECT_EQ(back.language, "ko");
    std::vector<DocImage> images;
    for (const DocBlock& block : back.blocks)
        if (const auto* image = std::get_if<DocImage>(&block)) images.push_back(*image);
    // Two places share the stored picture, and the third is the remote one: each place comes back
    // as an image of its own.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].data, png);
    EXPECT_EQ(images[0].ext, "png");
    EXPECT_EQ(images[0].src, "img1.png");
    // The document gave no width; 30 is the real width of the PNG.
    EXPECT_EQ(images[0].width, 30);
    EXPECT_EQ(images[1].data, png);
    // A picture on the web is not embedded: it keeps its address and comes back without data.
    EXPECT_FALSE(images[2].data);
    EXPECT_EQ(images[2].src, "https://example.com/x.png");
}

TEST(EbookEpub, ReaderFollowsThePackageAndSkipsWhatTheSpineCannotShow) {
    KestTest::TempFolder folder;
    pngBytes(folder, "a.png", 4, 3);
    // A Python string with a %s slot, which the % operator in the dict fills for each chapter.
    const std::string xhtml = "'<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>%s</body></html>'";
    // The spine lists c1, img, gone, c2, c3 and up. c1 needs its %20 decoded and its fragment cut
    // to find "ch 1.xhtml"; img is a picture, gone is not in the manifest and c2 has an empty
    // body. c3 counts through its media type in spite of the .xml name, while up is declared
    // text/plain and is left out in spite of its .XHTML name.
    const fs::path book = pythonZip(
        folder, "b.epub",
        "{'mimetype':'application/epub+zip',"
        "'META-INF/container.xml':'<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
        "<rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>',"
        "'OEBPS/content.opf':'<package xmlns=\"http://www.idpf.org/2007/opf\"><metadata "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>  </dc:title><dc:language> ko </dc:language>"
        "</metadata><manifest><item id=\"c1\" href=\"Text/ch%201.xhtml#top\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"Text/empty.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c3\" href=\"Text/three.xml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"up\" href=\"Text/four.XHTML\" media-type=\"text/plain\"/>"
        "<item id=\"img\" href=\"Images/a.png\" media-type=\"image/png\"/></manifest>"
        "<spine><itemref idref=\"c1\"/><itemref idref=\"img\"/><itemref idref=\"gone\"/><itemref idref=\"c2\"/>"
        "<itemref idref=\"c3\"/><itemref idref=\"up\"/></spine></package>',"
        "'OEBPS/Text/ch 1.xhtml':" +
            xhtml + "%'<p>One</p><img src=\"../Images/a.png\" alt=\"a\"/>'," + "'OEBPS/Text/empty.xhtml':" + xhtml +
            "%''," + "'OEBPS/Text/three.xml':" + xhtml + "%'<p>Three</p>'," + "'OEBPS/Text/four.XHTML':" + xhtml +
            "%'<p>Four</p>'," + "'OEBPS/Images/a.png':open(sys.argv[1].replace('b.epub','a.png'),'rb').read()}");
    const DocDocument document = DocEpub::read(book);
    // The title is only blanks, so the file's stem stands in for it. The language keeps its blanks
    // as written.
    EXPECT_EQ(document.title, "b");
    EXPECT_EQ(document.language, " ko ");
    EXPECT_FALSE(document.author);
    // One, its picture, a page break and Three. The skipped entries leave no page breaks behind
    // either.
    ASSERT_EQ(document.blocks.size(), 4u);
    const auto* image = std::get_if<DocImage>(&document.blocks[1]);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->data);
    EXPECT_EQ(image->src, "a.png");
    EXPECT_TRUE(std::holds_alternative<DocPageBreak>(document.blocks[2]));
    // "One|", then a bare "|" each for the picture and the break, then "Three|".
    EXPECT_EQ(plainText(document), "One|||Three|");
}

TEST(EbookEpub, BrokenBooksFailWithTheirMessage) {
    KestTest::TempFolder folder;
    struct Case {
        // The three books lack a container, hold one with unclosed tags, or name a package file
        // that is not in the archive. The first and the last share one message.
        std::string name, members, message;
    };
    const std::vector<Case> cases{
        {"none.epub", "{'mimetype':'application/epub+zip','a.xhtml':'<p/>'}", DocEpub::noPackage},
        {"bad.epub", "{'META-INF/container.xml':'<container><rootfiles>'}", DocEpub::badXML},
        {"nofile.epub", "{'META-INF/container.xml':'<container><rootfile full-path=\"x.opf\"/></container>'}",
         DocEpub::noPackage},
    };
    for (const Case& c : cases) {
        const fs::path book = pythonZip(folder, c.name, c.members);
        EXPECT_EQ(failure([&] { DocEpub::read(book); }), c.message) << c.name;
    }
    // A ZIP keeps its directory at the end, so a book cut in half has lost it. Only the fact of a
    // DocError is checked here, not its text.
    DocEpub::write(DocDocument{.title = "t"}, folder / "whole.epub");
    const std::string whole = KestTest::readText(folder / "whole.epub");
    const fs::path cut = folder.write("cut.epub", whole.substr(0, whole.size() / 2));
    EXPECT_NE(failure([&] { DocEpub::read(cut); }), "no failure");
}

TEST(EbookFB2, ReaderTakesDescriptionBodiesAndBinariesInAnyOrder) {
    KestTest::TempFolder folder;
    const std::string png = pngBytes(folder, "p.png", 5, 6);
    // The FB2 mixes the hard cases: a title in two paragraphs, markup inside code, a note link and
    // a web link, a blank paragraph, deeply nested sections and a second body with notes. The
    // picture comes after its use, is declared image/jpeg though it is PNG, and has line breaks in
    // its base64.
    const fs::path file = folder.write(
        "b.fb2",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
        "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><author><last-name>Park</last-name>"
        "</author><book-title>Book</book-title><lang>en</lang></title-info></description><body><title><p>Top</p>"
        "<p>Two</p></title><section><title><p>Sec</p></title><subtitle>Sub</subtitle><p>A <emphasis>b <code>c "
        "<strong>d</strong></code></emphasis> <a l:href=\"#n1\">note</a> <a l:href=\"http://x\">out</a></p>"
        "<p>   </p><image l:href=\"#pic\"/><section><section><section><section><section><title><p>Deep</p></title>"
        "</section></section></section></section></section></section></body><body name=\"notes\"><p>Note</p>"
        "</body><binary id=\"pic\" content-type=\"image/jpeg\">" +
            KestTest::runShell("base64 -w 60 " + KestTest::quoted(folder / "p.png")).out + "</binary></FictionBook>");
    const DocDocument document = DocFB2::read(file);
    EXPECT_EQ(document.title, "Book");
    EXPECT_EQ(document.author, "Park");
    EXPECT_EQ(document.language, "en");
    // Three headings, a paragraph, the picture and the deep heading. The blank paragraph and the
    // notes body give no blocks.
    ASSERT_EQ(document.blocks.size(), 6u);
    EXPECT_EQ(std::get<DocHeading>(document.blocks[0]).runs.front().text, "Top Two");
    // The title of the body is level 1, so a section directly below it starts at 2, and its
    // subtitle goes one deeper.
    EXPECT_EQ(std::get<DocHeading>(document.blocks[1]).level, 2);
    EXPECT_EQ(std::get<DocHeading>(document.blocks[2]).level, 3);
    const auto& runs = std::get<DocParagraph>(document.blocks[3]).runs;
    // Code drops the italic around it but keeps bold. The link to a note inside the book becomes
    // plain text and joins the spaces beside it as " note ", while the web link keeps its target.
    const std::vector<DocInline> expected{
        {.text = "A "},
        {.text = "b ", .italic = true},
        {.text = "c ", .code = true},
        {.text = "d", .bold = true, .code = true},
        {.text = " note "},
        {.text = "out", .link = "http://x"},
    };
    EXPECT_EQ(runs, expected);
    const auto& image = std::get<DocImage>(document.blocks[4]);
    EXPECT_EQ(image.data, png);
    EXPECT_EQ(image.ext, "png");
    EXPECT_EQ(image.src, "pic");
    // The title sits in the sixth nested section, which would make level 7; levels stop at 6.
    EXPECT_EQ(std::get<DocHeading>(document.blocks[5]).level, 6);
}

TEST(EbookFB2, WrittenBookIsWellFormedAndReadsBack) {
    KestTest::TempFolder folder;
    const std::string png = pngBytes(folder, "p.png", 5, 6);
    // No title is set and the author's name has two spaces in a row, for the checks on reading
    // back below.
    DocDocument document{
        .author = "Hong  Gil dong",
        .blocks = {
            DocHeading{.level = 1, .runs = {{.text = "Title & more"}}},
            DocParagraph{.runs = {{.text = "bold link", .bold = true, .italic = true, .link = "http://a?b=1&c=2"}}},
            DocList{.items = {{.inlines = {{.text = "item"}}, .level = 1, .ordered = true}}},
            DocTable{.rows = {{"h1", "h2"}, {"a", "b"}}, .header = true},
            DocCode{.text = "x < y\n"},
            DocImage{.data = png, .ext = "png"},
            DocImage{.data = png, .ext = "png"},
            DocImage{.data = std::string("<svg/>"), .ext = "svg"},
        }};
    const std::string text = DocFB2::write(document);
    // The name is split at the first gap: the first word is the first name, and the rest stays
    // together as the last name.
    EXPECT_NE(text.find("<first-name>Hong</first-name><last-name>Gil dong</last-name>"), std::string::npos);
    EXPECT_NE(text.find("<lang>ko</lang>"), std::string::npos);
    EXPECT_NE(text.find("<a l:href=\"http://a?b=1&amp;c=2\"><strong><emphasis>bold link</emphasis></strong></a>"),
              std::string::npos);
    // A list becomes paragraphs: two spaces for level 1 and a dash, even though the item is marked
    // as ordered.
    EXPECT_NE(text.find("<p>  \u2013 item</p>"), std::string::npos);
    EXPECT_NE(text.find("<tr><th>h1</th><th>h2</th></tr><tr><td>a</td>"), std::string::npos);
    // Each line of code becomes a paragraph. The line break at the end of "x < y" starts a second,
    // empty line, which is kept.
    EXPECT_NE(text.find("<p><code>x &lt; y</code></p><p><code></code></p>"), std::string::npos);
    // The two equal PNGs are stored separately, unlike in the EPUB writer. The SVG gets no binary,
    // so no img3 may appear.
    EXPECT_NE(text.find("<binary id=\"img2.png\" content-type=\"image/png\">"), std::string::npos);
    EXPECT_EQ(text.find("img3"), std::string::npos);
    const fs::path file = folder.write("out.fb2", text);
    EXPECT_EQ(KestTest::runShell("xmllint --noout " + KestTest::quoted(file) + " 2>&1").status, 0);
    const DocDocument back = DocFB2::read(file);
    // The document had no title, so the one read back is the text of its first heading.
    EXPECT_EQ(back.title, "Title & more");
    // The two spaces are gone, since the name was stored in two parts and put together with one.
    EXPECT_EQ(back.author, "Hong Gil dong");
    // An extra check by another reader; without pandoc the test still stands on the checks above.
    if (KestTest::findProgram("pandoc")) {
        const auto plain = KestTest::runShell("pandoc -f fb2 -t plain " + KestTest::quoted(file));
        EXPECT_EQ(plain.status, 0);
        EXPECT_NE(plain.out.find("bold link"), std::string::npos) << plain.out;
    }
}

TEST(EbookFB2, BadFilesFailWithTheirMessage) {
    KestTest::TempFolder folder;
    const fs::path text = folder.write("t.fb2", "just words, not XML");
    EXPECT_EQ(failure([&] { DocFB2::read(text); }), "XML 구조를 읽지 못했어요.");
    // Entity a holds ten letters, and each of b to j calls the one before it three times.
    // Expanded, &j; would be 10 × 3^9 = 196,830 characters from a very small file.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY " + std::string(1, char('a' + i)) + " \"&" + std::string(1, char('a' + i - 1)) + ";&" +
                std::string(1, char('a' + i - 1)) + ";&" + std::string(1, char('a' + i - 1)) + ";\">";
    bomb += "]><FictionBook><body><p>&j;</p></body></FictionBook>";
    const fs::path bombFile = folder.write("bomb.fb2", bomb);
    EXPECT_NE(failure([&] { DocFB2::read(bombFile); }), "no failure");
}

TEST(EbookZipBook, HtmlzAndTxtzKeepPicturesAndMetadata) {
    KestTest::TempFolder folder;
    const std::string png = pngBytes(folder, "p.png", 7, 8);
    DocDocument document{.title = "T",
                         .author = "Lee",
                         .blocks = {
                             DocHeading{.level = 1, .runs = {{.text = "Head"}}},
                             DocParagraph{.runs = {{.text = "em", .italic = true}}},
                             DocImage{.data = png, .ext = "png", .alt = "one"},
                             DocImage{.data = png, .ext = "png", .alt = "two"},
                         }};
    // Both formats run through the same checks; they differ in the name of the body member and in
    // the flag given to read.
    for (bool text : {false, true}) {
        const fs::path file = folder / (text ? "b.txtz" : "b.htmlz");
        if (text) DocZipBook::writeTXTZ(document, file);
        else DocZipBook::writeHTMLZ(document, file);
        const DocZipReader zip(file);
        // Index and metadata come first, then the pictures. Equal pictures are stored once per use
        // here, so there are two members.
        EXPECT_EQ(zip.names(), (std::vector<std::string>{text ? "index.txt" : "index.html", "metadata.opf",
                                                         "images/img1.png", "images/img2.png"}));
        const DocDocument back = DocZipBook::read(file, text);
        EXPECT_EQ(back.title, "T");
        EXPECT_EQ(back.author, "Lee");
        std::vector<std::string> sources;
        for (const DocBlock& block : back.blocks)
            if (const auto* image = std::get_if<DocImage>(&block)) {
                EXPECT_EQ(image->data, png);
                sources.push_back(image->src);
            }
        EXPECT_EQ(sources, (std::vector<std::string>{"img1.png", "img2.png"})) << text;
    }
    // A text file is no body when HTML is asked for, so this archive has none.
    const fs::path none = pythonZip(folder, "none.htmlz", "{'a.txt':'x','META.OPF':'<'}");
    EXPECT_EQ(failure([&] { DocZipBook::read(none, false); }), DocZipBook::noBody);
    // The body test ignores case, the metadata test does not.
    const fs::path upper = pythonZip(folder, "up.htmlz", "{'sub/INDEX.HTML':'<p>x</p>','META.OPF':'<'}");
    // The body is found in a subfolder and in capitals. META.OPF is passed over, so its broken
    // content does no harm and the title falls back to the file's stem.
    EXPECT_EQ(DocZipBook::read(upper, false).title, "up");
}

TEST(EbookComics, PagesComeInReadingOrderWithoutHiddenMembers) {
    KestTest::TempFolder folder;
    KEST_REQUIRE_PROGRAM("zip");
    const fs::path pages = folder / "src";
    fs::create_directories(pages / "__MACOSX");
    fs::create_directories(pages / "Ch 10");
    fs::create_directories(pages / "Ch 9");
    const std::string png = pngBytes(folder, "p.png", 3, 3);
    // All nine files get the same PNG bytes, so what is listed depends on the names: notes.txt and
    // page.psd stay out for their extensions, "._001.jpg" and the __MACOSX folder as hidden
    // members.
    for (const char* name : {"10.jpg", "2.JPG", "1.png", "._001.jpg", "__MACOSX/1.jpg", "Ch 10/01.jpg", "Ch 9/01.jpg",
                             "notes.txt", "page.psd"})
        folder.write(std::string("src/") + name, png);
    ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(pages) + " && zip -qr ../c.cbz .").status, 0);
    const std::vector<DocComics::Page> list = DocComics::pages(folder / "c.cbz", folder / "work");
    std::vector<std::string> names;
    for (const DocComics::Page& page : list) names.push_back(page.name);
    // Numbers in names compare by value, so 2 comes before 10 and "Ch 9" before "Ch 10". Files at
    // the top come before those in folders.
    EXPECT_EQ(names, (std::vector<std::string>{"1.png", "2.JPG", "10.jpg", "Ch 9/01.jpg", "Ch 10/01.jpg"}));

    DocComics::cbz(list, folder / "out.cbz");
    const DocZipReader zip(folder / "out.cbz");
    // Pages are numbered anew from 0001 in list order. The extension follows the bytes, so 10.jpg
    // becomes 0003.png.
    EXPECT_EQ(zip.names(), (std::vector<std::string>{"0001.png", "0002.png", "0003.png", "0004.png", "0005.png"}));

    fs::create_directories(folder / "text");
    folder.write("text/a.txt", "x");
    ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(folder / "text") + " && zip -q ../t.cbz a.txt").status, 0);
    EXPECT_EQ(failure([&] { DocComics::pages(folder / "t.cbz", folder / "work2"); }), DocComics::noPages);
}

TEST(EbookEngines, OfferTheirEdges) {
    // 65 conversions and the four comic archives' text, recognised.
    EXPECT_EQ(DocEbookEngine().edges().size(), 69u);
    EXPECT_EQ(CalibreEngine().edges().size(), 449u);
    int kepubToEpub = 0, recognised = 0;
    for (const ConversionEdge& edge : DocEbookEngine().edges()) {
        EXPECT_NE(edge.from, edge.to);
        if (edge.from == FormatID("kepub") && edge.to == FormatID("epub")) kepubToEpub = edge.cost;
        if (edge.mode == EdgeMode::ocr) {
            ++recognised;
            // Recognition is offered only from comic formats to plain text.
            EXPECT_TRUE(FormatRegistry::isComicBook(edge.from) && edge.to == FormatID("txt")) << edge.from.raw;
        }
    }
    EXPECT_EQ(kepubToEpub, 5);
    EXPECT_EQ(recognised, 4);
}

TEST(EbookCalibre, RunsIsolatedAndLeavesTheHomeAlone) {
    KEST_REQUIRE_PROGRAM("ebook-convert");
    KEST_REQUIRE_PROGRAM("ebook-meta");
    // Set up before the conversion, because the last check looks in this home for traces of
    // calibre.
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    DocEpub::write(DocDocument{.title = "Calibre check", .blocks = {DocParagraph{.runs = {{.text = "Words."}}}}},
                   folder / "in.epub");
    ConvertRequest request;
    request.input = folder / "in.epub";
    request.output = folder / "out.azw3";
    // The edge says kepub, yet the staged copy is looked for as source.epub below. ebook-convert
    // goes by the extension of its input.
    request.edge.from = FormatID("kepub");
    request.edge.to = FormatID("azw3");
    request.work = folder / "work";
    CancelToken cancel;
    // The progress callback is empty here, so convert has to cope without one.
    CalibreEngine().convert(request, {}, cancel);
    // The staged input lies in a folder of its own within the work folder.
    bool staged = false;
    for (const auto& entry : fs::directory_iterator(folder / "work"))
        staged = staged || (entry.path().filename().string().starts_with("calibre-in-") &&
                            fs::exists(entry.path() / "source.epub"));
    EXPECT_TRUE(staged);
    EXPECT_TRUE(fs::exists(folder / "work" / "calibre-config"));
    // ebook-meta gets a config folder of its own as well; otherwise the check itself could create
    // the folder that must not exist afterwards.
    const auto meta = KestTest::runShell("CALIBRE_CONFIG_DIRECTORY=" + KestTest::quoted(folder / "meta") +
                                         " ebook-meta " + KestTest::quoted(request.output));
    EXPECT_NE(meta.out.find("Calibre check"), std::string::npos) << meta.out;
    EXPECT_FALSE(fs::exists(home.path() / ".config" / "calibre"));
}
