// test-label: fixed-start
// A PDF read from its file through the layer's own input is the document
// qpdf reads from the same bytes in memory: whole files, files whose cross
// references qpdf must rebuild by scanning, and files cut short.
#define POINTERHOLDER_TRANSITION 4
#include "KestCore/Platform/Pdf/PdfFileInput.hpp"
#include "KestCore/Platform/Pdf/PdfQuiet.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace KestTest;
using namespace KestCore;

namespace {

// The document written plainly with a fixed identity, so that two readings compare byte for byte.
std::string written(QPDF& q) {
    QPDFWriter writer(q);
    writer.setOutputMemory();
    writer.setStaticID(true);
    writer.setQDFMode(true);
    writer.write();
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// What qpdf makes of the bytes, or the failure's text.
std::string readFromMemory(const std::string& bytes) {
    try {
        std::unique_ptr<QPDF> q = PdfQuiet::document();
        q->processMemoryFile("memory", bytes.data(), bytes.size());
        return written(*q);
    } catch (const std::exception&) {
        return "unreadable";
    }
}

std::string readFromFile(const fs::path& file) {
    try {
        std::unique_ptr<QPDF> q = PdfQuiet::document();
        PdfFileInput::process(*q, file);
        return written(*q);
    } catch (const std::exception&) {
        return "unreadable";
    }
}

} // namespace

TEST(PdfFileInput, ReadsEveryFileAsQpdfReadsItsBytes) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    std::vector<fs::path> pages;
    // Enough pages that the file spans many of the input's blocks.
    for (int i = 0; i < 40; ++i)
        pages.push_back(Pdf::page(folder, "p" + std::to_string(i) + ".pdf", "page " + std::to_string(i)));
    const fs::path plain = Pdf::joined(folder, "plain.pdf", pages);
    const fs::path packed = folder / "packed.pdf";
    Pdf::run("qpdf --object-streams=generate " + quoted(plain) + " " + quoted(packed));
    const std::string whole = readText(plain);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a cross-reference table", whole},
        {"a cross-reference stream", readText(packed)},
        // qpdf rebuilds the references by scanning the file line by line.
        {"cut in the middle", whole.substr(0, whole.size() / 2)},
        {"cut before its trailer", whole.substr(0, whole.rfind("trailer"))},
        {"a wrong start of the cross references", whole.substr(0, whole.rfind("startxref")) + "startxref\n17\n%%EOF\n"},
        {"lines ended by CR LF",
         [&] {
             std::string crlf;
             for (const char c : whole) {
                 if (c == '\n') crlf += '\r';
                 crlf += c;
             }
             return crlf;
         }()},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const fs::path file = folder.write(std::string(c.name) + ".pdf", c.bytes);
        const std::string expected = readFromMemory(c.bytes);
        const std::string got = readFromFile(file);
        // Whole documents would bury the case's name.
        EXPECT_TRUE(got == expected) << c.name << ": " << got.size() << " bytes written against " << expected.size();
    }
    EXPECT_NE(readFromMemory(whole), "unreadable");
}

TEST(PdfFileInput, AMissingFileOrAFolderIsUnreadable) {
    TempFolder folder;
    EXPECT_EQ(readFromFile(folder / "missing.pdf"), "unreadable");
    EXPECT_EQ(readFromFile(folder.path()), "unreadable");
    EXPECT_THROW(PdfQuiet::read(folder / "missing.pdf"), PdfUnreadable);
}
