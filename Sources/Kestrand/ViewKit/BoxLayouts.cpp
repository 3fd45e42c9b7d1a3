/*
 * Both functions go through one template, so rows and columns get their margins and spacing
 * identically.
 */
#include "Kestrand/ViewKit/BoxLayouts.hpp"

namespace Kestrand {

namespace {

template <class Box> Box* laid(QWidget* host, int spacing, QMargins margins) {
    // A non-null host owns the box as its layout and should have none yet; with null, the caller
    // owns it until it is nested.
    auto* box = new Box(host);
    box->setContentsMargins(margins);
    box->setSpacing(spacing);
    return box;
}

} // namespace

QHBoxLayout* hbox(QWidget* host, int spacing, QMargins margins) { return laid<QHBoxLayout>(host, spacing, margins); }

QVBoxLayout* vbox(QWidget* host, int spacing, QMargins margins) { return laid<QVBoxLayout>(host, spacing, margins); }

} // namespace Kestrand
