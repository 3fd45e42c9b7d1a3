// test-label: layers
#include "KestCore/Engines/Docs/Fonts/DocP7MEngine.hpp"
#include "KestCore/Formats/DocumentSniffer.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/OfficePackages.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <sys/stat.h>

#include <memory>

using namespace KestCore;
namespace fs = std::filesystem;
using DocumentSniffer::Container;
using KestTest::quoted;
using KestTest::TempFolder;

namespace KestCore::DocumentSniffer {
// Names in failure messages rather than the enumeration's bytes.
void PrintTo(Container kind, std::ostream* out) {
    // Indexed by the enumeration's value, so the names must keep its order and a new kind needs
    // its name here. GoogleTest finds PrintTo by argument lookup, which is why it stands in the
    // namespace of Container.
    static constexpr const char* names[] = {"unknown", "zip", "emptyZip", "compoundFile", "pdf", "rtf"};
    *out << names[static_cast<int>(kind)];
}
} // namespace KestCore::DocumentSniffer

namespace {

const fs::path fixtures = fs::path(KEST_FIXTURES) / "Docs";

// The shorter of the two lengths is used, because resize to a longer one would pad the file with
// NUL bytes.
std::string head(const fs::path& file, std::size_t length) {
    std::string bytes = KestTest::readText(file);
    bytes.resize(std::min(bytes.size(), length));
    return bytes;
}

// Real files, made once: the office suite's DOCX and XLS, a PDF drawn by
// cairo, and ZIPs written by Python's zipfile.
class DocumentSnifferFiles : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. A tool that is not installed just leaves its
    // files out, and the statuses of the commands are not checked here; the tests require their
    // tools themselves and check that each file exists.
    static void SetUpTestSuite() {
        folder = std::make_unique<TempFolder>();
        const TempFolder& f = *folder;
        if (KestTest::findProgram("soffice")) {
            for (const char* to : {"docx", "xls"}) {
                // The output takes the source's base name, hence memo.docx and book.xls further
                // down.
                const fs::path source = fixtures / "Office" / (std::string(to) == "xls" ? "book.fods" : "memo.fodt");
                // HOME points into the temporary folder, so the office suite keeps its profile
                // there and not in the user's home.
                KestTest::runShell("HOME=" + quoted(f.path()) + " " + KestTest::officeCommand(f) +
                                   " --norestore --convert-to " + to + " --outdir " + quoted(f.path()) + " " +
                                   quoted(source) + " >/dev/null 2>&1");
            }
        }
        if (KestTest::Pdf::ready()) KestTest::Pdf::page(f, "page.pdf", "sniff");
        // The script packs page.pdf into stored-pdf.zip, so without that page it could not run to
        // its end.
        if (KestTest::findProgram("python3") && fs::exists(f / "page.pdf")) {
            const fs::path script = f.write("zips.py", R"PY(
import sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(folder + '/notes.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('notes.txt', 'nothing of an office package here\n' * 50)
with zipfile.ZipFile(folder + '/stored-pdf.zip', 'w', zipfile.ZIP_STORED) as z:
    z.write(folder + '/page.pdf', 'p.pdf')
zipfile.ZipFile(folder + '/empty.zip', 'w').close()
)PY");
            KestTest::runShell("python3 " + quoted(script) + " " + quoted(f.path()));
        }
    }
    // Lets go of the folder while the suite is being torn down, not at program exit.
    static void TearDownTestSuite() { folder.reset(); }

    static inline std::unique_ptr<TempFolder> folder;
};

} // namespace

