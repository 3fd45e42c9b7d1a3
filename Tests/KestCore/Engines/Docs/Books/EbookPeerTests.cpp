// test-label: ebooks
// Books and comics made by the built program, judged by the programs readers use.
#include "Support/OfficePackages.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <iostream>

using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Makes books and comics with the built program and lets outside tools judge them: epubcheck for
// validity, pdfinfo and pdfimages for comic pages, pandoc for the text. convert runs the program
// and returns the path where the result should lie, the input's stem with the target as extension,
// so converting one stem twice to the same format needs two output folders. A wrong exit code is
// recorded without stopping the test, which goes on with that path. Where two programs lay text
// out differently, words flattens both sides before they are searched.
fs::path convert(const fs::path& input, const std::string& to, const fs::path& out) {
    const auto run = KestTest::runProgram({"convert", input.string(), "--to", to, "-o", out.string()});
    EXPECT_EQ(run.exit, 0) << input << " → " << to << ": " << run.err;
    return out / (input.stem().string() + "." + to);
}

// Debian installs the checker as a bare jar, which only binfmt support would run directly.
constexpr const char* epubcheckJar = "/usr/share/java/epubcheck.jar";

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would run on. The do and while (0) make it a
// single statement that takes a semicolon.
#define KEST_REQUIRE_EPUBCHECK()                                                                                       \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("java");                                                                                  \
        if (!fs::exists(epubcheckJar)) GTEST_SKIP() << "needs epubcheck (" << epubcheckJar << ")";                     \
    } while (0)

// Error output is merged into out, so a failing check can print what the checker found.
KestTest::CommandResult epubcheck(const fs::path& epub) {
    return runShell(std::string("java -jar ") + epubcheckJar + " -q " + quoted(epub) + " 2>&1");
}

// Warnings are thrown away to keep them out of the compared text. The status is not looked at:
// when pandoc fails, the result is whatever it had printed, possibly nothing.
std::string plainText(const fs::path& epub) {
    return runShell("pandoc -f epub -t plain " + quoted(epub) + " 2>/dev/null").out;
}

} // namespace

