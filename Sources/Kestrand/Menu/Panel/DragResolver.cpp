#include "Kestrand/Menu/Panel/DragResolver.hpp"

#include "Kestrand/Menu/Drawing/MenuText.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace Kestrand {

DragResolver::DragResolver(std::function<void(Files)> resolve, std::function<void(Files)> dropped, Intake intake,
                           QWidget* parent)
    : QWidget(parent), resolve_(std::move(resolve)), dropped_(std::move(dropped)), intake_(std::move(intake)) {
    setAcceptDrops(true);
    setAccessibleName(text());
}

QSize DragResolver::sizeHint() const { return {132, 32}; }

void DragResolver::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, Qt::black);
    const MenuDrawing::MenuLine line = MenuDrawing::menuLine(text(), 12, QFont::DemiBold);
    painter.setFont(line.font);
    painter.setPen(Qt::white);
    painter.drawText(bounds.adjusted(4, 8, -4, -8), Qt::AlignCenter, text());
}

// Copy while the drag's data yields files; the first such answer hands them on, once, after
// this handler has returned.
bool DragResolver::answer(const QMimeData* data) {
    if (!data || std::none_of(intake_.types.begin(), intake_.types.end(),
                              [data](const QString& type) { return data->hasFormat(type); }))
        return false;
    const Files candidates = intake_.candidates ? intake_.candidates(*data) : Files{};
    if (candidates.empty()) return false;
    if (!resolved_) {
        resolved_ = true;
        QTimer::singleShot(0, qApp, [self = QPointer<DragResolver>(this), candidates] {
            if (self && self->resolve_) self->resolve_(candidates);
        });
    }
    return true;
}

// Qt sends no more moves after a refused enter, and a browser's data may come only later in
// the drag: the enter is always taken and each position answered.
void DragResolver::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    KestCore::InteractionLog::event(
        [&] { return "resolver entered " + (data ? data->formats().join(',') : QString()).toStdString(); });
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragResolver::dragMoveEvent(QDragMoveEvent* event) {
    if (answer(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DragResolver::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    bool taken = false;
    std::optional<QString> failure;
    try {
        // The intake keeps its own copy: its files may come after this resolver has closed.
        const std::function<void(Files)> dropped = dropped_ ? dropped_ : [](Files) {};
        taken = data && intake_.receive && intake_.receive(*data, dropped);
    } catch (const KestCore::UserError& error) {
        failure = QString::fromStdString(error.message());
    }
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    // A modal alert inside the handler would hold the drag source until it is answered.
    if (failure && intake_.alert)
        QTimer::singleShot(0, qApp, [alert = intake_.alert, text = *failure] { alert(text); });
}

} // namespace Kestrand
