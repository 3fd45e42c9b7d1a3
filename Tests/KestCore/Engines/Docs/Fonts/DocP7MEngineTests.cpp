// test-label: fonts
#include "FontFixtures.hpp"
#include "KestCore/Engines/Docs/Fonts/DocP7MEngine.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using FontFixtures::bytesOf;
using KestTest::errorMessage;
using KestTest::quoted;
using KestTest::runShell;

namespace fs = std::filesystem;

namespace {

// Tests an engine that takes the signed document back out of a p7m file, with signatures made by
// the openssl program while the tests run. The SignedFiles fixture puts a key, a certificate and a
// random document into a temporary folder. Tests sign inputs there with sign, and most pass them
// to convert, which builds a ConvertRequest through this function and returns the error text. An
// empty text together with matching output bytes means success; a refusal must give its exact
// message and leave no output file. All of it shares the one folder, so an input has to exist
// before it is signed.
ConvertRequest request(const fs::path& input, const fs::path& output, const fs::path& work, const char* to) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID("p7m");
    r.edge.to = FormatID(to);
    r.edge.cost = 5;
    r.edge.directOnly = true;
    r.original = r.edge.from;
    r.work = work;
    return r;
}

// A throw-away signer and a document, made with openssl in the folder.
class SignedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("openssl");
        // -nodes leaves the key without a passphrase, so later signing never stops to ask for one.
        // An ASSERT that fails ends SetUp before anything is built on a missing key.
        ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=Kestrand "
                      "-days 2 2>/dev/null"),
                  0);
        // Random bytes have no PDF structure, so a conversion to pdf that succeeds cannot owe it
        // to the content; the type has to come from the file name.
        ASSERT_EQ(run("head -c 150000 /dev/urandom > Contract.pdf"), 0);
    }
    // The command runs inside the folder, which is why the tests use bare file names. If the cd
    // fails, && keeps the command from running elsewhere and the status is not zero.
    int run(const std::string& command) const {
        return runShell("cd " + quoted(folder_.path()) + " && " + command).status;
    }
    // Signs `in` into `out` with the given extra options.
    fs::path sign(const std::string& in, const std::string& out, const std::string& options) const {
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value; a
        // failed signing is reported and the test goes on. -binary stops openssl from rewriting
        // line ends, without which the signed bytes would differ from the input. Without -nodetach
        // among the options, the content is left out of the signature file.
        EXPECT_EQ(run("openssl cms -sign -binary " + options + " -in " + in + " -signer cert.pem -inkey key.pem -out " +
                      out + " 2>/dev/null"),
                  0)
            << out;
        return folder_ / out;
    }
    std::string convert(const fs::path& input, const char* to, const fs::path& output) const {
        CancelToken cancel;
        // errorMessage turns a refusal into text that can be compared. The conversions of one test
        // all use the same work folder.
        return errorMessage([&] { DocP7MEngine().convert(request(input, output, folder_ / "work", to), {}, cancel); });
    }
    KestTest::TempFolder folder_;
};

} // namespace

TEST(DocP7MEngine, OffersSixteenFirstHopEdges) {
    const auto edges = DocP7MEngine().edges();
    // ASSERT rather than EXPECT, since front() and back() below must not run on an empty list.
    ASSERT_EQ(edges.size(), 16u);
    for (const ConversionEdge& e : edges) {
        EXPECT_EQ(e.from.raw, "p7m");
        EXPECT_EQ(e.cost, 5);
        EXPECT_TRUE(e.directOnly) << e.to.raw;
    }
    // Pins the two ends of the list as well as its length, so the order of the edges is part of
    // what is tested.
    EXPECT_EQ(edges.front().to.raw, "pdf");
    EXPECT_EQ(edges.back().to.raw, "html");
}

