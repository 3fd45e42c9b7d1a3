// What it drives: whole runs of the PDF page arrangement through the PDF
// module's road, as the page editor's save and extract take it, for
// Benchmarks/pdf-arrange.sh to time against qpdf's page selection and a
// plain qpdf copy.
//   kest-pdf-arrange make MAIN FOREIGN        the inputs: MAIN 1,000 pages, 2,000 outline items and
//                                             5,000 links between its pages; FOREIGN 100 pages, 100
//                                             items, 200 links
//   kest-pdf-arrange CASE MAIN FOREIGN OUT    CASE one of reverse (every page, last first), half (the
//                                             odd pages), foreign (FOREIGN's pages after MAIN's 500th),
//                                             turn (the same order, the first page turned: the shortcut)
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Platform/Pdf/PdfOutline.hpp"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

using namespace KestCore;
using H = QPDFObjectHandle;

namespace {

H destination(H page) {
    H dest = H::newArray();
    dest.appendItem(page);
    dest.appendItem(H::newName("/XYZ"));
    dest.appendItem(H::newInteger(0));
    dest.appendItem(H::newInteger(792));
    dest.appendItem(H::newNull());
    return dest;
}

// `pages` letter pages, each with its number in text, `linksPerPage` links to
// other pages and, per page, one outline item holding `childrenPerItem` more.
void make(const fs::path& to, int pages, int linksPerPage, int childrenPerItem, const std::string& tag) {
    QPDF q;
    q.emptyPDF();
    H font = H::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    H resources = H::newDictionary();
    H fonts = H::newDictionary();
    fonts.replaceKey("/F1", q.makeIndirectObject(font));
    resources.replaceKey("/Font", fonts);
    QPDFPageDocumentHelper helper(q);
    for (int i = 0; i < pages; ++i) {
        const std::string text = "BT /F1 24 Tf 72 700 Td (" + tag + " page " + std::to_string(i + 1) + ") Tj ET";
        H page = q.makeIndirectObject(H::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", H::newStream(&q, text));
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
    const std::vector<QPDFPageObjectHelper> all = helper.getAllPages();
    const auto at = [&](long long i) { return QPDFPageObjectHelper(all[static_cast<std::size_t>(i % pages)]).getObjectHandle(); };
    for (int i = 0; i < pages; ++i) {
        H annots = H::newArray();
        for (int k = 0; k < linksPerPage; ++k) {
            H link = q.makeIndirectObject(H::parse("<< /Type /Annot /Subtype /Link /Border [0 0 0] >>"));
            link.replaceKey("/Rect", H::parse("[72 " + std::to_string(600 - 40 * k) + " 300 " + std::to_string(630 - 40 * k) + "]"));
            link.replaceKey("/Dest", destination(at(i + 1 + 37LL * k)));
            annots.appendItem(link);
        }
        at(i).replaceKey("/Annots", annots);
    }
    std::vector<PdfOutlineItem> items;
    for (int i = 0; i < pages; ++i) {
        PdfOutlineItem item;
        item.title = H::newUnicodeString(tag + " chapter " + std::to_string(i + 1));
        item.dest = destination(at(i));
        for (int k = 0; k < childrenPerItem; ++k) {
            PdfOutlineItem child;
            child.title = H::newUnicodeString("section " + std::to_string(k + 1));
            // A go-to action, as many writers make them, to the page after.
            child.action = H::newDictionary();
            child.action.replaceKey("/S", H::newName("/GoTo"));
            child.action.replaceKey("/D", destination(at(i + 1)));
            item.children.push_back(std::move(child));
        }
        items.push_back(std::move(item));
    }
    PdfOutline::set(q, items);
    QPDFWriter writer(q, to.c_str());
    writer.write();
}

int arrange(const std::string& kind, const fs::path& main, const fs::path& foreign, const fs::path& out) {
    const auto first = PdfModule::openPages(main, 1);
    const auto other = PdfModule::openPages(foreign, 2);
    if (first->state() != PdfModule::PdfPagesSource::State::open) return 2;
    const int count = first->pageCount();
    std::vector<PdfModule::PdfPagesChosen> chosen;
    if (kind == "reverse") {
        for (int i = count - 1; i >= 0; --i) chosen.push_back({first.get(), i, first->rotation(i)});
    } else if (kind == "half") {
        for (int i = 0; i < count; i += 2) chosen.push_back({first.get(), i, first->rotation(i)});
    } else if (kind == "foreign") {
        for (int i = 0; i < count; ++i) {
            chosen.push_back({first.get(), i, first->rotation(i)});
            if (i + 1 == count / 2)
                for (int k = 0; k < other->pageCount(); ++k) chosen.push_back({other.get(), k, other->rotation(k)});
        }
    } else if (kind == "turn") {
        for (int i = 0; i < count; ++i) chosen.push_back({first.get(), i, i == 0 ? 90 : first->rotation(i)});
    } else {
        return 2;
    }
    auto made = PdfModule::arrangePages(*first, chosen, first->info());
    if (!std::holds_alternative<std::unique_ptr<PdfModule::PdfPagesBuilt>>(made)) return 1;
    std::string failure;
    if (std::get<std::unique_ptr<PdfModule::PdfPagesBuilt>>(made)->place(out, &failure) !=
        PdfModule::PdfPagesBuilt::Placed::placed) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "make") {
            make(args[1], 1000, 5, 1, "main");
            make(args[2], 100, 2, 0, "foreign");
            return 0;
        }
        if (args.size() == 4) return arrange(args[0], args[1], args[2], args[3]);
        std::fprintf(stderr, "usage: kest-pdf-arrange make MAIN FOREIGN | reverse|half|foreign|turn MAIN FOREIGN OUT\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
