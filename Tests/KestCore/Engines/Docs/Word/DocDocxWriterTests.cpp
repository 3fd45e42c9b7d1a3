// test-label: words
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/Word/DocDocxReader.hpp"
#include "KestCore/Engines/Docs/Word/DocDocxWriter.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include "Support/TestSupport.hpp"

#include <chrono>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

using KestTest::quoted;

// The text is copied into a string while the package is still open, since data returns a view and
// the package goes away on return. A part that is missing reads as "(absent)", so a search in it
// simply fails and a wrong name shows up as a failed expectation.
std::string member(const fs::path& file, const std::string& name) {
    const DocZipReader package(file);
    return std::string(package.data(name).value_or("(absent)"));
}

// Matches do not overlap, as each search starts after the end of the last match. The piece must
// not be empty, or the position would never move on.
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// Any other exception passes through and fails the test that called this.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const DocError& error) {
        return error.message();
    } catch (const CancelledError&) {
        return "cancelled";
    }
    return "(no failure)";
}

// The header of a PNG of that size: enough for every size reader, and
// stored as it is.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    // PNG stores its numbers with the highest byte first: 30 becomes 00 00 00 1E.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    };
    // The result is 33 bytes: the signature, the length 13, the IHDR name, the two sizes, five
    // more header bytes and a zero where the checksum belongs. No pixel data follows, so it suits
    // code that reads the size but not code that decodes the picture.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x06\0\0\0", 5) + be32(0);
}

// All other fields keep their defaults, which gives a run without formatting or a link.
DocInline text(std::string value) { return DocInline{.text = std::move(value)}; }

// A document with one of every block the reader can give back.
DocDocument everyBlock(const std::string& picture) {
    // The values are picked to survive a round trip. Neighbouring runs differ in format or link,
    // because the reader merges equal ones. The picture's src is the name the writer gives the
    // first image, and its 30 by 20 must agree with the header passed in, since the reader takes
    // the size from the bytes. The ampersand, angle brackets and quotation marks test escaping in
    // text and in attributes.
    return DocDocument{
        .title = "Notes",
        .author = "Kim & Lee",
        .blocks = {
            DocHeading{.level = 1, .runs = {text("Notes")}},
            DocParagraph{.runs = {text("Plain "),
                                  {.text = "bold", .bold = true},
                                  {.text = " it", .italic = true},
                                  {.text = "code", .code = true},
                                  {.text = "web", .link = "https://example.com/p?q=1"},
                                  {.text = "jump", .link = "#intro"},
                                  text(" tab\there\nnext <&>")}},
            DocHeading{.level = 3, .runs = {text("Deeper")}},
            DocList{.items = {{.inlines = {text("one")}, .level = 0, .ordered = true},
                              {.inlines = {text("inner")}, .level = 1, .ordered = false},
                              {.inlines = {text("two")}, .level = 0, .ordered = true}}},
            DocTable{.rows = {{"A", "B"}, {"1", "2"}}, .header = true},
            DocQuote{.runs = {text("said")}},
            DocCode{.text = "int x;\n  y();"},
            DocPageBreak{},
            DocParagraph{.runs = {text("after the break")}},
            DocImage{.data = picture, .ext = "png", .src = "image1.png", .alt = "a \"cat\"", .width = 30, .height = 20},
            DocHeading{.level = 6, .runs = {text("Six")}},
        }};
}

} // namespace

// What the writer puts down, the reader takes back: the model survives the
// round trip block for block.
TEST(DocDocxWriter, OurReaderReadsBackTheSameModel) {
    TempFolder folder;
    // The header is built with the same 30 by 20 that everyBlock states. Other numbers here would
    // make the image block differ after reading.
    const DocDocument source = everyBlock(pngHeader(30, 20));
    const fs::path file = folder / "notes.docx";
    DocIO::write(source, file);
    const DocDocument back = DocIO::read(file);
    EXPECT_EQ(back.title, source.title);
    EXPECT_EQ(back.author, source.author);
    // Stops the test when the counts differ, because the loop below indexes both lists with the
    // same number.
    ASSERT_EQ(back.blocks.size(), source.blocks.size());
    for (std::size_t i = 0; i < source.blocks.size(); ++i) EXPECT_EQ(back.blocks[i], source.blocks[i]) << "block " << i;
}

