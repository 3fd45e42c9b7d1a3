#pragma once
// Looks into a tool window's view offscreen: the shown error notice, the header's file label,
// and pointer drags over a canvas's fitted picture. A test using these includes the tool
// framework's headers itself, so that it links their library.
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointF>
#include <QRectF>

#include <string>

namespace KestTest::ToolViews {

// Whether an error notice with exactly `text` shows in `view`.
inline bool showsNotice(QWidget& view, const std::string& text) {
    for (QWidget* child : view.findChildren<QWidget*>())
        if (auto* notice = dynamic_cast<Kestrand::ToolNotice*>(child); notice && notice->isVisibleTo(&view))
            if (notice->kind() == Kestrand::ToolNotice::Kind::error &&
                notice->textLabel()->text().toStdString() == text)
                return true;
    return false;
}

// findChild<T> needs T to have its own meta-object, which the label has not.
inline Kestrand::ToolFileLabel* fileLabel(QWidget& view) {
    for (QWidget* child : view.findChildren<QWidget*>())
        if (auto* label = dynamic_cast<Kestrand::ToolFileLabel*>(child)) return label;
    return nullptr;
}

// A press, one move and a release on `stage` between two points of its fitted picture, as
// fractions of it.
template <class Stage> void dragOn(Stage& stage, QPointF from, QPointF to) {
    const QRectF f = stage.fitted();
    const auto at = [&](QPointF p) { return QPointF(f.left() + p.x() * f.width(), f.top() + p.y() * f.height()); };
    QMouseEvent press(QEvent::MouseButtonPress, at(from), stage.mapToGlobal(at(from)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, at(to), stage.mapToGlobal(at(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at(to), stage.mapToGlobal(at(to)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&stage, &press);
    QApplication::sendEvent(&stage, &move);
    QApplication::sendEvent(&stage, &release);
}

} // namespace KestTest::ToolViews
