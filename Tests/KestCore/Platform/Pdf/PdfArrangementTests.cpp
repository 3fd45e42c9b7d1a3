// test-label: pdfpages
#include "KestCore/Platform/Pdf/PdfArrangement.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <set>

using namespace KestCore;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;
using H = QPDFObjectHandle;

namespace {

// Copies of a handle refer to the same object, so an indirect page put in here stays a reference
// to that page.
H array(std::vector<H> items) {
    H made = H::newArray();
    for (auto& item : items) made.appendItem(item);
    return made;
}
H name(const std::string& text) { return H::newName(text); }
H goTo(H dest) {
    H action = H::newDictionary();
    action.replaceKey("/S", name("/GoTo"));
    action.replaceKey("/D", dest);
    return action;
}
// Makes the annotation indirect, so that one widget can stand in a page's /Annots and in the
// form's /Fields as the same object. The key decides what it carries: a destination, an action, or
// the value of a text field.
H link(QPDF& q, const std::string& key, H value, const std::string& subtype = "/Link") {
    H annotation = q.makeIndirectObject(H::newDictionary());
    annotation.replaceKey("/Type", name("/Annot"));
    annotation.replaceKey("/Subtype", name(subtype));
    annotation.replaceKey("/Rect", array({H::newInteger(10), H::newInteger(10), H::newInteger(50), H::newInteger(50)}));
    annotation.replaceKey(key, value);
    return annotation;
}

// An outline of items (title, fields, children), written as plain objects under `parent`.
struct Mark {
    std::string title;
    std::map<std::string, H> fields;
    std::vector<Mark> kids;
    // Matters only with kids, where it sets the sign of /Count.
    bool open = true;
};
// Links the items of one level to each other and to parent, calls itself for kids, and returns how
// many items show when the parent is open. The five top items of mainFixture give 6: "Holder" is
// open and adds its child, "Second" is closed and does not.
long long outline(QPDF& q, H parent, const std::vector<Mark>& marks) {
    H previous;
    long long visible = 0;
    for (const Mark& mark : marks) {
        H item = q.makeIndirectObject(H::newDictionary());
        item.replaceKey("/Title", H::newUnicodeString(mark.title));
        item.replaceKey("/Parent", parent);
        for (const auto& [key, value] : mark.fields) item.replaceKey(key, value);
        if (!mark.kids.empty()) {
            const long long below = outline(q, item, mark.kids);
            // A negative count marks a closed item, with the number that would show once it is
            // opened.
            item.replaceKey("/Count", H::newInteger(mark.open ? below : -below));
            if (mark.open) visible += below;
        }
        // previous is uninitialised only in the first round, which therefore sets /First instead
        // of a /Prev and /Next pair.
        if (previous.isInitialized()) {
            item.replaceKey("/Prev", previous);
            previous.replaceKey("/Next", item);
        } else {
            parent.replaceKey("/First", item);
        }
        parent.replaceKey("/Last", item);
        previous = item;
        ++visible;
    }
    return visible;
}

void setOutline(QPDF& q, const std::vector<Mark>& marks) {
    // Must be indirect, since the items point back at it through /Parent.
    H root = q.makeIndirectObject(H::newDictionary());
    root.replaceKey("/Type", name("/Outlines"));
    root.replaceKey("/Count", H::newInteger(outline(q, root, marks)));
    q.getRoot().replaceKey("/Outlines", root);
}

// Pages marked "MARKER-<tag>" in their dictionaries, so a page's presence in a file is plain to see.
std::vector<QPDFPageObjectHelper> marked(QPDF& q, const fs::path& from, const std::string& tags) {
    q.processFile(from.c_str());
    auto pages = QPDFPageDocumentHelper(q).getAllPages();
    // Takes one character of tags per page, so tags must be at least as long as the file has
    // pages.
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i].getObjectHandle().replaceKey("/KestMarker", H::newString("MARKER-" + std::string(1, tags[i])));
    return pages;
}

// The target must differ from the file q was read from, because qpdf still fetches objects from
// that file while it writes.
void save(QPDF& q, const fs::path& to) {
    QPDFWriter writer(q, to.c_str());
    writer.write();
}