// The fixed mapping of blocks onto paragraphs, numbering, tables and links.
TEST(DocDocxWriter, BlocksBecomeTheirParagraphs) {
    struct Case {
        const char* name;
        std::vector<DocBlock> blocks;
        std::vector<std::string> inDocument;
        // The default lets a row leave out the parts it has nothing to say about. An empty list
        // means no check, not that the part must be empty.
        std::vector<std::string> inNumbering = {};
        std::vector<std::string> inRelationships = {};
    };
    // A list block takes one number for each kind of item it holds. The first list, all bullets,
    // gets numId 1. The second gets 2 for its bullets and 3 for its ordered item, whose start
    // override makes it count from 1 again. Levels stop at 8, the deepest of the nine that
    // WordprocessingML has. Link ids begin at rId10, and the same address used twice still gets
    // two.
    const std::vector<Case> cases = {
        {"nothing: only the section",
         {},
         {"<w:body><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"},
         {"w:abstractNumId=\"1\"", "w:abstractNumId=\"2\""}},
        {"heading levels clamp into 1 to 6",
         {DocHeading{.level = 0, .runs = {text("a")}}, DocHeading{.level = 9, .runs = {text("b")}}},
         {"<w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t xml:space=\"preserve\">a</w:t>",
          "<w:pStyle w:val=\"Heading6\"/></w:pPr><w:r><w:t xml:space=\"preserve\">b</w:t>"}},
        {"each list block numbers on its own; deep items cap at 8",
         {DocList{.items = {{.inlines = {text("b")}}}},
          DocList{.items = {{.inlines = {text("x")}, .level = 12}, {.inlines = {text("o")}, .ordered = true}}}},
         {"<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/>",
          "<w:numPr><w:ilvl w:val=\"8\"/><w:numId w:val=\"2\"/>",
          "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/>"},
         {"<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>",
          "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>",
          "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride "
          "w:val=\"1\"/></w:lvlOverride></w:num>"}},
        {"short rows are padded; the header row repeats and is bold",
         {DocTable{.rows = {{"h1", "h2"}, {"a", "b", "c"}}, .header = true}},
         {"<w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>",
          "<w:tr><w:trPr><w:tblHeader/></w:trPr>",
          "<w:r><w:rPr><w:b/><w:bCs/></w:rPr><w:t "
          "xml:space=\"preserve\">h2</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW "
          "w:w=\"3000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:rPr><w:b/><w:bCs/></w:rPr></w:r>",
          "</w:tbl><w:p/>"}},
        {"line feeds, tabs and empty runs",
         {DocParagraph{.runs = {text("a\nb\tc"), text("")}}},
         {"<w:r><w:t xml:space=\"preserve\">a</w:t><w:br/><w:t xml:space=\"preserve\">b</w:t><w:tab/><w:t "
          "xml:space=\"preserve\">c</w:t></w:r><w:r></w:r>"}},
        {"anchors need no relationship; each web link gets its own",
         {DocParagraph{.runs = {{.text = "i", .link = "#intro"},
                                {.text = "a", .link = "https://ex.com/a b"},
                                {.text = "b", .link = "https://ex.com/a b"}}}},
         {"<w:hyperlink w:anchor=\"intro\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>",
          "<w:hyperlink r:id=\"rId10\">", "<w:hyperlink r:id=\"rId11\">"},
         {},
         {"Id=\"rId10\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
          "Target=\"https://ex.com/a%20b\" TargetMode=\"External\"",
          "Id=\"rId11\""}},
        {"rules and code lines",
         {DocRule{}, DocCode{.text = ""}, DocCode{.text = "a\n\nb"}},
         {"<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
          "w:color=\"A0A0A0\"/></w:pBdr></w:pPr></w:p>",
          "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr><w:r></w:r></w:p><w:p><w:pPr><w:pStyle "
          "w:val=\"Code\"/></w:pPr><w:r><w:t "
          "xml:space=\"preserve\">a</w:t></w:r></w:p><w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr><w:r></w:r></w:p>"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // Every row writes to the same path, so each write also has to replace the package of the
        // row before.
        const fs::path file = folder / "t.docx";
        DocDocxWriter::write(DocDocument{.blocks = c.blocks}, file);
        const std::string document = member(file, "word/document.xml");
        // Pieces are searched for one by one, so their order in the document is not checked. Where
        // order matters, a row puts the neighbouring elements into one long piece.
        for (const std::string& piece : c.inDocument)
            EXPECT_NE(document.find(piece), std::string::npos) << c.name << ": " << piece;
        const std::string numbering = member(file, "word/numbering.xml");
        for (const std::string& piece : c.inNumbering)
            EXPECT_NE(numbering.find(piece), std::string::npos) << c.name << ": " << piece;
        const std::string rels = member(file, "word/_rels/document.xml.rels");
        for (const std::string& piece : c.inRelationships)
            EXPECT_NE(rels.find(piece), std::string::npos) << c.name << ": " << piece;
        if (c.blocks.empty()) {
            // The blank after "<w:num" keeps the root element w:numbering out of the count. The
            // two abstract definitions are written even without lists, but no number may refer to
            // them.
            EXPECT_EQ(count(numbering, "<w:num "), 0u);
        }
    }
}

// Picture extents at 96 dots per inch, capped at 16 cm wide; the same
// picture twice is stored twice; unusable bytes become a placeholder.
TEST(DocDocxWriter, PicturesAreSizedStoredAndReplaced) {
    struct Case {
        const char* name;
        DocImage image;
        std::vector<std::string> inDocument;
    };
    // Begins like a BMP file but has only zeros after that, so it offers no usable size and the
    // model's width and height have to decide.
    const std::string bmp = "BM" + std::string(60, '\0');
    // At 96 dots per inch a pixel is 914,400 / 96 = 9525 EMU, and 16 cm is 5,760,000. A width of
    // 1200 would be 11,430,000, so it is cut to the limit and the height follows in proportion:
    // 600 / 1200 of it is 2,880,000. Width 0 without a height falls back to 3,810,000 by
    // 2,857,500, which is 400 by 300 pixels. For the huge sizes, multiplying first would overflow
    // 64 bits, and the expected result is a square, not the 2 to 1 shape of the input. The Korean
    // placeholder means "image".
    const std::vector<Case> cases = {
        {"wide pictures shrink to 16 cm",
         {.data = pngHeader(1200, 600), .ext = "png"},
         {"<wp:extent cx=\"5760000\" cy=\"2880000\"/>", "<a:ext cx=\"5760000\" cy=\"2880000\"/>"}},
        {"small pictures keep 9525 EMU per pixel",
         {.data = pngHeader(300, 200), .ext = "png"},
         {"<wp:extent cx=\"2857500\" cy=\"1905000\"/>"}},
        {"sizes from the model when the bytes tell none",
         {.data = bmp, .ext = "bmp", .width = 100, .height = 50},
         {"<wp:extent cx=\"952500\" cy=\"476250\"/>"}},
        {"a missing height", {.data = bmp, .ext = "bmp", .width = 0}, {"<wp:extent cx=\"3810000\" cy=\"2857500\"/>"}},
        {"sizes no picture has do not overflow",
         {.data = bmp, .ext = "bmp", .width = 4'000'000'000'000'000'000, .height = 2'000'000'000'000'000'000},
         {"<wp:extent cx=\"5760000\" cy=\"5760000\"/>"}},
        {"bytes nothing decodes",
         {.data = std::string("not a picture"), .ext = "xyz"},
         {"<w:p><w:r><w:rPr><w:i/><w:iCs/></w:rPr><w:t xml:space=\"preserve\">[이미지]</w:t></w:r></w:p>"}},
        {"no bytes, with an alternative text",
         {.ext = "png", .alt = "a dog"},
         {"<w:t xml:space=\"preserve\">[a dog]</w:t>"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const fs::path file = folder / "p.docx";
        DocDocxWriter::write(DocDocument{.blocks = {c.image}}, file);
        const std::string document = member(file, "word/document.xml");
        for (const std::string& piece : c.inDocument)
            EXPECT_NE(document.find(piece), std::string::npos) << c.name << ": " << piece;
    }

    const std::string png = pngHeader(3, 2);
    // Width and height are left unset, so the size can come only from the header bytes.
    const DocImage picture{.data = png, .ext = "png", .alt = "x"};
    const fs::path twice = folder / "twice.docx";
    // The link between the two pictures shows that images and links draw their ids from one
    // counter: rId10 for the first picture, rId11 for the link, rId12 for the second picture.
    // Image file names have a count of their own.
    DocDocxWriter::write(
        DocDocument{.blocks = {picture, DocParagraph{.runs = {{.text = "l", .link = "http://a"}}}, picture}}, twice);
    const DocZipReader package(twice);
    // The stored bytes must equal the input exactly. A writer that decoded and encoded PNG data
    // again would not pass.
    EXPECT_EQ(package.data("word/media/image1.png"), png);
    EXPECT_EQ(package.data("word/media/image2.png"), png);
    const std::string document = member(twice, "word/document.xml");
    EXPECT_NE(document.find("<wp:docPr id=\"1\" name=\"Picture 1\" descr=\"x\"/>"), std::string::npos);
    EXPECT_NE(document.find("<a:blip r:embed=\"rId10\"/>"), std::string::npos);
    EXPECT_NE(document.find("<a:blip r:embed=\"rId12\"/>"), std::string::npos);
    EXPECT_NE(document.find("<pic:cNvPr id=\"2\" name=\"image2.png\""), std::string::npos);
    EXPECT_NE(
        member(twice, "word/_rels/document.xml.rels")
            .find("Id=\"rId12\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                  "Target=\"media/image2.png\"/>"),
        std::string::npos);
    EXPECT_NE(member(twice, "[Content_Types].xml").find("<Default Extension=\"png\" ContentType=\"image/png\"/>"),
              std::string::npos);
}

// Pictures of other types reach the package as PNG through the image layer.
TEST(DocDocxWriter, AWebPPictureIsStoredAsPNG) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder folder;
    const fs::path webp = folder / "x.webp";
    // The picture comes from ImageMagick, since the WebP bytes have to be decodable here and not
    // merely recognisable.
    ASSERT_EQ(KestTest::runShell("convert -size 5x4 xc:blue " + quoted(webp)).status, 0);
    const std::string bytes = KestTest::readText(webp);
    const fs::path file = folder / "w.docx";
    // No size is given in the model, so the extent checked below has to come from the bytes.
    DocDocxWriter::write(DocDocument{.blocks = {DocImage{.data = bytes, .ext = "webp"}}}, file);
    const DocZipReader package(file);
    const std::optional<std::string_view> stored = package.data("word/media/image1.png");
    // Ends the test if the part is missing, because the next line looks inside the optional.
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->starts_with("\x89PNG"));
    // 5 and 4 pixels at 9525 EMU each make 47,625 and 38,100.
    EXPECT_NE(member(file, "word/document.xml").find("<wp:extent cx=\"47625\" cy=\"38100\"/>"), std::string::npos);
}

// The fixed parts in their order, each well-formed for an outside checker.
TEST(DocDocxWriter, ThePackageHasItsPartsInOrderAndEveryPartIsWellFormed) {
    TempFolder folder;
    const fs::path file = folder / "all.docx";
    DocDocxWriter::write(everyBlock(pngHeader(30, 20)), file);
    const DocZipReader package(file);
    // Compares the whole list, so an added, lost or moved part fails here. A new fixed part has to
    // be entered at its place in this list.
    EXPECT_EQ(package.names(),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                        "word/document.xml", "word/styles.xml", "word/numbering.xml",
                                        "word/settings.xml", "word/_rels/document.xml.rels", "word/media/image1.png"}));
    EXPECT_NE(member(file, "docProps/app.xml").find("<Application>Kestrand</Application>"), std::string::npos);
    EXPECT_NE(member(file, "docProps/core.xml").find("<dc:creator>Kim &amp; Lee</dc:creator>"), std::string::npos);
    for (const std::string& name : package.names())
        if (!name.starts_with("word/media/")) {
            // The line feed after the declaration is part of the comparison. Media parts are left
            // out because they are raw image bytes.
            EXPECT_TRUE(
                member(file, name).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"))
                << name;
        }

    // The checks above need no outside program, so they stand before this requirement.
    KEST_REQUIRE_PROGRAM("xmllint");
    for (const std::string& name : package.names()) {
        if (name.starts_with("word/media/")) continue;
        // Part names contain slashes and brackets. Hashing them gives a flat and plain file name
        // for each part.
        const fs::path part =
            folder.write("parts/" + std::to_string(std::hash<std::string>{}(name)) + ".xml", member(file, name));
        EXPECT_EQ(KestTest::runShell("xmllint --noout " + quoted(part) + " 2>&1").status, 0) << name;
    }
}

// python-docx sees the heading styles, numbered list paragraphs and the table.
TEST(DocDocxWriter, PythonDocxSeesTheStructure) {
    // Trying the import is the real test for python-docx, as an interpreter alone is not enough.
    // The same interpreter path is used for the script below.
    if (KestTest::runShell("/usr/bin/python3 -c 'import docx' 2>/dev/null").status != 0)
        GTEST_SKIP() << "needs python-docx (scripts/setup installs python3-docx)";
    TempFolder folder;
    const fs::path file = folder / "notes.docx";
    DocDocxWriter::write(everyBlock(pngHeader(30, 20)), file);
    // Each paragraph prints as its style name, a "#" if it has numbering properties of its own, a
    // bar and its text. Tables print their row and column counts, so the model's 2 by 2 table
    // reads "table 2 2".
    const fs::path script = folder.write("look.py", "import sys, docx\n"
                                                    "d = docx.Document(sys.argv[1])\n"
                                                    "for p in d.paragraphs:\n"
                                                    "    num = p._p.pPr is not None and p._p.pPr.numPr is not None\n"
                                                    "    print(p.style.name + ('#' if num else '') + '|' + p.text)\n"
                                                    "for t in d.tables: print('table', len(t.rows), len(t.columns))\n");
    const KestTest::CommandResult seen = KestTest::runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(file));
    // If the script fails, the searches below would only report missing lines, so the status is
    // checked first.
    ASSERT_EQ(seen.status, 0);
    // The line feed at the end of each entry pins the end of the line. Only "int x;" is looked for
    // from the code block, as each of its lines becomes a paragraph of its own.
    for (const char* line : {"Heading 1|Notes\n", "Heading 3|Deeper\n", "List Paragraph#|one\n",
                             "List Paragraph#|inner\n", "Quote|said\n", "Code|int x;\n", "table 2 2\n"})
        EXPECT_NE(seen.out.find(line), std::string::npos) << line << "\n" << seen.out;
}

