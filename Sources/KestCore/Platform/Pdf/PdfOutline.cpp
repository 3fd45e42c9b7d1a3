#include "KestCore/Platform/Pdf/PdfOutline.hpp"

namespace KestCore {

namespace {

// Writes the items under `parent`; gives how many of them and their descendants show when it is open.
long long written(QPDF& q, const std::vector<PdfOutlineItem>& items, QPDFObjectHandle parent) {
    long long visible = 0;
    QPDFObjectHandle previous;
    for (const PdfOutlineItem& item : items) {
        QPDFObjectHandle object = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        object.replaceKey("/Title", item.title);
        object.replaceKey("/Parent", parent);
        // Copies: qpdf's readers of a handle are not const.
        QPDFObjectHandle dest = item.dest, action = item.action;
        if (!dest.isNull()) object.replaceKey("/Dest", dest);
        else if (!action.isNull()) object.replaceKey("/A", action);
        if (!item.children.empty()) {
            const long long below = written(q, item.children, object);
            // The sign carries the open flag.
            object.replaceKey("/Count", QPDFObjectHandle::newInteger(item.open ? below : -below));
            if (item.open) visible += below;
        }
        if (previous.isInitialized()) {
            object.replaceKey("/Prev", previous);
            previous.replaceKey("/Next", object);
        } else {
            parent.replaceKey("/First", object);
        }
        parent.replaceKey("/Last", object);
        previous = object;
        ++visible;
    }
    return visible;
}

} // namespace

void PdfOutline::set(QPDF& q, const std::vector<PdfOutlineItem>& items) {
    if (items.empty()) {
        q.getRoot().removeKey("/Outlines");
        return;
    }
    QPDFObjectHandle root = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(written(q, items, root)));
    q.getRoot().replaceKey("/Outlines", root);
}

} // namespace KestCore