TEST_F(SignedFiles, EveryEncodingGivesTheSignedDocument) {
    const std::string original = bytesOf(folder_ / "Contract.pdf");
    sign("Contract.pdf", "der.pdf.p7m", "-nodetach -outform DER");
    // With -stream openssl writes indefinite lengths, so the reader cannot count on a length given
    // up front as it can in the plain DER file.
    sign("Contract.pdf", "ber.pdf.p7m", "-nodetach -stream -outform DER");
    sign("Contract.pdf", "pem.pdf.p7m", "-nodetach -outform PEM");
    // PEM with CR LF line ends, and the same text without its marker lines.
    ASSERT_EQ(run("sed 's/$/\\r/' pem.pdf.p7m > crlf.pdf.p7m && grep -v -- ----- pem.pdf.p7m > bare.pdf.p7m"), 0);
    // Signed twice: signed data inside signed data.
    sign("der.pdf.p7m", "twice.pdf.p7m", "-nodetach -outform DER");
    // Without the signer's certificate nothing can be checked, which is no proof of a change.
    sign("Contract.pdf", "nocerts.pdf.p7m", "-nodetach -nocerts -outform DER");
    // Each name stands for a file made above. All carry .pdf before .p7m, so the random document
    // is accepted as a PDF, and "twice" must lose both layers in a single conversion.
    for (const char* name : {"der", "ber", "pem", "crlf", "bare", "twice", "nocerts"}) {
        const fs::path output = folder_ / "out" / (std::string(name) + ".pdf");
        EXPECT_EQ(convert(folder_ / (std::string(name) + ".pdf.p7m"), "pdf", output), "") << name;
        EXPECT_EQ(bytesOf(output), original) << name;
    }
}

TEST_F(SignedFiles, SixLayersLeaveTheSixthSigned) {
    // Each round signs the result of the round before, so layer1 holds the document and layer6 is
    // the outermost.
    std::string previous = "Contract.pdf";
    for (int layer = 1; layer <= 6; ++layer) {
        const std::string next = "layer" + std::to_string(layer) + ".p7m";
        sign(previous, next, "-nodetach -outform DER");
        previous = next;
    }
    // The name vouches for the type; without it the signed data left inside is no PDF.
    fs::copy_file(folder_ / "layer6.p7m", folder_ / "six.pdf.p7m");
    const fs::path output = folder_ / "out" / "six.pdf";
    ASSERT_EQ(convert(folder_ / "six.pdf.p7m", "pdf", output), "");
    // Five layers are opened: layer6 gives layer5, then layer4, layer3, layer2 and at last
    // layer1.p7m, which is written out still signed.
    EXPECT_EQ(bytesOf(output), bytesOf(folder_ / "layer1.p7m"));
    EXPECT_EQ(convert(folder_ / "layer6.p7m", "pdf", folder_ / "out" / "unnamed.pdf"),
              "서명 파일 안의 문서가 PDF 형식이 아니에요.");
    EXPECT_FALSE(fs::exists(folder_ / "out" / "unnamed.pdf"));
}