// Three pages A, B, C with an outline of every kind, an opening view, links and a form button.
fs::path mainFixture(const TempFolder& folder) {
    const auto base = Pdf::joined(folder, "base.pdf",
                                  {Pdf::page(folder, "a.pdf", "A"), Pdf::page(folder, "b.pdf", "B"),
                                   Pdf::page(folder, "c.pdf", "C")});
    QPDF q;
    auto pages = marked(q, base, "ABC");
    H p0 = pages[0].getObjectHandle(), p1 = pages[1].getObjectHandle(), p2 = pages[2].getObjectHandle();
    H uri = H::newDictionary();
    uri.replaceKey("/S", name("/URI"));
    uri.replaceKey("/URI", H::newString("https://example.com/plans"));
    // Covers several ways an item can lead somewhere: a direct destination, a GoTo action, a name
    // looked up in /Dests, a web address, and nothing at all but a child. "Second" is closed,
    // "Holder" open.
    setOutline(q, {
                      {"First", {{"/Dest", array({p0, name("/XYZ"), H::newInteger(10), H::newInteger(700), H::newInteger(2)})}}, {}},
                      {"Second", {{"/Dest", array({p1, name("/Fit")})}}, {{"Second child", {{"/A", goTo(array({p1, name("/FitH"), H::newInteger(400)}))}}, {}}}, false},
                      {"Third", {{"/Dest", H::newString("third")}}, {}},
                      {"Web", {{"/A", uri}}, {}},
                      {"Holder", {}, {{"Under", {{"/Dest", array({p2, name("/Fit")})}}, {}}}},
                  });
    H names = H::newDictionary();
    H dests = H::newDictionary();
    // A name tree leaf is a flat list of key and value pairs; here "third" leads to page C.
    dests.replaceKey("/Names", array({H::newString("third"), array({p2, name("/FitH"), H::newInteger(500)})}));
    names.replaceKey("/Dests", q.makeIndirectObject(dests));
    q.getRoot().replaceKey("/Names", names);
    // Opens on C, so it must vanish when C is left out.
    q.getRoot().replaceKey("/OpenAction", array({p2, name("/Fit")}));
    // A button on A that leads to C. It is listed below both in the form and on the page.
    H widget = link(q, "/A", goTo(array({p2, name("/Fit")})), "/Widget");
    widget.replaceKey("/FT", name("/Btn"));
    widget.replaceKey("/T", H::newString("go"));
    widget.replaceKey("/P", p0);
    H form = H::newDictionary();
    form.replaceKey("/Fields", array({widget}));
    q.getRoot().replaceKey("/AcroForm", form);
    // In order: to C by /Dest, to B by action, to the web, and the button to C. The tests rely on
    // this order.
    p0.replaceKey("/Annots", array({link(q, "/Dest", array({p2, name("/Fit")})), link(q, "/A", goTo(array({p1, name("/XYZ"), H::newInteger(0), H::newInteger(0), H::newInteger(0)}))),
                                    link(q, "/A", uri), widget}));
    p2.replaceKey("/Annots", array({link(q, "/Dest", array({p0, name("/Fit")}))}));
    const fs::path out = folder / "main.pdf";
    save(q, out);
    return out;
}

// Two pages X, Y whose outline and links point at each other.
fs::path foreignFixture(const TempFolder& folder, const std::string& file, const std::string& tags) {
    // The file names all start with the argument, so several fixtures can share a folder.
    const auto base = Pdf::joined(folder, file + ".base.pdf",
                                  {Pdf::page(folder, file + "0.pdf", tags.substr(0, 1)), Pdf::page(folder, file + "1.pdf", tags.substr(1, 1))});
    QPDF q;
    auto pages = marked(q, base, tags);
    H x = pages[0].getObjectHandle(), y = pages[1].getObjectHandle();
    setOutline(q, {{file + " first", {{"/Dest", array({x, name("/Fit")})}}, {}},
                   {file + " second", {{"/Dest", array({y, name("/Fit")})}}, {}}});
    // Each page links to the other, so a page taken alone has a link with no target.
    x.replaceKey("/Annots", array({link(q, "/Dest", array({y, name("/Fit")}))}));
    y.replaceKey("/Annots", array({link(q, "/Dest", array({x, name("/Fit")}))}));
    const fs::path out = folder / file;
    save(q, out);
    return out;
}

