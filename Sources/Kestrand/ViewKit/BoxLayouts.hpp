#pragma once
// A row or a column with its margins and spacing in one call: nearly every
// arrangement in the windows sets both, and three lines each time drown the
// arrangement itself.
#include <QHBoxLayout>
#include <QMargins>
#include <QVBoxLayout>

class QWidget;

namespace Kestrand {

// Laid on `host` (none: a layout to nest), `margins` around its items, which stand `spacing` apart.
QHBoxLayout* hbox(QWidget* host, int spacing, QMargins margins = {});
QVBoxLayout* vbox(QWidget* host, int spacing, QMargins margins = {});

} // namespace Kestrand
