/*
 * Shows one card per drop and takes it down again when the follow model reports that its time is
 * over. show() hands the jobs to follow_, builds the window on first use and puts a new
 * ReceiptView into it; later drops reuse that window. update() passes the desk's jobs to follow_
 * and, on true, destroys the window together with its view, so the next show() builds both anew.
 */
#include "Kestrand/Shell/DropReceipt.hpp"

#include "Kestrand/Shell/ReceiptView.hpp"

#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

namespace Kestrand {

DropReceipt::DropReceipt(std::shared_ptr<KestCore::Clock> clock) : follow_(std::move(clock)) {}

DropReceipt::~DropReceipt() = default;

void DropReceipt::show(const std::vector<KestCore::Job>& jobs, KestCore::Desk& desk, QPoint at) {
    if (jobs.empty()) return;
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Leaving before follow() means that without a screen an earlier card keeps its jobs.
    if (!screen) return;
    follow_.follow(jobs);
    if (!panel_) {
        // Never takes the focus from the window the user works in.
        panel_ = std::make_unique<Shelf>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                      Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
        panel_->setObjectName(QStringLiteral("dropReceipt"));
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(panel_.get());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    panel_->setWindowTitle(QString::fromStdString(KestCore::L10n::t("shell.receipt.title")));
    // The earlier card's jobs are no longer followed.
    while (QLayoutItem* item = panel_->layout()->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so both are deleted; the old
        // view's destructor also ends its desk subscription.
        delete item->widget();
        delete item;
    }
    // ids() must be read after follow(), since the view keeps this set for its whole life.
    panel_->layout()->addWidget(new ReceiptView(panel_.get(), desk, follow_.ids()));
    const QRect area = screen->availableGeometry();
    const KestCore::Rect frame = KestCore::receiptFrame(
        {double(at.x()), double(at.y())}, KestCore::Rect(area.x(), area.y(), area.width(), area.height()));
    panel_->setGeometry(int(frame.minX()), int(frame.minY()), int(frame.width()), int(frame.height()));
    // Without a compositor the clear corners would show black: the card's shape cuts them.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, frame.width(), frame.height()), 15, 15);
    // Cut on every show, because the mask has to match the frame just set.
    panel_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    KestCore::InteractionLog::event([&] {
        return "receipt show jobs=" + std::to_string(jobs.size()) + " at=" + std::to_string(at.x()) + "," +
               std::to_string(at.y());
    });
    panel_->show();
    panel_->raise();
}

void DropReceipt::update(const KestCore::Desk& desk) {
    if (!panel_) return;
    if (!follow_.update(desk.jobs())) return;
    KestCore::InteractionLog::event([] { return std::string("receipt close"); });
    panel_.reset();
}

} // namespace Kestrand