// An outline item as read back: title, 1-based target page (0 for none), open (only items with kids), kids.
struct Read {
    std::string title;
    int page = 0;
    bool open = false;
    std::vector<Read> kids;
    // Compares kids as well, so a whole outline can be checked with one comparison.
    bool operator==(const Read&) const = default;
};
// Lets a failed comparison print readable trees, such as "{Holder p0 open {Under p3}}" for
// main.pdf.
std::ostream& operator<<(std::ostream& out, const Read& read) {
    out << "{" << read.title << " p" << read.page << (read.open ? " open" : "");
    for (const auto& kid : read.kids) out << " " << kid;
    return out << "}";
}
// An item whose target page is not a number reads as page 0. Open is noted only with kids, so a
// leaf is false whatever qpdf reports.
std::vector<Read> readItems(const nlohmann::json& items) {
    std::vector<Read> out;
    for (const auto& item : items)
        out.push_back({item.value("title", ""), item["destpageposfrom1"].is_number() ? item["destpageposfrom1"].get<int>() : 0,
                       !item["kids"].empty() && item.value("open", false), readItems(item["kids"])});
    return out;
}
// Reads the outline through the qpdf program, so the result does not rest on the code under test.
std::vector<Read> outlineOf(const fs::path& pdf) {
    const auto shown = KestTest::runShell("qpdf --json --json-key=outlines " + KestTest::quoted(pdf));
    EXPECT_EQ(shown.status, 0);
    return readItems(nlohmann::json::parse(shown.out)["outlines"]);
}

// Each page's marker and, per annotation, its subtype and 1-based target page (0: none).
struct PageRead {
    std::string marker;
    std::vector<std::pair<std::string, int>> annotations;
};
std::vector<PageRead> pagesOf(const fs::path& pdf) {
    QPDF q;
    q.processFile(pdf.c_str());
    auto pages = QPDFPageDocumentHelper(q).getAllPages();
    // Destinations name a page by its object, not by number, so the object id is mapped to the
    // 1-based place.
    std::map<QPDFObjGen, int> position;
    for (std::size_t i = 0; i < pages.size(); ++i) position[pages[i].getObjectHandle().getObjGen()] = int(i) + 1;
    std::vector<PageRead> out;
    for (auto& page : pages) {
        H dict = page.getObjectHandle();
        PageRead read{dict.getKey("/KestMarker").isString() ? dict.getKey("/KestMarker").getStringValue() : "", {}};
        H annots = dict.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            H annotation = annots.getArrayItem(i);
            // A link leads somewhere either through its action's /D or its own /Dest. A web action
            // has no /D and ends as target 0.
            H dest = annotation.getKey("/A").isDictionary() ? annotation.getKey("/A").getKey("/D") : annotation.getKey("/Dest");
            int target = 0;
            // A page object that is not among the file's pages gives -1, which no test expects, so
            // a link to a dropped page cannot pass for a link without a target.
            if (dest.isArray() && dest.getArrayItem(0).isIndirect())
                target = position.count(dest.getArrayItem(0).getObjGen()) ? position[dest.getArrayItem(0).getObjGen()] : -1;
            read.annotations.emplace_back(annotation.getKey("/Subtype").getName(), target);
        }
        out.push_back(read);
    }
    return out;
}

// Cuts off the seven characters of "MARKER-". An unmarked page has an empty marker, on which
// substr(7) throws.
std::vector<std::string> markers(const std::vector<PageRead>& pages) {
    std::vector<std::string> out;
    for (const auto& page : pages) out.push_back(page.marker.substr(7));
    return out;
}

// qpdf exits with a nonzero status for warnings as well as errors; the messages are joined to the
// output so that a failure shows them.
void expectSound(const fs::path& pdf) {
    const auto checked = KestTest::runShell("qpdf --check " + KestTest::quoted(pdf) + " 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.out;
}

} // namespace

class PdfArrangementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running with null sources.
        if (!Pdf::ready()) GTEST_SKIP() << "rsvg-convert and qpdf are needed";
        main = PdfSource::open(mainFixture(folder), 1);
        ASSERT_EQ(main->state(), PdfSource::State::open);
        const auto other = foreignFixture(folder, "other.pdf", "XY");
        otherOnce = PdfSource::open(other, 2);
        // A second opening of the same file counts as a source of its own, so its pages are not
        // tied to those of otherOnce.
        otherTwice = PdfSource::open(other, 3);
    }
    // Builds on main, writes the result and has qpdf check it. A failed build is reported and
    // gives an empty path, since ASSERT macros cannot be used in a function that returns a value.
    fs::path placed(const std::vector<PdfChosenPage>& chosen, const std::string& name) {
        auto built = PdfArrangement::build(*main, chosen, std::nullopt);
        EXPECT_TRUE(std::holds_alternative<PdfBuilt>(built)) << name;
        if (!std::holds_alternative<PdfBuilt>(built)) return {};
        const fs::path to = folder / name;
        std::get<PdfBuilt>(built).place(to);
        expectSound(to);
        return to;
    }
    // Declared before the sources, so it is destroyed after them and their files outlast them.
    TempFolder folder;
    std::unique_ptr<PdfSource> main, otherOnce, otherTwice;
};