TEST(EbookPeers, ComicArchivesOfEveryKindBecomePagesOfTheirPixelSize) {
    // The "convert" named here is ImageMagick's command, called through the shell; the function
    // convert above runs the built program.
    for (const char* program : {"convert", "7z", "tar", "zip", "pdfinfo", "pdfimages"}) KEST_REQUIRE_PROGRAM(program);
    KEST_REQUIRE_EPUBCHECK();
    TempFolder folder;
    const fs::path pages = folder / "pages";
    fs::create_directories(pages);
    // Three pages of different size, so each can be told apart by its measurements. Sorted as
    // plain text 10.png would come before 2.jpg; the encodings checked below hold only when the
    // PNG comes last.
    ASSERT_EQ(runShell("cd " + quoted(pages) +
                       " && convert -size 300x400 xc:'#3060c0' 1.jpg && convert -size 500x200 gradient: 2.jpg"
                       " && convert -size 120x160 xc:orange 10.png")
                  .status,
              0);
    const struct {
        const char* name;
        // Runs inside the pages folder, so the members carry no folder names and "../" puts the
        // archive where the loop looks for it.
        const char* pack;
    } kinds[] = {{"z.cbz", "zip -q ../z.cbz 1.jpg 2.jpg 10.png"},
                 {"s.cb7", "7z a -bd ../s.cb7 1.jpg 2.jpg 10.png >/dev/null"},
                 {"t.cbt", "tar -cf ../t.cbt 1.jpg 2.jpg 10.png"}};
    for (const auto& kind : kinds) {
        ASSERT_EQ(runShell("cd " + quoted(pages) + " && " + kind.pack).status, 0) << kind.pack;
        // The stems z, s and t differ, so the three PDFs do not overwrite each other in the shared
        // folder.
        const fs::path pdf = convert(folder / kind.name, "pdf", folder / "out");
        // With a page range pdfinfo prints the size of each page in it; without one it would
        // report a single size. One pixel becomes one point, so the picture of 300 × 400 pixels
        // needs a page of 300 × 400 pts.
        const std::string info = runShell("pdfinfo -f 1 -l 3 " + quoted(pdf)).out;
        for (const char* size : {"300 x 400 pts", "500 x 200 pts", "120 x 160 pts"})
            EXPECT_NE(info.find(size), std::string::npos) << kind.name << "\n" << info;
        // The JPEG pages go in as they are; the PNG is deflated.
        const std::string images = runShell("pdfimages -list " + quoted(pdf) + " | awk 'NR>2 {print $9}'").out;
        // awk drops the two heading lines of the list and takes the ninth column, the encoding.
        // "jpeg" means the JPEG data lies in the PDF as such, and "image" is how pdfimages names
        // data packed in a general way.
        EXPECT_EQ(images, "jpeg\njpeg\nimage\n") << kind.name;
    }
    const fs::path epub = convert(folder / "z.cbz", "epub", folder / "fixed");
    const auto check = epubcheck(epub);
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST(EbookPeers, OurBooksPassTheCheckerAndKeepTheirTextThroughKobo) {
    for (const char* program : {"pandoc", "zipinfo"}) KEST_REQUIRE_PROGRAM(program);
    KEST_REQUIRE_EPUBCHECK();
    TempFolder folder;
    // The text mixes what a trip through Kobo's sentence spans could disturb: several sentences in
    // one paragraph, Korean text, emphasis and a link inside a sentence, a list and a table.
    const fs::path md = folder.write("novel.md", "# 첫 장\n\n어느 날 아침. 그는 일어났다! 정말?\n\n"
                                                 "A second paragraph, with *emphasis* and a [link](https://example.org).\n\n"
                                                 "# Second chapter\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    const fs::path epub = convert(md, "epub", folder / "e");
    const auto check = epubcheck(epub);
    EXPECT_EQ(check.status, 0) << check.out;
    // mimetype first and stored, as readers sniff it.
    EXPECT_EQ(runShell("zipinfo " + quoted(epub) + " | sed -n 3p | awk '{print $6, $NF}'").out, "stor mimetype\n");

    // The way goes EPUB to KEPUB and back. The first and the last book are both called novel.epub,
    // so each step has its own folder.
    const fs::path kepub = convert(epub, "kepub", folder / "k");
    const fs::path back = convert(kepub, "epub", folder / "b");
    const auto again = epubcheck(back);
    EXPECT_EQ(again.status, 0) << again.out;
    const std::string text = plainText(epub);
    // Guards the comparison that follows, since two empty texts would be equal as well.
    EXPECT_NE(text.find("어느 날 아침."), std::string::npos) << text;
    // Spans that stayed behind or took characters with them, even a space between sentences, can
    // show up here as a difference.
    EXPECT_EQ(plainText(back), text);
}

namespace {

// Letters and digits in order, every other run of characters one space: the
// words, without the layout each program gives them.
std::string words(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // isalnum is undefined for negative values, and a plain char above 0x7F may be negative.
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up belong to UTF-8 characters of several bytes and are kept, so Korean
        // words stay whole. A separator adds a space only after a kept byte, which drops leading
        // ones: "# One\n\nFirst text, plain." becomes "One First text plain".
        if (std::isalnum(c) || c >= 0x80) out += static_cast<char>(c);
        else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

} // namespace

TEST(EbookPeers, BooksFromOtherProgramsReadAsPandocReadsThem) {
    KEST_REQUIRE_PROGRAM("pandoc");
    TempFolder folder;
    folder.write("book.md", "---\ntitle: Sample\n---\n\n# One\n\nFirst chapter text, plain.\n\n# Two\n\nSecond "
                            "chapter with **bold** words.\n");
    // name, how it is made (in the folder), what it needs
    const struct {
        const char* name;
        // The commands use relative names and must run in the test's folder. The ebooklib book has
        // spaces in its chapter names and a picture reached through "../", so its links need
        // proper resolving.
        std::string make;
        const char* needs;
    } makers[] = {
        {"pandoc.epub", "pandoc -t epub3 -o pandoc.epub book.md", "pandoc"},
        {"office.epub", "pandoc -o office.docx book.md && " + KestTest::officeCommand(folder) +
                            " --convert-to epub office.docx >/dev/null 2>&1",
         "soffice"},
        {"calibre.epub", "pandoc -t html -s -o calibre.html book.md && CALIBRE_CONFIG_DIRECTORY=$PWD/calibre-config ebook-convert calibre.html calibre.epub >/dev/null",
         "ebook-convert"},
        {"ebooklib.epub",
         "/usr/bin/python3 -c \"\nfrom ebooklib import epub\nb = epub.EpubBook(); b.set_identifier('x'); "
         "b.set_title('Sample'); b.set_language('en')\n"
         "img = epub.EpubItem(uid='a', file_name='Images/a.png', media_type='image/png', content=open('a.png','rb').read())\n"
         "c1 = epub.EpubHtml(title='One', file_name='Text/ch 1.xhtml', content='<h1>One</h1><p>First chapter text, "
         "plain.</p><img src=\\\"../Images/a.png\\\"/>')\n"
         "c2 = epub.EpubHtml(title='Two', file_name='Text/ch 2.xhtml', content='<h1>Two</h1><p>Second chapter with "
         "<b>bold</b> words.</p>')\n"
         "for i in (img, c1, c2): b.add_item(i)\nb.toc = (c1, c2); b.add_item(epub.EpubNcx()); b.add_item(epub.EpubNav())\n"
         "b.spine = [c1, c2]\nepub.write_epub('ebooklib.epub', b)\n\"",
         "python3"},
    };
    // The ebooklib script reads a.png, so the picture has to exist before the loop starts.
    ASSERT_EQ(runShell("cd " + quoted(folder.path()) + " && convert -size 4x4 xc:red a.png").status, 0);
    for (const auto& maker : makers) {
        // A missing program leaves out its own book and the loop goes on; GTEST_SKIP here would
        // end the test for the remaining makers too.
        if (!KestTest::findProgram(maker.needs)) {
            std::cout << "skipped " << maker.name << ": needs " << maker.needs << "\n";
            continue;
        }
        // Finding python3 does not prove that the ebooklib module is installed, so an import is
        // tried with the same interpreter that the command uses.
        if (std::string(maker.needs) == "python3" &&
            runShell("/usr/bin/python3 -c 'import ebooklib' 2>/dev/null").status != 0) {
            std::cout << "skipped " << maker.name << ": needs python3-ebooklib\n";
            continue;
        }
        ASSERT_EQ(runShell("cd " + quoted(folder.path()) + " && " + maker.make).status, 0) << maker.make;
        const fs::path txt = convert(folder / maker.name, "txt", folder / "out");
        const std::string ours = words(KestTest::readText(txt));
        const std::string theirs = words(plainText(folder / maker.name));
        // Both hold the chapters' words in order; the title page is each program's own.
        for (const char* phrase : {"One First chapter text plain", "Two Second chapter with bold words"}) {
            EXPECT_NE(ours.find(phrase), std::string::npos) << maker.name << ": " << ours;
            // Pandoc's reading is held to the same phrases, which shows that the maker really put
            // the words into the book. A failure on our side alone then points at our reader.
            EXPECT_NE(theirs.find(phrase), std::string::npos) << maker.name << " (pandoc): " << theirs;
        }
    }
}
