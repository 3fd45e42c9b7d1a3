/*
 * Walks a document's page tree with a stack of its own instead of recursion, counts the leaves,
 * and stops at the first node that repeats or lies too deep. The form that takes a file opens it
 * through PdfFileInput and hands the document to the same walk.
 */
#include "KestCore/Platform/Pdf/PdfPageTree.hpp"

#include "KestCore/Platform/Pdf/PdfFileInput.hpp"
#include "KestCore/Platform/Pdf/PdfQuiet.hpp"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <utility>
#include <vector>

namespace KestCore::PdfPageTree {

namespace {

// A node with kids is an inner node unless it says it is a page.
bool inner(QPDFObjectHandle node) {
    QPDFObjectHandle type = node.getKey("/Type");
    return node.getKey("/Kids").isArray() && !(type.isName() && type.getName() == "/Page");
}

} // namespace

Survey survey(QPDF& document) {
    Survey out;
    std::set<QPDFObjGen> met;
    std::vector<std::pair<QPDFObjectHandle, int>> open;
    try {
        open.emplace_back(document.getRoot().getKey("/Pages"), 0);
    } catch (const std::exception&) {
        return out;
    }
    while (!open.empty()) {
        auto [node, depth] = std::move(open.back());
        open.pop_back();
        try {
            // Only indirect nodes have a number to compare; a direct kid lies inside its parent
            // and has none.
            if (node.isIndirect() && !met.insert(node.getObjGen()).second) {
                out.damaged = true;
                return out;
            }
            if (!node.isDictionary()) continue;
            if (!inner(node)) {
                ++out.pages;
                continue;
            }
            // The root is at depth 0, so with a limit of 1000 an inner node at depth 1000 is
            // damage, while a leaf there was already counted above.
            if (depth >= depthLimit) {
                out.damaged = true;
                return out;
            }
            QPDFObjectHandle kids = node.getKey("/Kids");
            // Pushed last to first, so that the stack gives the kids back in page order.
            for (int i = kids.getArrayNItems() - 1; i >= 0; --i) open.emplace_back(kids.getArrayItem(i), depth + 1);
        } catch (const std::exception&) {
            // An unreadable object: its branch holds nothing.
        }
    }
    return out;
}

std::optional<Survey> survey(const std::filesystem::path& file, const char* password) {
    std::unique_ptr<QPDF> q = PdfQuiet::document();
    try {
        PdfFileInput::process(*q, file, password);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return survey(*q);
}

} // namespace KestCore::PdfPageTree