TEST_F(PdfArrangementTest, ReorderedPagesKeepTheirOutlineAndLinks) {
    // Each entry is a source, a 0-based page and a turn in degrees, so this asks for C, A turned
    // by 90, B.
    const fs::path out = placed({{main.get(), 2, 0}, {main.get(), 0, 90}, {main.get(), 1, 0}}, "reordered.pdf");
    const auto pages = pagesOf(out);
    EXPECT_EQ(markers(pages), (std::vector<std::string>{"C", "A", "B"}));
    // Targets follow the pages: "Third" goes through its name to C, now page 1, and "Under" leads
    // there too.
    EXPECT_EQ(outlineOf(out), (std::vector<Read>{{"First", 2, false, {}},
                                                 {"Second", 3, false, {{"Second child", 3, false, {}}}},
                                                 {"Third", 1, false, {}},
                                                 {"Web", 0, false, {}},
                                                 {"Holder", 0, true, {{"Under", 1, false, {}}}}}));
    // Page A now second: its links to C and B follow them; the URI link stays as it was.
    using L = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(pages[1].annotations, (L{{"/Link", 1}, {"/Link", 3}, {"/Link", 0}, {"/Widget", 1}}));
    // C's only link went to A, which is now page 2.
    EXPECT_EQ(pages[0].annotations, (L{{"/Link", 2}}));
}

TEST_F(PdfArrangementTest, DeletedPagesAreGoneWithWhatLedToThem) {
    const fs::path out = placed({{main.get(), 0, 0}, {main.get(), 1, 0}}, "deleted.pdf");
    const auto pages = pagesOf(out);
    EXPECT_EQ(markers(pages), (std::vector<std::string>{"A", "B"}));
    // "Third" led to C and goes. "Holder" had no target of its own and goes with its only child,
    // while "Web" never led to a page and stays.
    EXPECT_EQ(outlineOf(out), (std::vector<Read>{{"First", 1, false, {}},
                                                 {"Second", 2, false, {{"Second child", 2, false, {}}}},
                                                 {"Web", 0, false, {}}}));
    using L = std::vector<std::pair<std::string, int>>;
    // The link to C is gone; the button stays without its action.
    EXPECT_EQ(pages[0].annotations, (L{{"/Link", 2}, {"/Link", 0}, {"/Widget", 0}}));
    // Unpacked without object streams or compression, since a marker inside packed data would not
    // be found even if it were there.
    const auto plain = Pdf::changed(folder, "deleted.qdf.pdf", out, "--qdf --object-streams=disable");
    const std::string text = KestTest::readText(plain);
    EXPECT_EQ(text.find("MARKER-C"), std::string::npos);
    // Shows that the search finds markers at all, so the missing C above means something.
    EXPECT_NE(text.find("MARKER-B"), std::string::npos);
    EXPECT_EQ(text.find("/OpenAction"), std::string::npos);
    // The named destination to C goes; the button, shown on A, stays a field.
    QPDF q;
    q.processFile(out.c_str());
    QPDFNameTreeObjectHelper names(q.getRoot().getKey("/Names").getKey("/Dests"), q);
    EXPECT_FALSE(names.hasName("third"));
    EXPECT_EQ(q.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 1);
}

TEST_F(PdfArrangementTest, APlainFileWithoutNamesOrFormReorders) {
    // Here the foreign file is the one built on, with its two pages swapped.
    auto built = PdfArrangement::build(*otherOnce, {{otherOnce.get(), 1, 0}, {otherOnce.get(), 0, 0}}, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<PdfBuilt>(built));
    const fs::path out = folder / "plain.pdf";
    std::get<PdfBuilt>(built).place(out);
    expectSound(out);
    using L = std::vector<std::pair<std::string, int>>;
    const auto pages = pagesOf(out);
    EXPECT_EQ(markers(pages), (std::vector<std::string>{"Y", "X"}));
    EXPECT_EQ(pages[0].annotations, (L{{"/Link", 2}}));
}

TEST_F(PdfArrangementTest, FieldsShownOnlyOnDeletedPagesGo) {
    const fs::path out = placed({{main.get(), 1, 0}, {main.get(), 2, 0}}, "no-a.pdf");
    QPDF q;
    q.processFile(out.c_str());
    // The button "go" lay on A alone, so nothing is left in the field list.
    EXPECT_EQ(q.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayNItems(), 0);
    QPDFNameTreeObjectHelper names(q.getRoot().getKey("/Names").getKey("/Dests"), q);
    // C is kept, so the name that leads to it must be too.
    EXPECT_TRUE(names.hasName("third"));
}

