#pragma once
// A document's outline written as plain objects: qpdf's outline helper only
// reads. The one builder of the layer's outlines, whatever they are made from.
#include "KestCore/Platform/Pdf/PdfQuiet.hpp"

#include <vector>

namespace KestCore {

struct PdfOutlineItem {
    // A text string.
    QPDFObjectHandle title;
    // A destination, else an action, else neither (an item that only holds others).
    QPDFObjectHandle dest = QPDFObjectHandle::newNull();
    QPDFObjectHandle action = QPDFObjectHandle::newNull();
    std::vector<PdfOutlineItem> children;
    // Shown expanded; only told for an item with children.
    bool open = false;
};

namespace PdfOutline {

// These items, in order, become the document's whole outline; none removes it.
void set(QPDF& q, const std::vector<PdfOutlineItem>& items);

} // namespace PdfOutline

} // namespace KestCore