// The office suite's plain text of the package has the model's words.
TEST(DocDocxWriter, TheOfficeSuiteReadsTheWords) {
    TempFolder folder;
    const fs::path file = folder / "notes.docx";
    DocDocxWriter::write(everyBlock(pngHeader(30, 20)), file);
    KEST_REQUIRE_PROGRAM("soffice");
    // A profile inside the temporary folder keeps the run apart from the user's own settings and
    // from an office instance that is already open. The output takes the name of the input, hence
    // notes.txt below.
    const KestTest::CommandResult made = KestTest::runShell(
        "soffice -env:UserInstallation=file://" + (folder / "profile").string() +
        " --headless --convert-to txt --outdir " + quoted(folder / "txt") + " " + quoted(file) + " >/dev/null 2>&1");
    ASSERT_EQ(made.status, 0);
    const std::string words = KestTest::readText(folder / "txt" / "notes.txt");
    // Finding "next <&>" shows that the escaped characters come back as themselves in another
    // program.
    for (const char* word :
         {"Notes", "bold", "Deeper", "inner", "said", "int x;", "after the break", "Six", "next <&>"})
        EXPECT_NE(words.find(word), std::string::npos) << word << "\n" << words;
}

// Refusals and cancels leave no package and keep what was at the destination.
TEST(DocDocxWriter, AFailedWriteLeavesTheDestinationAsItWas) {
    TempFolder folder;
    const fs::path file = folder.write("kept.docx", "earlier");
    // The first row has 10,000 cells and the other 5,000 rows have one each, so the model holds
    // only 15,000 strings. Short rows are padded to the widest, however, and the table would come
    // to 10,000 x 5,001 = 50,010,000 cells.
    DocTable wide{.rows = {std::vector<std::string>(10'000)}};
    wide.rows.resize(5'001, {"x"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([&] { DocDocxWriter::write(DocDocument{.blocks = {wide}}, file); }), docTableTooLargeText);
    // The short limit shows that the refusal comes before the padded cells are written out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    CancelToken cancel;
    // The token is cancelled before either write begins. The first write aims at a file that
    // exists and the second at a new name, as the two could leave different traces.
    cancel.cancel();
    EXPECT_EQ(failure([&] { DocDocxWriter::write(DocDocument{.blocks = {DocParagraph{}}}, file, &cancel); }),
              "cancelled");
    const fs::path fresh = folder / "fresh.docx";
    EXPECT_EQ(failure([&] { DocDocxWriter::write(DocDocument{.blocks = {DocParagraph{}}}, fresh, &cancel); }),
              "cancelled");
    EXPECT_EQ(KestTest::readText(file), "earlier");
    // The folder may hold nothing but the earlier file: neither the new package nor a temporary
    // one left by a failed write.
    EXPECT_EQ(KestTest::fileNames(folder.path()), (std::vector<std::string>{"kept.docx"}));

    // A table within the budget is written.
    DocTable fits{.rows = std::vector<std::vector<std::string>>(1'000, std::vector<std::string>(2))};
    DocDocxWriter::write(DocDocument{.blocks = {fits}}, file);
    // The closing bracket in the piece keeps w:trPr out, so rows alone are counted.
    EXPECT_EQ(count(member(file, "word/document.xml"), "<w:tr>"), 1'000u);
}