TEST_F(PdfArrangementTest, ForeignPagesBringTheirOutlineAndInnerLinks) {
    // Y inserted alone (its link to X goes), then X and Y from a second opening of the same file.
    const fs::path out = placed({{main.get(), 0, 0}, {otherOnce.get(), 1, 0}, {otherTwice.get(), 0, 0},
                                 {otherTwice.get(), 1, 180}},
                                "foreign.pdf");
    const auto pages = pagesOf(out);
    EXPECT_EQ(markers(pages), (std::vector<std::string>{"A", "Y", "X", "Y"}));
    using L = std::vector<std::pair<std::string, int>>;
    // X is in the new file, but from the other opening, so Y's link does not attach to it.
    EXPECT_EQ(pages[1].annotations, (L{}));
    EXPECT_EQ(pages[2].annotations, (L{{"/Link", 4}}));
    EXPECT_EQ(pages[3].annotations, (L{{"/Link", 3}}));
    // A's links to C and B are gone; the web link and the button without an action remain.
    EXPECT_EQ(pages[0].annotations, (L{{"/Link", 0}, {"/Widget", 0}}));
    // Items of main come first, then those of each opening in page order, so "second" appears
    // twice with targets 2 and 4.
    EXPECT_EQ(outlineOf(out), (std::vector<Read>{{"First", 1, false, {}},
                                                 {"Web", 0, false, {}},
                                                 {"other.pdf second", 2, false, {}},
                                                 {"other.pdf first", 3, false, {}},
                                                 {"other.pdf second", 4, false, {}}}));
}

TEST_F(PdfArrangementTest, TheSameOrderOnlyTurnsPages) {
    // All three pages stay in order, and only B turns. The new info must come back exactly as
    // given.
    auto built = PdfArrangement::build(*main, {{main.get(), 0, 0}, {main.get(), 1, 270}, {main.get(), 2, 0}},
                                       PdfInfo{{"Title", "Plans"}});
    ASSERT_TRUE(std::holds_alternative<PdfBuilt>(built));
    const fs::path out = folder / "turned.pdf";
    std::get<PdfBuilt>(built).place(out);
    expectSound(out);
    const auto reopened = PdfSource::open(out, 9);
    EXPECT_EQ(reopened->rotation(1), 270);
    EXPECT_EQ(reopened->info(), (PdfInfo{{"Title", "Plans"}}));
    // All five top items survive, as no page was left out.
    EXPECT_EQ(outlineOf(out).size(), 5u);
    EXPECT_NE(KestTest::readText(Pdf::changed(folder, "turned.qdf.pdf", out, "--qdf")).find("/OpenAction"), std::string::npos);
}

TEST_F(PdfArrangementTest, FailuresWriteNothing) {
    // An empty choice counts as a write error, a page index past the end (0 to 2 here) as a read
    // error.
    EXPECT_EQ(std::get<PdfBuildError>(PdfArrangement::build(*main, {}, std::nullopt)), PdfBuildError::write);
    EXPECT_EQ(std::get<PdfBuildError>(PdfArrangement::build(*main, {{main.get(), 3, 0}}, std::nullopt)), PdfBuildError::read);
    const auto locked = PdfSource::open(Pdf::locked(folder, "locked.pdf", folder / "main.pdf"), 4);
    EXPECT_EQ(std::get<PdfBuildError>(PdfArrangement::build(*locked, {{locked.get(), 0, 0}}, std::nullopt)), PdfBuildError::read);
    // A taken name is never replaced, and no hidden file stays behind.
    auto built = PdfArrangement::build(*main, {{main.get(), 1, 0}}, std::nullopt);
    const fs::path taken = folder.write("taken.pdf", "mine");
    EXPECT_THROW(std::get<PdfBuilt>(built).place(taken), FileError);
    EXPECT_EQ(KestTest::readText(taken), "mine");
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(PdfArrangementTest, ContentMatchesQpdfsOwnPageSelection) {
    KEST_REQUIRE_PROGRAM("qpdf");
    const fs::path ours = placed({{main.get(), 2, 0}, {main.get(), 0, 0}, {main.get(), 1, 0}}, "ours.pdf");
    const fs::path peer = folder / "peer.pdf";
    // qpdf counts from 1, so 3,1,2 is the same order as 2, 0, 1 above.
    Pdf::run("qpdf " + KestTest::quoted(folder / "main.pdf") + " --pages . 3,1,2 -- " + KestTest::quoted(peer));
    auto contents = [](const fs::path& pdf) {
        QPDF q;
        q.processFile(pdf.c_str());
        std::vector<std::string> out;
        for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) {
            // A page may have several content streams; joining them makes the split irrelevant.
            std::string all;
            for (auto& stream : page.getPageContents()) {
                // Decodes the streams, so the comparison is about what the pages draw and not how
                // it was compressed.
                auto data = stream.getStreamData(qpdf_dl_generalized);
                all.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            }
            out.push_back(all);
        }
        return out;
    };
    EXPECT_EQ(contents(ours), contents(peer));
}

