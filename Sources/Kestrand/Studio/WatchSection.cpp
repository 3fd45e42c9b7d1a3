/*
 * Shows the card for watching a folder and keeps it in step with the desk and the folder watcher.
 * What changes on it is read anew in refresh, which runs at construction, on notices from the desk
 * or the watcher, and shortly after the section shows or the window's activation changes. The one
 * button stops the watcher if it has a directory and otherwise asks the studio for a folder.
 * pressed doesn't touch the view itself but relies on the watcher's notice to bring refresh about.
 */
#include "Kestrand/Studio/WatchSection.hpp"

#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Desk/StudioWatchModel.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

namespace Kestrand {

namespace C = StudioControls;
namespace WM = KestCore::StudioWatchModel;

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The current action's name and symbol in the accent, on a faint capsule of it.
class ActionCapsule : public QWidget {
public:
    explicit ActionCapsule(QWidget* parent) : QWidget(parent) {
        // Maximum lets the capsule shrink below its hint but not grow past it; when the row is
        // tight the name is cut.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    // refresh calls this on every notice, so equal values return early and cause no layout. A new
    // name changes the size hint, which the layout learns of through updateGeometry.
    void setAction(QString name, std::string symbol) {
        if (name == name_ && symbol == symbol_) return;
        name_ = std::move(name);
        symbol_ = std::move(symbol);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // For a name 80 wide and 16 tall: 10 + 12.5 + 5 + 80 + 10 = 117.5, so 118 wide, and 5 + 16
        // + 5 = 26 tall.
        return QSize(qCeil(padX + iconSize + gap + metrics.horizontalAdvance(name_) + padX),
                     qCeil(padY + std::max<qreal>(iconSize, metrics.height()) + padY));
    }
    // Room for the symbol and its padding: 20 + 12.5 = 32.5, so 33.
    QSize minimumSizeHint() const override { return QSize(qCeil(2 * padX + iconSize), sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The accent is the palette's Highlight, so a new palette recolours the capsule without a
        // call to setAction.
        const QColor accent = palette().color(QPalette::Highlight);
        QColor fill = accent;
        fill.setAlphaF(studioDark(*this) ? 0.18 : 0.10);
        painter.fillPath(StudioShape::capsule(QRectF(rect())).path(), fill);
        const QImage icon = StudioLook::symbol(symbol_, accent, iconSize, devicePixelRatioF());
        if (!icon.isNull()) {
            const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
            painter.drawImage(QRectF(QPointF(padX, (height() - logical.height()) / 2), logical), icon);
        }
        painter.setPen(accent);
        // Mirrors the sum in sizeHint: at 118 wide the text gets 118 - 20 - 12.5 - 5 = 80.5,
        // enough for a name of 80 to stay whole.
        const QRectF text(padX + iconSize + gap, 0, width() - 2 * padX - iconSize - gap, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font()).elidedText(name_, Qt::ElideRight, text.width()));
    }

private:
    static constexpr qreal padX = 10, padY = 5, iconSize = 12.5, gap = 5;
    QString name_;
    std::string symbol_;
};


} // namespace

WatchSection::WatchSection(Studio& studio, std::shared_ptr<KestCore::FolderWatcher> watcher, QWidget* parent)
    : QWidget(parent), studio_(studio), watcher_(std::move(watcher)) {
    auto* column = vbox(this, 14);

    auto* content = new QWidget;
    auto* stack = vbox(content, 12);
    stack->addWidget(C::heading(q(WM::title), content));
    QLabel* explanation = C::text(q(WM::explanation), 12, QFont::Normal, true, content);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    capsule_ = new ActionCapsule(content);
    capsule_->setFont(StudioLook::font(12.5, QFont::DemiBold));
    controls->addWidget(capsule_, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    button_ = C::prominentButton(q(WM::chooseButton), content);
    controls->addWidget(button_, 0, Qt::AlignVCenter);
    stack->addLayout(controls);

    folderRow_ = new C::FaintRow(8, content);
    auto* row = hbox(folderRow_, 8, {9, 9, 9, 9});
    row->addWidget(new C::SymbolTile("folder.fill", 11, QSize(14, 14), 0, 0, folderRow_), 0, Qt::AlignVCenter);
    // Path and status start empty; refresh fills them once there is a directory.
    path_ = C::text({}, 10, QFont::Normal, false, folderRow_);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(10);
    path_->setFont(mono);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path is cut by the row rather than widening the window; it stays whole to copy.
    path_->setMinimumWidth(40);
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(path_, 1);
    status_ = C::text({}, 10, QFont::Normal, true, folderRow_);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    stack->addWidget(folderRow_);

    column->addWidget(new StudioCard(12, 14, content, this));
    column->addStretch(1);

    QObject::connect(button_, &QPushButton::clicked, this, [this] { pressed(); });
    // Subscribed after the widgets exist, because refresh uses them all. The call to refresh at
    // the end shows the present state without waiting for a first notice.
    deskToken_ = studio_.desk().subscribe([this] { refresh(); });
    watcherToken_ = watcher_->subscribe([this] { refresh(); });
    refresh();
}

// The subscriptions hold a bare this, so they must end here. The studio has to outlive the
// section, while the shared pointer keeps the watcher alive until this is done. Watching itself is
// not stopped.
WatchSection::~WatchSection() {
    studio_.desk().unsubscribe(deskToken_);
    watcher_->unsubscribe(watcherToken_);
}

void WatchSection::pressed() {
    // The watcher's directory decides between the two roles, the same test refresh uses for the
    // button's text.
    if (watcher_->directory()) {
        watcher_->stop();
        return;
    }
    // The chooser answers later; the section may be gone, or the action changed, by then.
    studio_.folder([self = QPointer(this)](std::optional<std::filesystem::path> folder) {
        // An answer without a folder leaves everything as it was.
        if (!self || !folder) return;
        KestCore::Desk& desk = self->studio_.desk();
        // Asked again for the recipe the desk has now, which need not be the one that enabled the
        // button.
        if (!WM::canWatch(desk.recipe(), self->studio_.available(desk.recipe()))) return;
        // start gives back a message if it fails, which the studio shows as its info; an empty
        // result means there is nothing to report.
        if (auto failure = WM::start(*self->watcher_, *folder, desk)) self->studio_.setInfo(*failure);
    });
}

void WatchSection::refresh() {
    const KestCore::Recipe& recipe = studio_.desk().recipe();
    // The cast holds because the constructor makes capsule_ an ActionCapsule and nothing here
    // replaces it.
    static_cast<ActionCapsule*>(capsule_)->setAction(QString::fromStdString(recipe.name),
                                                     KestCore::QuickMenu::symbol(recipe, false));
    const auto& directory = watcher_->directory();
    button_->setText(q(directory ? WM::stopButton : WM::chooseButton));
    // While a folder is watched the button stays enabled whatever the recipe, or a switch to one
    // that can't be watched would leave no way to stop here.
    button_->setEnabled(directory || WM::canWatch(recipe, studio_.available(recipe)));
    // Without a directory the row is hidden with its old texts, which are overwritten in the same
    // call that shows it again.
    folderRow_->setVisible(directory.has_value());
    if (directory) {
        const QString path = QString::fromStdString(directory->string());
        path_->setText(path);
        // The tooltip carries the whole path, as the row may cut it.
        path_->setToolTip(path);
        status_->setText(QString::fromStdString(watcher_->title()));
    }
}

// The studio takes a new availability snapshot when the section shows and when the
// window becomes active, after its children heard of it: they look once it has.
void WatchSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A delay of 0 runs the refresh on a later turn of the event loop. With this as the context,
    // Qt drops the call if the section is destroyed first.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void WatchSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event comes when the window loses activation as well as when it gains it, and both lead
    // to a refresh.
    if (event->type() == QEvent::ActivationChange) QTimer::singleShot(0, this, [this] { refresh(); });
}

} // namespace Kestrand