TEST_F(SignedFiles, FaultsGiveTheirMessagesAndWriteNothing) {
    const fs::path der = sign("Contract.pdf", "der.pdf.p7m", "-nodetach -outform DER");
    // No -nodetach here, so the file holds a signature without the document.
    sign("Contract.pdf", "detached.pdf.p7m", "-outform DER");
    std::string changed = bytesOf(der);
    // In DER the document lies in one unbroken piece, so its first 64 bytes show where it begins.
    const std::size_t at = changed.find(bytesOf(folder_ / "Contract.pdf").substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    // Flips one bit 1000 bytes into the document. The lengths around it stay right, so the file
    // still parses and only the comparison with the signature can fail.
    changed[at + 1000] = static_cast<char>(changed[at + 1000] ^ 1);
    folder_.write("changed.pdf.p7m", changed);
    // The signature itself ends the DER file.
    std::string badSignature = bytesOf(der);
    // The fifth byte from the end lies within the signature value, so the document is untouched
    // and the structure still reads.
    badSignature[badSignature.size() - 5] = static_cast<char>(badSignature[badSignature.size() - 5] ^ 1);
    folder_.write("signature.pdf.p7m", badSignature);
    // The inner layer changed, the outer signature made over the change.
    std::string inner = changed;
    folder_.write("inner-changed.p7m", inner);
    // The outer signature is valid here. The expected message comes only if the inner layer is
    // checked too.
    sign("inner-changed.p7m", "outer-good.pdf.p7m", "-nodetach -outform DER");
    folder_.write("notes.p7m", "These are not the words you are looking for.\n");
    // A certificate is well-formed DER but not signed data, which sets this case apart from the
    // plain text in notes.p7m.
    ASSERT_EQ(run("openssl req -x509 -key key.pem -out cert.der -outform DER -subj /CN=x -days 1 2>/dev/null"), 0);
    struct Case {
        const char* input;
        const char* to;
        std::string message;
    };
    const Case cases[] = {
        {"changed.pdf.p7m", "pdf", "서명과 본문이 맞지 않아요. 파일이 바뀌었을 수 있어요."},
        {"outer-good.pdf.p7m", "pdf", "서명과 본문이 맞지 않아요. 파일이 바뀌었을 수 있어요."},
        {"signature.pdf.p7m", "pdf", "서명과 본문이 맞지 않아요. 파일이 바뀌었을 수 있어요."},
        {"detached.pdf.p7m", "pdf", "서명만 있고 본문이 없는(분리 서명) p7m이에요."},
        {"der.pdf.p7m", "docx", "서명 파일 안의 문서는 PDF 형식이에요."},
        {"notes.p7m", "pdf", "p7m 서명 구조를 읽지 못했어요."},
        {"cert.der", "pdf", "p7m 서명 구조를 읽지 못했어요."},
    };
    for (const Case& c : cases) {
        const fs::path output = folder_ / "out" / (std::string("result.") + c.to);
        EXPECT_EQ(convert(folder_ / c.input, c.to, output), c.message) << c.input;
        // Cases with the same target share one output path, so this is checked after every case: a
        // file left behind would also fail the cases after it.
        EXPECT_FALSE(fs::exists(output)) << c.input;
    }
}

TEST_F(SignedFiles, TheNameNamesTheInnerType) {
    // The document is random bytes: a type in the name is taken at its word.
    sign("Contract.pdf", "Contract.PDF.p7m", "-nodetach -outform DER");
    const fs::path output = folder_ / "out" / "Contract.pdf";
    EXPECT_EQ(convert(folder_ / "Contract.PDF.p7m", "pdf", output), "");
    EXPECT_EQ(bytesOf(output), bytesOf(folder_ / "Contract.pdf"));
    EXPECT_EQ(convert(folder_ / "Contract.PDF.p7m", "docx", folder_ / "out" / "Contract.docx"),
              "서명 파일 안의 문서는 PDF 형식이에요.");
    EXPECT_FALSE(fs::exists(folder_ / "out" / "Contract.docx"));
    // The last extension before .p7m counts, in lower case: "Contract.PDF.p7m" gives "pdf". The
    // dot in the folder name dir.x must not be taken for one.
    EXPECT_EQ(DocP7MEngine::innerType("dir.x/Contract.PDF.p7m"), "pdf");
    EXPECT_EQ(DocP7MEngine::innerType("report.p7m"), "");
}

// Without a target type in the name (report.p7m, report.abc.p7m) the
// document's bytes must fit the target: a signed text is no PDF.
TEST_F(SignedFiles, WithoutATypeInTheNameTheBytesTell) {
    folder_.write("notes.txt", "plain words\n한글도 있어요\n");
    // Starts with "BM", the two bytes that open a bitmap file, yet has to be recognized as text.
    folder_.write("bmw.txt", "BMW and GIF begin like pictures\n");
    folder_.write("page.html", "<!DOCTYPE html>\n<html><body><p>hi</p></body></html>\n");
    folder_.write("data.xml", "<?xml version=\"1.0\"?>\n<r><a>1</a></r>\n");
    folder_.write("doc.pdf", "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
    // The length is given because the data holds zero bytes, which would end a plain literal
    // early: 8 bytes of signature, 8 of chunk length and type, 13 of IHDR data, 29 in all.
    folder_.write("pic.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29));
    // The signature of the compound file container, filled up to 512 bytes. Several old Office
    // formats share it, so it does not name one type.
    folder_.write("old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    {
        // Three small ZIP packages: one with the parts of a Word document, one with an
        // OpenDocument mimetype entry first, and one with neither, which stays a plain ZIP.
        DocZipWriter docx(folder_ / "letter.docx");
        docx.add("[Content_Types].xml", "<Types/>", false);
        docx.add("word/document.xml", "<w:document/>", true);
        docx.close();
        DocZipWriter ods(folder_ / "sheet.ods");
        ods.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
        ods.add("content.xml", "<office:document-content/>", true);
        ods.close();
        DocZipWriter zip(folder_ / "plain.zip");
        zip.add("a.txt", "a", false);
        zip.close();
    }
    ASSERT_EQ(run("head -c 3000 /dev/urandom > noise.bin"), 0);
    // stem() drops the extension, so notes.txt becomes notes.p7m and the name no longer tells the
    // type.
    for (const char* name : {"notes.txt", "bmw.txt", "page.html", "data.xml", "doc.pdf", "pic.png", "old.doc",
                             "letter.docx", "sheet.ods", "plain.zip", "noise.bin"})
        sign(name, fs::path(name).stem().string() + ".p7m", "-nodetach -outform DER");
    fs::copy_file(folder_ / "notes.p7m", folder_ / "notes.abc.p7m");
    // The name suggests two layers but the file has one; the reader must go by the content.
    fs::copy_file(folder_ / "notes.p7m", folder_ / "notes.p7m.p7m");
    struct Case {
        const char* input;
        const char* to;
        const char* message; // empty: written unchanged from `original`
        const char* original = "";
    };
    // Two kinds of refusal: one names the type that was found, the other, for old.doc and the
    // noise, only says the target does not fit. Matching also runs one way: HTML may be written as
    // txt and DOCX as zip, but plain text is no HTML and a plain ZIP is no DOCX.
    const Case cases[] = {
        {"notes.p7m", "txt", "", "notes.txt"},
        {"notes.p7m.p7m", "txt", "", "notes.txt"},
        {"notes.p7m", "pdf", "서명 파일 안의 문서는 TXT 형식이에요."},
        {"notes.abc.p7m", "pdf", "서명 파일 안의 문서는 TXT 형식이에요."},
        {"notes.p7m", "html", "서명 파일 안의 문서는 TXT 형식이에요."},
        {"bmw.p7m", "txt", "", "bmw.txt"},
        {"page.p7m", "html", "", "page.html"},
        {"page.p7m", "txt", "", "page.html"},
        {"page.p7m", "xml", "서명 파일 안의 문서는 HTML 형식이에요."},
        {"data.p7m", "xml", "", "data.xml"},
        {"doc.p7m", "pdf", "", "doc.pdf"},
        {"doc.p7m", "docx", "서명 파일 안의 문서는 PDF 형식이에요."},
        {"pic.p7m", "png", "", "pic.png"},
        {"pic.p7m", "jpg", "서명 파일 안의 문서는 PNG 형식이에요."},
        {"old.p7m", "doc", "", "old.doc"},
        {"old.p7m", "pdf", "서명 파일 안의 문서가 PDF 형식이 아니에요."},
        {"letter.p7m", "docx", "", "letter.docx"},
        {"letter.p7m", "zip", "", "letter.docx"},
        {"letter.p7m", "xlsx", "서명 파일 안의 문서는 DOCX 형식이에요."},
        {"sheet.p7m", "ods", "", "sheet.ods"},
        {"sheet.p7m", "odt", "서명 파일 안의 문서는 ODS 형식이에요."},
        {"plain.p7m", "zip", "", "plain.zip"},
        {"plain.p7m", "docx", "서명 파일 안의 문서는 ZIP 형식이에요."},
        {"noise.p7m", "pdf", "서명 파일 안의 문서가 PDF 형식이 아니에요."},
        {"noise.p7m", "txt", "서명 파일 안의 문서가 TXT 형식이 아니에요."},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The running index gives every case its own output, so a file written by one case cannot
        // affect the check of another.
        const fs::path output = folder_ / "out" / (std::to_string(index++) + "." + c.to);
        EXPECT_EQ(convert(folder_ / c.input, c.to, output), c.message) << c.input << " to " << c.to;
        if (*c.message) EXPECT_FALSE(fs::exists(output)) << c.input << " to " << c.to;
        else EXPECT_EQ(bytesOf(output), bytesOf(folder_ / c.original)) << c.input << " to " << c.to;
    }
}

TEST_F(SignedFiles, DERContentThatIsNoSignatureIsTheDocument) {
    // A certificate begins with 0x30 like signed data; signed, it comes back as it was.
    ASSERT_EQ(run("openssl x509 -in cert.pem -outform DER -out cert.der"), 0);
    const fs::path signed_ = sign("cert.der", "cert.der.p7m", "-nodetach -outform DER");
    // After the first layer the reader meets another DER sequence. It must see that this is not
    // signed data and return it, neither opening it further nor failing.
    EXPECT_EQ(DocP7MEngine::unwrap(bytesOf(signed_)), bytesOf(folder_ / "cert.der"));
}