TEST_F(PdfArrangementTest, LoopingAndDeepOutlinesEndInBoundedTime) {
    QPDF q;
    q.processFile((folder / "main.pdf").c_str());
    auto pages = QPDFPageDocumentHelper(q).getAllPages();
    H root = q.getRoot().getKey("/Outlines");
    // The last top item leads back to the first, and "Holder" holds a chain 10,000 deep.
    root.getKey("/Last").replaceKey("/Next", root.getKey("/First"));
    // Starts at "Holder"; the first round replaces its /First and /Last, so "Under" drops out of
    // the outline.
    H parent = root.getKey("/Last");
    for (int i = 0; i < 10000; ++i) {
        H item = q.makeIndirectObject(H::newDictionary());
        item.replaceKey("/Title", H::newString("deep"));
        item.replaceKey("/Parent", parent);
        // Leads to page A, which the build below keeps, so no item is dropped for want of a
        // target.
        item.replaceKey("/Dest", array({pages[0].getObjectHandle(), name("/Fit")}));
        parent.replaceKey("/First", item);
        parent.replaceKey("/Last", item);
        parent = item;
    }
    const fs::path hostile = folder / "hostile.pdf";
    save(q, hostile);
    const auto source = PdfSource::open(hostile, 5);
    ASSERT_EQ(source->state(), PdfSource::State::open);
    // Leaves out C, so "Third" goes and four of the five top items remain.
    auto built = PdfArrangement::build(*source, {{source.get(), 1, 0}, {source.get(), 0, 0}}, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<PdfBuilt>(built));
    const fs::path out = folder / "bounded.pdf";
    std::get<PdfBuilt>(built).place(out);
    expectSound(out);
    const auto items = outlineOf(out);
    ASSERT_EQ(items.size(), 4u); // First, Second, Web, Holder; the loop back to First ends the list
    // qpdf's report stops at 50 levels, so the chain is walked here.
    QPDF written;
    written.processFile(out.c_str());
    // "Holder" itself is level 1, and each step down a /First adds one, so a result equal to the
    // limit shows the 10,000 levels were cut exactly there.
    int depth = 1;
    for (H at = written.getRoot().getKey("/Outlines").getKey("/Last"); at.getKey("/First").isDictionary(); at = at.getKey("/First"))
        ++depth;
    EXPECT_EQ(depth, PdfArrangement::outlineDepthLimit);
}

namespace {

// Each page's label as qpdf reads it: style, prefix and number ("r::2" is ii, "D:A-:1" is A-1); "-" for none.
std::vector<std::string> labelsOf(const fs::path& pdf) {
    QPDF q;
    q.processFile(pdf.c_str());
    QPDFPageLabelDocumentHelper labels(q);
    std::vector<std::string> out;
    const auto count = static_cast<long long>(QPDFPageDocumentHelper(q).getAllPages().size());
    for (long long i = 0; i < count; ++i) {
        // qpdf works out the label for this very page, so /St is its number and not that of the
        // start of the range.
        H label = labels.getLabelForPage(i);
        if (!label.isDictionary()) {
            out.push_back("-");
            continue;
        }
        H style = label.getKey("/S"), prefix = label.getKey("/P"), start = label.getKey("/St");
        // substr(1) drops the slash of the name, so "/r" becomes "r". A missing /St means 1.
        out.push_back((style.isName() ? style.getName().substr(1) : "") + ":" + (prefix.isString() ? prefix.getStringValue() : "") +
                      ":" + std::to_string(start.isInteger() ? start.getIntValue() : 1));
    }
    return out;
}

// Leaves out what has its default value: no style, no prefix, or a start of 1.
H label(const std::string& style, const std::string& prefix, int start) {
    H made = H::newDictionary();
    if (!style.empty()) made.replaceKey("/S", name(style));
    if (!prefix.empty()) made.replaceKey("/P", H::newString(prefix));
    if (start != 1) made.replaceKey("/St", H::newInteger(start));
    return made;
}

} // namespace