TEST_F(DocumentSnifferFiles, TellsContainersByTheirFirstBytes) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("python3");
    const TempFolder& f = *folder;
    const std::string pdf = KestTest::readText(f / "page.pdf");
    // Two paddings are built from this: 500 bytes leave the PDF header inside the first 1024
    // bytes, three times 500 push it out.
    const std::string filler(500, ' ');
    // Puts the PDF header at offset 2000, too late to count, so a text that merely mentions it is
    // not taken for a PDF.
    std::string talk(2000, 'a');
    talk.append("%PDF-1.7");
    struct Case {
        const char* name;
        fs::path file;
        Container want;
    };
    // The cuts sit on either side of each signature's length: four bytes for a ZIP, eight for a
    // compound file, five for "%PDF-". "PKZIP" shares two bytes with a ZIP, but 03 04 must follow.
    // In the stored PDF's archive the local header takes 30 bytes and the name p.pdf 5, so "%PDF-"
    // stands at offset 35 and the ZIP signature has to win over the search for it.
    const Case cases[] = {
        {"docx", f / "memo.docx", Container::zip},
        {"xls", f / "book.xls", Container::compoundFile},
        {"pdf", f / "page.pdf", Container::pdf},
        {"rtf", fixtures / "korean-949.rtf", Container::rtf},
        {"zip that is no office package", f / "notes.zip", Container::zip},
        {"zip with no entries", f / "empty.zip", Container::emptyZip},
        // The stored PDF's header lies within the ZIP's first kilobyte.
        {"zip holding a stored pdf", f / "stored-pdf.zip", Container::zip},
        // Cut after the signature: still the kind, the reader finds the rest missing.
        {"docx cut to 600 bytes", f.write("cut.docx", head(f / "memo.docx", 600)), Container::zip},
        {"xls cut to 8 bytes", f.write("cut.xls", head(f / "book.xls", 8)), Container::compoundFile},
        {"pdf cut to 5 bytes", f.write("cut.pdf", head(f / "page.pdf", 5)), Container::pdf},
        // Cut inside the signature: nothing.
        {"docx cut to 3 bytes", f.write("short.docx", head(f / "memo.docx", 3)), Container::unknown},
        {"xls cut to 7 bytes", f.write("short.xls", head(f / "book.xls", 7)), Container::unknown},
        {"pdf cut to 4 bytes", f.write("short.pdf", head(f / "page.pdf", 4)), Container::unknown},
        {"empty file", f.write("empty.docx", ""), Container::unknown},
        {"pdf behind 500 bytes", f.write("late.pdf", filler + pdf), Container::pdf},
        {"pdf header past the first kilobyte", f.write("later.pdf", filler + filler + filler + pdf),
         Container::unknown},
        {"text that starts like a zip", f.write("pk.txt", "PKZIP notes\n"), Container::unknown},
        {"text naming the pdf header late", f.write("talk.txt", talk), Container::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(c.file)) << c.file;
        // The path and the bytes go through separate entry points, which must agree on each case.
        EXPECT_EQ(DocumentSniffer::sniffFile(c.file), c.want);
        EXPECT_EQ(DocumentSniffer::sniff(KestTest::readText(c.file)), c.want);
    }
}

// All three paths end in .docx, so an answer taken from the name would show. Each must give
// unknown and not throw.
TEST(DocumentSniffer, WhatCannotBeReadIsUnknownWithoutWaiting) {
    TempFolder folder;
    const fs::path fifo = folder / "pipe.docx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "folder.docx");
    // A pipe nobody writes to would hold a blocking reader for ever.
    EXPECT_EQ(DocumentSniffer::sniffFile(fifo), Container::unknown);
    EXPECT_EQ(DocumentSniffer::sniffFile(folder / "folder.docx"), Container::unknown);
    EXPECT_EQ(DocumentSniffer::sniffFile(folder / "missing.docx"), Container::unknown);
}

// A signed file without a type in its name is told by its bytes: a ZIP whose
// first entry is a stored PDF has "%PDF-" in its first kilobyte, and must
// still come out as the ZIP it is.
TEST_F(DocumentSnifferFiles, SignedZipHoldingAPdfStaysAZip) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("openssl");
    const TempFolder work;
    // -nodetach puts the ZIP inside the signature file and -binary keeps its bytes from being
    // treated as text, which the byte comparison at the end relies on. -nodes leaves the key
    // without a passphrase, so openssl has nothing to ask for.
    const std::string sign =
        "cd " + quoted(work.path()) +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj "
        "/CN=Kestrand -days 2 2>/dev/null && openssl cms -sign -binary -nodetach -outform DER -in " +
        quoted(*folder / "stored-pdf.zip") + " -signer cert.pem -inkey key.pem -out signed.p7m 2>/dev/null";
    ASSERT_EQ(KestTest::runShell(sign).status, 0);
    // Runs the engine once for the target `to` and hands back its error message, empty when it
    // succeeded. Each target gets its own output and its own work folder, so the refused run
    // leaves nothing in the way of the second.
    const auto convert = [&](const char* to) {
        ConvertRequest r;
        r.input = work / "signed.p7m";
        r.output = work / (std::string("out.") + to);
        r.edge.from = FormatID("p7m");
        r.edge.to = FormatID(to);
        r.edge.directOnly = true;
        r.original = r.edge.from;
        r.work = work / to;
        fs::create_directories(r.work);
        CancelToken cancel;
        return KestTest::errorMessage([&] { DocP7MEngine().convert(r, {}, cancel); });
    };
    // The content is a ZIP although a PDF was asked for, so the message names the kind found and
    // no out.pdf may be left behind.
    EXPECT_EQ(convert("pdf"), "서명 파일 안의 문서는 ZIP 형식이에요.");
    EXPECT_FALSE(fs::exists(work / "out.pdf"));
    EXPECT_EQ(convert("zip"), "");
    // The content comes out unchanged, down to the last byte.
    EXPECT_EQ(KestTest::readText(work / "out.zip"), KestTest::readText(*folder / "stored-pdf.zip"));
}
