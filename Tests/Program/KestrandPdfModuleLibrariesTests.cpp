// test-label: fixed-start
// A page job that reads no pixels and no text maps the PDF module and qpdf
// alone: GLib comes with poppler, at the first page that is read.
#include "Support/OpenedLibraries.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace KestTest;

// Checks which shared libraries a PDF job brings in, first from the module's own dependency list
// and then from what real runs open. Each run names the libraries it must open and those it must
// not, and its result is then checked, so a job that opened little because it failed doesn't pass.
TEST(KestrandPdfModuleLibraries, GLibComesOnlyWithTheFirstPageRead) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("strace");
    KEST_REQUIRE_PROGRAM("readelf");
    const fs::path module = fs::path(KEST_PROGRAM).parent_path() / "kestrand-pdf.so";
    const CommandResult listing = runShell("readelf -d " + quoted(module));
    ASSERT_EQ(listing.status, 0);
    // readelf -d lists only what the module itself is linked to, not what those libraries need in
    // turn or what is opened later. The runs below cover the rest.
    EXPECT_NE(listing.out.find("libqpdf"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("libglib-2.0"), std::string::npos) << listing.out;

    TempFolder home;
    const fs::path page = Pdf::page(home, "page.pdf", "Kestrel words");
    Pdf::repeated(home, "two.pdf", page, 2);
    struct Case {
        const char* arguments;
        const char* made;
        std::vector<const char*> opened, notOpened;
    };
    // Turning pages needs only their structure, while Markdown needs their text, so poppler and
    // GLib are barred from the first run and expected in the second.
    const std::vector<Case> cases = {
        {"convert two.pdf --preset pdf-rotate-right -o a", "a/two.pdf", {"kestrand-pdf.so", "libqpdf.so"},
         {"libglib-2.0.so", "libpoppler", "kestrand-image.so"}},
        {"convert two.pdf --to md -o b", "b/two.md", {"kestrand-pdf.so", "libpoppler-glib.so", "libglib-2.0.so"},
         {"kestrand-image.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::vector<std::string> libraries = openedLibraries(home, c.arguments);
        for (const char* name : c.opened) EXPECT_TRUE(openedOne(libraries, name)) << name;
        for (const char* name : c.notOpened) EXPECT_FALSE(openedOne(libraries, name)) << name;
        const fs::path made = home / c.made;
        ASSERT_TRUE(fs::exists(made));
        if (made.extension() == ".pdf") {
            EXPECT_EQ(Pdf::pageCount(made), 2);
            EXPECT_EQ(runShell("qpdf --check " + quoted(made) + " >/dev/null").status, 0);
        } else {
            EXPECT_NE(readText(made).find("Kestrel"), std::string::npos) << readText(made);
        }
    }
}