TEST_F(PdfArrangementTest, EveryPageKeepsItsOwnLabel) {
    // Front matter i, ii; then; then a page of no number, "Cover".
    const auto base = Pdf::joined(folder, "labelled.base.pdf",
                                  {Pdf::page(folder, "l0.pdf", "i"), Pdf::page(folder, "l1.pdf", "ii"), Pdf::page(folder, "l2.pdf", "1"),
                                   Pdf::page(folder, "l3.pdf", "2"), Pdf::page(folder, "l4.pdf", "cover")});
    QPDF q;
    q.processFile(base.c_str());
    H tree = H::newDictionary();
    // Pairs of a 0-based first page and its label: 0 and 1 read i, ii, then 2 and 3 read A-1, A-2,
    // and 4 reads Cover.
    tree.replaceKey("/Nums", array({H::newInteger(0), label("/r", "", 1), H::newInteger(2), label("/D", "A-", 1),
                                    H::newInteger(4), label("", "Cover", 1)}));
    q.getRoot().replaceKey("/PageLabels", tree);
    save(q, folder / "labelled.pdf");
    const auto labelled = PdfSource::open(folder / "labelled.pdf", 6);
    ASSERT_EQ(labelled->state(), PdfSource::State::open);
    // Labels starting mid-way through a file: iv, v.
    QPDF later;
    later.processFile(base.c_str());
    tree = H::newDictionary();
    // Page 0 starts at 4, so page 1, used in the "foreign" case, reads as "r::5".
    tree.replaceKey("/Nums", array({H::newInteger(0), label("/r", "", 4)}));
    later.getRoot().replaceKey("/PageLabels", tree);
    save(later, folder / "later.pdf");
    const auto fromLater = PdfSource::open(folder / "later.pdf", 7);
    const PdfSource* l = labelled.get();
    const PdfSource* other = otherOnce.get();

    struct Case {
        const char* name;
        // The source passed to build as the file to build on; the chosen pages may come from
        // others.
        const PdfSource* first;
        std::vector<PdfChosenPage> chosen;
        std::vector<std::string> labels;
    };
    // In "reordered", page 3 comes first and keeps A-2, though nothing before it reads A-1, so the
    // range has to start at 2.
    const std::vector<Case> cases{
        {"reordered", l, {{l, 3, 0}, {l, 0, 0}, {l, 4, 0}, {l, 2, 0}, {l, 1, 0}}, {"D:A-:2", "r::1", ":Cover:1", "D:A-:1", "r::2"}},
        // A run that goes on across the new order is one range, and still reads the same.
        {"thinned", l, {{l, 0, 0}, {l, 1, 0}, {l, 3, 0}}, {"r::1", "r::2", "D:A-:2"}},
        // A page of a file without labels keeps its number there; one of a labelled file its label.
        {"foreign", l, {{l, 1, 0}, {other, 1, 0}, {fromLater.get(), 1, 0}, {l, 2, 0}}, {"r::2", "D::2", "r::5", "D:A-:1"}},
        // A file without labels gains them for the labelled pages it takes in.
        {"into a plain file", other, {{other, 1, 0}, {l, 0, 0}, {other, 0, 0}}, {"D::2", "r::1", "D::1"}},
        // The same order keeps the file's own labels.
        {"unchanged", l, {{l, 0, 0}, {l, 1, 90}, {l, 2, 0}, {l, 3, 0}, {l, 4, 0}}, {"r::1", "r::2", "D:A-:1", "D:A-:2", ":Cover:1"}},
    };
    for (const Case& c : cases) {
        auto built = PdfArrangement::build(*c.first, c.chosen, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<PdfBuilt>(built)) << c.name;
        const fs::path out = folder / (std::string(c.name) + ".pdf");
        std::get<PdfBuilt>(built).place(out);
        expectSound(out);
        EXPECT_EQ(labelsOf(out), c.labels) << c.name;
    }
    // Without labels anywhere the new file has none.
    EXPECT_EQ(labelsOf(placed({{main.get(), 1, 0}, {otherOnce.get(), 0, 0}}, "unlabelled.pdf")),
              (std::vector<std::string>{"-", "-"}));
    // A label tree holding itself ends in bounded time; pages it gives no label keep their numbers, as a viewer shows them.
    QPDF looping;
    looping.processFile(base.c_str());
    H loop = looping.makeIndirectObject(H::newDictionary());
    // The node is its own only child, so a plain descent would never reach a label or an end.
    loop.replaceKey("/Kids", array({loop}));
    looping.getRoot().replaceKey("/PageLabels", loop);
    save(looping, folder / "looping.pdf");
    const auto fromLooping = PdfSource::open(folder / "looping.pdf", 8);
    ASSERT_EQ(fromLooping->state(), PdfSource::State::open);
    auto built = PdfArrangement::build(*fromLooping, {{fromLooping.get(), 1, 0}, {fromLooping.get(), 0, 0}}, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<PdfBuilt>(built));
    std::get<PdfBuilt>(built).place(folder / "loop-out.pdf");
    expectSound(folder / "loop-out.pdf");
    // The pages are swapped, so their numbers in the source, 2 and 1, become plain decimal labels.
    EXPECT_EQ(labelsOf(folder / "loop-out.pdf"), (std::vector<std::string>{"D::2", "D::1"}));
}

