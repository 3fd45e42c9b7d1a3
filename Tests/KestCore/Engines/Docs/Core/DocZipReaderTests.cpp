// test-label: doccore
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "Support/ArchiveFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::makeZip;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

const std::string bomb = "압축 해제 크기가 비정상적으로 커요 (압축 폭탄 의심).";

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Constructing the reader is enough to meet the limits, so no member has to be asked for. The
// result is the message of a DocError or the word "read", which lets a table compare success and
// failure as one string. Other exception types pass through.
std::string failure(const std::filesystem::path& file, std::int64_t maxTotal = DocZipReader::packageTotal) {
    try {
        DocZipReader reader(file, nullptr, maxTotal);
    } catch (const DocError& error) {
        return error.message();
    }
    return "read";
}

struct ChildRun {
    std::string outcome; // "read" or the message
    // Linux reports ru_maxrss in KiB, so the bounds in the tests are in KiB as well.
    long peakKiB = 0;
};

// Reads in a child process, so each case's peak memory is its own.
ChildRun readInChild(const std::filesystem::path& file) {
    // Index 0 is the end to read from and index 1 the end to write to. Both processes hold both
    // ends after the fork, and each closes the one it does not use.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {"no pipe"};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string outcome = failure(file);
        // The outcome is a short message that fits into the pipe, so one write is expected to take
        // it whole, and a shorter count turns into exit status 1. Leaving through _exit skips the
        // exit handlers and the flushing of output buffers copied from the parent, which would
        // otherwise print twice.
        ssize_t written = ::write(pipeEnds[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    ChildRun run;
    char buffer[512];
    // Ends when read returns 0, which happens only after every write end is closed. That is why
    // the parent closes its own copy first; with it open, the loop would wait forever.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) run.outcome.append(buffer, got);
    ::close(pipeEnds[0]);
    int status = 0;
    // Filled by wait4 with the usage of this one child, where getrusage for children would give
    // the largest peak among those already waited for.
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    // A crash or a short write replaces whatever text came through the pipe, so a partial message
    // cannot pass for an outcome.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.outcome = "child failed";
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// A ZIP of `randomBytes` of noise (which holds the ratio down) and then
// `zeroBytes` of zeros, deflated at level 1; the zeros are streamed, never held.
std::filesystem::path zerosZip(const TempFolder& folder, const std::string& name, long long randomBytes,
                               long long zeroBytes) {
    // The last block is cut to what is left: for 512 MiB + 1 the loop writes 512 full blocks and
    // then a single byte, and the count going below zero ends it. Python cannot know the size of a
    // streamed member beforehand, so force_zip64 reserves room for large sizes. With a noise count
    // of 0 the first member is left out.
    auto script =
        folder.write("zeros.py", "import os, sys, zipfile\n"
                                 "path, noise, zeros = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                                 "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                                 "    if noise: z.writestr('noise.bin', os.urandom(noise))\n"
                                 "    with z.open('zeros.bin', 'w', force_zip64=True) as out:\n"
                                 "        block = bytes(1 << 20)\n"
                                 "        while zeros > 0:\n"
                                 "            out.write(block[:min(zeros, len(block))])\n"
                                 "            zeros -= len(block)\n");
    auto path = folder / name;
    EXPECT_EQ(runShell("python3 " + quoted(script) + " " + quoted(path) + " " + std::to_string(randomBytes) + " " +
                       std::to_string(zeroBytes))
                  .status,
              0);
    return path;
}

} // namespace

TEST(DocZipReaderPaths, Normalize) {
    struct Case {
        std::string path, normalized;
    };
    // Both slashes separate, empty and "." segments vanish, and ".." removes the segment before it
    // or nothing at the top. In the first case c is added and then removed by "..", which leaves
    // a, b, d, e; in "a/b/../../.." the third ".." finds nothing to remove and the result is
    // empty.
    const std::vector<Case> cases = {
        {"a//b/./c/../d\\e", "a/b/d/e"},
        {"../../x", "x"},
        {"/word/document.xml", "word/document.xml"},
        {"word\\document.xml", "word/document.xml"},
        {"./a/", "a"},
        {"a/b/../../..", ""},
        {"A/%20b", "A/%20b"}, // case and escapes are kept
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DocZipReader::normalize(c.path), c.normalized) << c.path;
}

TEST(DocZipReaderPaths, Resolve) {
    struct Case {
        std::string target, base, member;
    };
    // The target is cut at "#", percent-decoded, and joined to the folder of the base unless it
    // starts with a slash. "../media/image1.png" from word/document.xml starts in word, steps out
    // of it and gives media/image1.png. A target that is only a fragment leaves the folder itself,
    // here "a".
    const std::vector<Case> cases = {
        {"../media/image1.png", "word/document.xml", "media/image1.png"},
        {"/word/media/a.png", "OEBPS/text/ch1.xhtml", "word/media/a.png"},
        {"image%201.png#top", "OEBPS/ch1.xhtml", "OEBPS/image 1.png"},
        {"note.xml", "content.xml", "note.xml"},
        {"media/a.png", "word//document.xml", "word/media/a.png"},
        {"100%.png", "a/b.xml", "a/100%.png"},     // a bad escape is taken as written
        {"%FF.png", "a/b.xml", "a/%FF.png"},       // so are bytes that are not UTF-8
        {"p.png?x=1#f", "a/b.xml", "a/p.png?x=1"}, // a query is part of the name
        {"%2Fabs.png", "a/b.xml", "abs.png"},      // decoded before the root test
        {"#only", "a/b.xml", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocZipReader::resolve(c.target, c.base), c.member) << c.target << " from " << c.base;
}

TEST(DocZipReader, MembersByNormalisedPath) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    // Two entries share a path once normalised, and "../.." normalises to the empty name. The
    // slides are stored as 10, 2, 1, so a sorted result cannot come from archive order by chance.
    auto zip = makeZip(folder, "p.zip",
                       {{"word/", ""},
                        {"word/document.xml", "first"},
                        {"ppt/slides/slide10.xml", "10"},
                        {"ppt/slides/slide2.xml", "2"},
                        {"ppt/slides/_rels/slide1.xml.rels", "r"},
                        {"ppt/slides/slide1.xml", "1"},
                        {"word//./document.xml", "second"},
                        {"../..", "nothing"},
                        {"한글/이름.txt", "k"}});
    DocZipReader reader(zip);
    // The list keeps archive order without the folder entry. The repeated document appears once,
    // at the place of its first entry, although the data served for it below is that of the
    // second. The empty name counts as a member.
    EXPECT_EQ(reader.names(), (std::vector<std::string>{"word/document.xml", "ppt/slides/slide10.xml",
                                                        "ppt/slides/slide2.xml", "ppt/slides/_rels/slide1.xml.rels",
                                                        "ppt/slides/slide1.xml", "", "한글/이름.txt"}));
    EXPECT_EQ(reader.data("word\\document.xml"), "second");
    EXPECT_EQ(reader.data("./word/document.xml"), "second");
    EXPECT_EQ(reader.data(""), "nothing");
    EXPECT_EQ(reader.data("/한글/이름.txt"), "k");
    // A folder has no data, and lookup is case-sensitive even though the path asked for is
    // normalised.
    EXPECT_FALSE(reader.data("word"));
    EXPECT_FALSE(reader.data("Word/document.xml"));
    // Matches are ordered by the value of their numbers, so slide10 follows slide2, where plain
    // text order would put it before. The anchors keep the .rels member out.
    EXPECT_EQ(reader.matching("^ppt/slides/slide[0-9]+\\.xml$"),
              (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide10.xml"}));
    EXPECT_EQ(reader.matching("SLIDE"), std::vector<std::string>{});
    EXPECT_EQ(reader.matching("^$"), std::vector<std::string>{""});
    // A pattern that is not a valid regular expression gives an empty list and no exception.
    EXPECT_EQ(reader.matching("("), std::vector<std::string>{});
}

TEST(DocZipReader, FoldersOnlyOrNothing) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("zip");
    TempFolder folder;
    auto folders = makeZip(folder, "folders.zip", {{"a/", ""}, {"a/b/", ""}});
    auto none = makeZip(folder, "none.zip", {});
    // Archives without a single file still open: the result is an empty reader, not an error.
    for (const auto& file : {folders, none}) {
        DocZipReader reader(file);
        EXPECT_TRUE(reader.names().empty()) << file;
        EXPECT_FALSE(reader.data("a")) << file;
    }
}

TEST(DocZipReader, TotalLimitIsTheCallers) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto zip = makeZip(folder, "t.zip", {{"a", std::string(1000, 'a')}, {"b", std::string(1000, 'b')}});
    // The two members hold 2000 bytes together, and the limit is inclusive: 2000 passes and 1999
    // does not.
    EXPECT_EQ(failure(zip, 2000), "read");
    EXPECT_EQ(failure(zip, 1999), bomb);
    // Zero is a real limit and does not mean unlimited. The empty member below fits it because it
    // adds nothing to the total.
    EXPECT_EQ(failure(zip, 0), bomb);
    auto empty = makeZip(folder, "e.zip", {{"a", ""}});
    EXPECT_EQ(failure(empty, 0), "read");
}

TEST(DocZipReader, CancelledBeforeTheFirstEntry) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    auto zip = makeZip(folder, "c.zip", {{"a", "1"}});
    CancelToken token;
    // Cancelled before the reader exists, so the exception has to come out of the constructor
    // itself.
    token.cancel();
    EXPECT_THROW(DocZipReader(zip, &token), CancelledError);
}

// Each package is made by the program that writes such files, from a tiny text input.
TEST(DocZipReader, ReadsPackagesMadeByPrograms) {
    TempFolder folder;
    // HOME and the UserInstallation setting both point into the temporary folder, so LibreOffice
    // makes a fresh profile there and neither reads nor changes the one of the person running the
    // tests.
    const auto lo = folder / "lo";
    const std::string soffice = "HOME=" + quoted(lo) + " soffice --headless --norestore -env:UserInstallation=file://" +
                                lo.string() + " --convert-to ";
    folder.write("note.txt", "Hello package\n");
    folder.write("note.md", "# Title\n\nHello package\n");
    folder.write("data.csv", "name,count\nHello package,3\n");
    std::string slides;
    // Ten slides are the fewest that tell number order from text order, since slide10 would sort
    // between slide1 and slide2 as text.
    for (int i = 1; i <= 10; ++i)
        slides += "<draw:page draw:name=\"p" + std::to_string(i) +
                  "\"><draw:frame svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"10cm\" svg:height=\"2cm\"><draw:text-box>"
                  "<text:p>Slide " +
                  std::to_string(i) + "</text:p></draw:text-box></draw:frame></draw:page>";
    folder.write("slides.fodp",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
                 "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                 "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                 "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                 "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                 "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
                 "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.presentation\">"
                 "<office:body><office:presentation>" +
                     slides + "</office:presentation></office:body></office:document>\n");
    const bool images = KestTest::findProgram("convert").has_value();
    if (images)
        for (const char* page : {"1", "2", "10"})
            runShell("convert -size 4x4 xc:red " + quoted(folder / (std::string(page) + ".jpg")));
    // The expected order for the comic archives. The commands add the pages in differing orders,
    // so for the 7z and tar cases this order must come from matching.
    const std::vector<std::string> pages = {"1.jpg", "2.jpg", "10.jpg"};

    struct Case {
        std::string file, program, command;
        std::vector<std::string> members;
        // An empty textMember or pattern turns the matching check off for that case.
        std::string textMember, text; // a member and what it must hold
        std::string pattern;
        std::vector<std::string> matched;
    };
    const std::vector<Case> cases = {
        {"note.docx",
         "soffice",
         soffice + "docx note.txt",
         {"[Content_Types].xml", "word/document.xml"},
         "word/document.xml",
         "Hello package",
         "",
         {}},
        {"data.xlsx",
         "soffice",
         soffice + "xlsx data.csv",
         {"xl/workbook.xml"},
         "xl/sharedStrings.xml",
         "Hello package",
         "^xl/worksheets/sheet[0-9]+\\.xml$",
         {"xl/worksheets/sheet1.xml"}},
        {"slides.pptx",
         "soffice",
         soffice + "pptx slides.fodp",
         {"ppt/presentation.xml"},
         "ppt/slides/slide10.xml",
         "Slide 10",
         "^ppt/slides/slide[0-9]+\\.xml$",
         {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide3.xml", "ppt/slides/slide4.xml",
          "ppt/slides/slide5.xml", "ppt/slides/slide6.xml", "ppt/slides/slide7.xml", "ppt/slides/slide8.xml",
          "ppt/slides/slide9.xml", "ppt/slides/slide10.xml"}},
        {"note.odt",
         "soffice",
         soffice + "odt note.txt",
         {"META-INF/manifest.xml"},
         "mimetype",
         "application/vnd.oasis.opendocument.text",
         "",
         {}},
        {"note.epub",
         "pandoc",
         "pandoc -o note.epub note.md",
         {"META-INF/container.xml"},
         "mimetype",
         "application/epub+zip",
         "",
         {}},
        {"book.cbz", "zip", "zip -q book.cbz 1.jpg 2.jpg 10.jpg", {}, "", "", "\\.jpg$", pages},
        {"book.cb7", "7z", "7z a -t7z -bd -bso0 book.cb7 10.jpg 2.jpg 1.jpg", {}, "", "", "\\.jpg$", pages},
        {"book.cbt", "bsdtar", "bsdtar -cf book.cbt 2.jpg 10.jpg 1.jpg", {}, "", "", "\\.jpg$", pages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Checked for each case, so a missing program costs only the packages it would have made
        // and the rest still run.
        if (!KestTest::findProgram(c.program)) {
            std::cout << "[ SKIPPED  ] " << c.file << ": needs the program " << c.program << "\n";
            continue;
        }
        if (c.file.rfind("book.", 0) == 0 && !images) {
            std::cout << "[ SKIPPED  ] " << c.file << ": needs ImageMagick's convert for the pages\n";
            continue;
        }
        // Runs inside the folder because the commands use relative names. The exit status is not
        // looked at; whether the output file exists decides if the case goes on.
        runShell("cd " + quoted(folder.path()) + " && " + c.command + " >/dev/null 2>&1");
        if (!std::filesystem::exists(folder / c.file)) {
            // LibreOffice without its spreadsheet or presentation part makes nothing.
            std::cout << "[ SKIPPED  ] " << c.file << ": " << c.program << " could not make it here\n";
            continue;
        }
        DocZipReader reader(folder / c.file);
        for (const auto& member : c.members) EXPECT_TRUE(reader.data(member)) << member;
        if (!c.textMember.empty()) {
            auto text = reader.data(c.textMember);
            // Stops here when the member is absent, as the next line dereferences the result.
            ASSERT_TRUE(text) << c.textMember;
            EXPECT_NE(text->find(c.text), std::string_view::npos) << c.textMember;
        }
        if (!c.pattern.empty()) {
            EXPECT_EQ(reader.matching(c.pattern), c.matched);
        }
    }
}

// Each ends in its message within the limits, and reading it never holds much more than the limits allow.
TEST(DocZipReader, HostileInputs) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("zip");
    TempFolder folder;
    const long long mib = 1 << 20;

    // Puts the folder "in" in place, which the shell redirection on the next line needs.
    folder.write("in/noise.bin", "");
    runShell("head -c 300000 /dev/urandom > " + quoted(folder / "in/noise.bin"));
    folder.write("in/word/document.xml", std::string(50000, 'w'));
    runShell("cd " + quoted(folder / "in") + " && zip -q -r ../whole.docx noise.bin word");
    auto whole = folder / "whole.docx";
    // The noise barely compresses and is the first member, so half of the file ends inside its
    // data, at roughly 150 of 300 KB. The second member and the central directory are cut off with
    // the rest.
    auto truncated = folder / "truncated.docx";
    runShell("head -c " + std::to_string(std::filesystem::file_size(whole) / 2) + " " + quoted(whole) + " > " +
             quoted(truncated));
    runShell("cd " + quoted(folder / "in") + " && zip -q -P secret ../locked.docx word/document.xml");
    auto secret = folder.write("secret.txt", "LOCAL-FILE-CONTENT");
    // An mtree text is a listing that libarchive reads as an archive, and its contents keyword
    // names a file on disk to take the data from. The first entry states a size of 18, the length
    // of the text in secret.txt; the second states none.
    auto mtree =
        folder.write("mtree.docx", "#mtree\n./word/document.xml type=file size=18 contents=" + secret.string() +
                                       "\n./copy.txt type=file contents=" + secret.string() + "\n");
    auto text = folder.write("text.docx", "Just some words, not a package.\n");

    struct Case {
        std::string what;
        std::filesystem::path file;
        std::string outcome;
        // Upper bound for the child's peak memory, which includes the program itself and not just
        // the member data.
        long boundKiB;
    };
    // The zero archives are built while this table is filled, before the first child is forked.
    // For the 600 MiB member, a peak under 600 MiB shows that reading stopped before the whole was
    // held. The 3 MiB of noise holds the ratio down: 515 MiB out of more than 3 MiB is below 172
    // to 1, so the size limit decides these cases and the ratio decides the ones without noise.
    const std::vector<Case> cases = {
        {"600 MiB zero member", zerosZip(folder, "zeros600.docx", 3 * mib, 600 * mib), bomb, 600 * 1024},
        {"a member of exactly 512 MiB", zerosZip(folder, "zeros512.docx", 3 * mib, 512 * mib), "read", 700 * 1024},
        {"one byte past 512 MiB", zerosZip(folder, "zeros512x.docx", 3 * mib, 512 * mib + 1), bomb, 600 * 1024},
        {"ratio bomb past 256 MiB", zerosZip(folder, "ratio.docx", 0, 300 * mib), bomb, 600 * 1024},
        {"255 MiB before the ratio counts", zerosZip(folder, "below.docx", 0, 255 * mib), "read", 600 * 1024},
        {"truncated ZIP", truncated, "문서 내부 데이터가 손상됐어요.", 100 * 1024},
        {"encrypted member", folder / "locked.docx", "문서 내부 데이터가 손상됐어요.", 100 * 1024},
        {"text named .docx", text, "ZIP 형식 문서를 열 수 없어요.", 100 * 1024},
        {"mtree text named .docx", mtree, "read", 100 * 1024},
    };
    for (const auto& c : cases) {
        ChildRun run = readInChild(c.file);
        EXPECT_EQ(run.outcome, c.outcome) << c.what;
        EXPECT_LT(run.peakKiB, c.boundKiB) << c.what;
        std::cout << "[ MEMORY   ] " << c.what << ": peak " << run.peakKiB / 1024 << " MiB\n";
    }

    // The mtree reader lists what the text names but opens none of it.
    DocZipReader reader(mtree);
    // Opened again in this process, because a child hands back only its outcome. Each listed name
    // must have data, possibly empty, and the content of secret.txt must not be in it.
    for (const auto& name : reader.names())
        EXPECT_EQ(reader.data(name)->find("LOCAL-FILE-CONTENT"), std::string_view::npos) << name;
}