TEST_F(PdfArrangementTest, FormFieldsOfInsertedPagesJoinTheForm) {
    // Pages P, Q; P holds a text field and a button that goes to Q.
    const auto base = Pdf::joined(folder, "form.base.pdf", {Pdf::page(folder, "p.pdf", "P"), Pdf::page(folder, "q.pdf", "Q")});
    QPDF q;
    auto pages = marked(q, base, "PQ");
    H p = pages[0].getObjectHandle(), qPage = pages[1].getObjectHandle();
    // /V makes the shared helper give the text field its value here rather than a link target.
    H text = link(q, "/V", H::newString("Ada"), "/Widget");
    text.replaceKey("/FT", name("/Tx"));
    text.replaceKey("/T", H::newString("name"));
    text.replaceKey("/P", p);
    H next = link(q, "/A", goTo(array({qPage, name("/Fit")})), "/Widget");
    next.replaceKey("/FT", name("/Btn"));
    next.replaceKey("/T", H::newString("next"));
    next.replaceKey("/P", p);
    H form = H::newDictionary();
    // The same two objects go into the page's /Annots below, which ties the fields to page P.
    form.replaceKey("/Fields", array({text, next}));
    q.getRoot().replaceKey("/AcroForm", form);
    p.replaceKey("/Annots", array({text, next}));
    save(q, folder / "form.pdf");
    const auto withForm = PdfSource::open(folder / "form.pdf", 10);
    ASSERT_EQ(withForm->state(), PdfSource::State::open);

    struct Case {
        const char* name;
        std::vector<PdfChosenPage> chosen;
        // Each field by name: the 1-based page its widget shows on, and where its action leads (0: none).
        std::map<std::string, std::pair<int, int>> fields;
    };
    // In the second case the pages are A, C, P, Q, so "go" leads to 2 and "next" to 4. In the
    // first, C and Q are left out and both lead to 0.
    const std::vector<Case> cases{
        {"P alone: the button leads nowhere", {{main.get(), 0, 0}, {withForm.get(), 0, 0}},
         {{"go", {1, 0}}, {"name", {2, 0}}, {"next", {2, 0}}}},
        {"P and Q: the button leads to Q", {{main.get(), 0, 0}, {main.get(), 2, 0}, {withForm.get(), 0, 0}, {withForm.get(), 1, 0}},
         {{"go", {1, 2}}, {"name", {3, 0}}, {"next", {3, 4}}}},
    };
    for (const Case& c : cases) {
        const fs::path out = placed(c.chosen, std::string(c.name) + ".pdf");
        QPDF written;
        written.processFile(out.c_str());
        QPDFAcroFormDocumentHelper fields(written);
        const auto all = QPDFPageDocumentHelper(written).getAllPages();
        std::map<QPDFObjGen, int> position;
        for (std::size_t i = 0; i < all.size(); ++i) position[all[i].getObjectHandle().getObjGen()] = int(i) + 1;
        std::map<std::string, std::pair<int, int>> got;
        for (std::size_t i = 0; i < all.size(); ++i)
            for (auto& widget : fields.getWidgetAnnotationsForPage(all[i])) {
                H action = widget.getObjectHandle().getKey("/A");
                // A widget without an action gets a null destination, which is no array and so
                // gives 0.
                H dest = action.isDictionary() ? action.getKey("/D") : H::newNull();
                const int target = dest.isArray() && dest.getArrayItem(0).isIndirect() ? position[dest.getArrayItem(0).getObjGen()] : 0;
                // Keyed by the field's name, which must be unique in the new file for each one to
                // be counted.
                got[fields.getFieldForAnnotation(widget).getFullyQualifiedName()] = {int(i) + 1, target};
            }
        EXPECT_EQ(got, c.fields) << c.name;
        // The form lists each of them (qpdf's reader would take a widget left out of it for a field anyway).
        std::set<std::string> listed;
        H list = written.getRoot().getKey("/AcroForm").getKey("/Fields");
        // A missing list leaves the set empty, so the comparison below fails instead of the loop.
        for (int i = 0; list.isArray() && i < list.getArrayNItems(); ++i) listed.insert(list.getArrayItem(i).getKey("/T").getUTF8Value());
        std::set<std::string> shown;
        for (const auto& field : c.fields) shown.insert(field.first);
        EXPECT_EQ(listed, shown) << c.name;
    }
}
