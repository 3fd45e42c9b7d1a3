/*
 * Shows the updater's current phase in one fixed-width window: a lasting header with title and
 * version, and below it notes, progress or buttons. Control runs both ways. The updater's window
 * callbacks show and hide the frame, and its change notifications make the view rebuild its body;
 * the buttons call back into the updater. Return and Escape run the actions stored for the current
 * phase, which its main buttons carry too. The frame is built on the first showing and then kept,
 * so the view stays subscribed while hidden. The updater must outlive both classes, as their
 * destructors call it.
 */
#include "Kestrand/Shell/UpdateWindow.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/BrandMark.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/ProminentButton.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace Kestrand {

using Kind = KestCore::Updater::Phase::Kind;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QColor secondary(const QWidget* w) {
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.6);
    return c;
}

// The colour comes from the parent's palette as it is when the label is made, whereas VersionLine
// asks for it again at each paint.
QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    setTextColour(*label, secondary(parent));
    return label;
}

QWidget* progressLine(const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = hbox(row, 10);
    auto* busy = new QProgressBar(row);
    // An empty range makes Qt draw a busy indicator, since the phase gives this row no fraction to
    // show.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(40, 8);
    line->addWidget(busy);
    line->addWidget(secondaryLabel(text, row));
    line->addStretch(1);
    return row;
}

// The release notes on a faint rounded panel; the heading even without notes.
class NotesBox : public QWidget {
public:
    NotesBox(const std::vector<std::string>& notes, QWidget* parent) : QWidget(parent) {
        auto* stack = vbox(this, 6, {12, 12, 12, 12});
        auto* heading = new QLabel(QStringLiteral("바뀐 점"), this);
        setPixelFont(*heading, 13, QFont::DemiBold);
        stack->addWidget(heading);
        for (const std::string& note : notes) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* bullet = secondaryLabel(QStringLiteral("•"), this);
            bullet->setAlignment(Qt::AlignTop);
            auto* text = new QLabel(q(note), this);
            text->setWordWrap(true);
            // Plain text keeps Qt from guessing at rich text, so a note holding tags shows them
            // literally.
            text->setTextFormat(Qt::PlainText);
            row->addWidget(bullet, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            stack->addLayout(row);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, fill);
    }
};

} // namespace

// "Kestrand Desktop 9.0 · 지금 0.1.0" with digits in even cells.
class VersionLine : public QWidget {
public:
    explicit VersionLine(QWidget* parent) : QWidget(parent) {
        QFont f = font();
        f.setPixelSize(12);
        setFont(f);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        text_ = text;
        // The width hint depends on the text, so the layout has to ask for it again; update()
        // alone would only repaint.
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        // Rounded up so that a fractional width does not clip the last character: 200.2 becomes
        // 201.
        return {static_cast<int>(std::ceil(fixedDigitsWidth(text_, font()))), m.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics m(font());
        drawFixedDigits(painter, QPointF(0, m.ascent()), text_, font(), secondary(this));
    }

private:
    QString text_;
};

UpdateView::UpdateView(KestCore::Updater& updater, QWidget* parent) : QWidget(parent), updater_(updater) {
    outer_ = vbox(this, 16, {22, 22, 22, 22});
    outer_->setAlignment(Qt::AlignTop);
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* mark = new BrandMark(this);
    mark->setFixedSize(44, 44);
    mark->setAccessibleName({});
    header->addWidget(mark, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(3);
    title_ = new QLabel(this);
    setPixelFont(*title_, 17, QFont::DemiBold);
    version_ = new VersionLine(this);
    words->addWidget(title_);
    words->addWidget(version_);
    header->addLayout(words, 1);
    outer_->addLayout(header);
    // The first rebuild fills the body from the phase already reached; the subscription covers
    // only later changes. It needs outer_, title_ and version_, so it comes after the header.
    rebuild();
    token_ = updater_.subscribe([this] { rebuild(); });
}

UpdateView::~UpdateView() { updater_.unsubscribe(token_); }

void UpdateView::defaultAction() {
    // Runs a copy, because the action may change the phase and so bring on rebuild(), which clears
    // default_; the function would then be destroyed while it runs. cancelAction does the same for
    // cancel_.
    if (auto run = default_) run();
}

void UpdateView::cancelAction() {
    if (auto run = cancel_) run();
}

void UpdateView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return defaultAction();
    if (event->key() == Qt::Key_Escape) return cancelAction();
    QWidget::keyPressEvent(event);
}

// Replaces everything under the header with a new block for the current phase. Title, version and
// body are all drawn from one copy of the phase, so they agree with each other.
void UpdateView::rebuild() {
    const KestCore::Updater::Phase phase = updater_.phase();
    title_->setText(q(KestCore::Updater::title(phase)));
    version_->setText(q(KestCore::Updater::versionLine(phase)));
    if (block_) {
        outer_->removeWidget(block_);
        // Leaving the layout does not hide a widget, and the old block remains a child of the view
        // until the event loop deletes it. Deletion is put off because a rebuild may be started by
        // a click on one of the block's own buttons, whose signal is then still being delivered.
        block_->hide();
        block_->deleteLater();
    }
    // Cleared before the switch so that no action of the previous phase survives. While checking,
    // downloading or installing nothing is set again, and Return and Escape do nothing.
    default_ = cancel_ = nullptr;
    block_ = new QWidget(this);
    auto* stack = vbox(block_, 16);
    KestCore::Updater& u = updater_;
    const auto button = [&](const char* text, std::function<void()> act, bool isDefault) {
        auto* b = new QPushButton(QString::fromUtf8(text), block_);
        b->setDefault(isDefault);
        // With autoDefault off, taking the focus does not turn a button into the default one.
        b->setAutoDefault(false);
        // The button holds its own copy of the action, so clearing default_ or cancel_ leaves it
        // intact. With the button as context, the connection ends when the block is deleted.
        QObject::connect(b, &QPushButton::clicked, b, [act] { act(); });
        return b;
    };
    const auto row = [&] {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        stack->addLayout(line);
        return line;
    };
    const KestCore::DesktopRelease release = phase.release;
    switch (phase.kind) {
    case Kind::idle:
    case Kind::checking: stack->addWidget(progressLine(QStringLiteral("새 버전이 있는지 보고 있어요…"), block_)); break;
    case Kind::available: {
        stack->addWidget(new NotesBox(release.notes, block_));
        auto* line = row();
        // The lambdas here carry their own copy of the release, because they run long after this
        // call's locals are gone.
        auto* skip = button("이 버전 건너뛰기", [&u, release] { u.skip(release); }, false);
        skip->setFlat(true);
        QPalette p = skip->palette();
        p.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
        skip->setPalette(p);
        line->addWidget(skip);
        line->addStretch(1);
        // Escape means "later", the same as its button; skipping the version takes a click on the
        // link-coloured button.
        cancel_ = [&u] { u.dismiss(); };
        default_ = [&u, release] { u.install(release); };
        line->addWidget(button("나중에", cancel_, false));
        auto* install = new ProminentButton(QStringLiteral("지금 업데이트"), block_);
        install->setDefault(true);
        QObject::connect(install, &QPushButton::clicked, install, [act = default_] { act(); });
        line->addWidget(install);
        auto* caption = secondaryLabel(QStringLiteral("업데이트하면 앱이 잠시 닫혔다가 새 버전으로 다시 열려요."), block_);
        QFont f = caption->font();
        f.setPixelSize(11);
        caption->setFont(f);
        caption->setWordWrap(true);
        stack->addWidget(caption);
        break;
    }
    case Kind::downloading:
    case Kind::installing:
        stack->addWidget(new NotesBox(release.notes, block_));
        stack->addWidget(progressLine(phase.kind == Kind::installing ? QStringLiteral("설치하고 다시 여는 중…")
                                                                     : QStringLiteral("내려받고 확인하는 중…"),
                                      block_));
        break;
    case Kind::failed: {
        auto* message = new QLabel(q(phase.message), block_);
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        stack->addWidget(message);
        auto* line = row();
        line->addStretch(1);
        cancel_ = [&u] { u.dismiss(); };
        // A build with no publisher has no page to send anyone to.
        if (u.hasDownloadPage()) {
            default_ = [&u] { u.openDownloadPage(); };
            line->addWidget(button("닫기", cancel_, false));
            line->addWidget(button("내려받기 페이지 열기", default_, true));
        } else {
            // With no page to open, Return and Escape both dismiss, and the one button serves as
            // the default.
            default_ = cancel_;
            line->addWidget(button("닫기", cancel_, true));
        }
        break;
    }
    case Kind::upToDate: {
        auto* line = row();
        line->addStretch(1);
        default_ = [&u] { u.dismiss(); };
        line->addWidget(button("확인", default_, true));
        break;
    }
    }
    outer_->addWidget(block_);
    // A long message or long notes grow the window rather than being cut off;
    // past the screen's height the view scrolls.
    if (QWidget* top = window(); top && top != this && top->isWindow()) {
        // Brings the layout up to date with the block just added, so that the heights below count
        // it. Wrapped labels grow taller as they get narrower, hence the height is asked for at
        // the window's own width of 440.
        outer_->activate();
        const int natural =
            outer_->hasHeightForWidth() ? outer_->totalHeightForWidth(440) : outer_->totalSizeHint().height();
        int wanted = std::max(300, natural);
        // Keeps 80 pixels of the screen free, but never goes below 300. With 1040 available, a
        // natural height of 1200 becomes 960 and the rest scrolls, while 250 becomes 300. With
        // only 350 available the limit would be 270, so 300 wins.
        if (const QScreen* screen = top->screen()) wanted = std::min(wanted, std::max(300, screen->availableGeometry().height() - 80));
        top->setFixedSize(440, wanted);
    }
}

namespace {

// The window itself takes the Return and Escape no child used, wherever the focus is.
class UpdateFrame : public QWidget {
public:
    // CustomizeWindowHint drops the default decorations, leaving just the title and the close
    // button asked for here.
    UpdateFrame() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowCloseButtonHint) {}
    UpdateView* view = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Keys the view has handled itself do not arrive here, so an action runs once per press.
        // Until show() sets `view`, they go to the base class.
        if (view && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) return view->defaultAction();
        if (view && event->key() == Qt::Key_Escape) return view->cancelAction();
        QWidget::keyPressEvent(event);
    }
};

} // namespace

UpdateWindow::UpdateWindow(KestCore::Updater& updater) : updater_(updater) {
    updater_.setWindow([this] { show(); }, [this] { close(); });
}

UpdateWindow::~UpdateWindow() {
    // The callbacks capture this object, so they are withdrawn before the window goes. Deleting
    // the frame deletes the view inside it, which then ends its subscription.
    updater_.setWindow({}, {});
    delete window_;
}

void UpdateWindow::show() {
    if (!window_) {
        auto* frame = new UpdateFrame;
        window_ = frame;
        window_->setWindowTitle(QStringLiteral("Kestrand 업데이트"));
        window_->setFixedSize(440, 300);
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(window_);
        scroll->setFrameShape(QFrame::NoFrame);
        // The view follows the viewport's width, so long text wraps and only the height can call
        // for scrolling.
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The constructor already sizes the top-level window through rebuild(), so the scroll area
        // must belong to the frame by now.
        auto* view = new UpdateView(updater_, scroll);
        view->setFocusPolicy(Qt::StrongFocus);
        scroll->setWidget(view);
        scroll->setFocusPolicy(Qt::NoFocus);
        frame->view = view;
        layout->addWidget(scroll);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Half of the base size of 440 by 300. The position is set only when the frame is
            // made, so a later showing does not centre it again.
            window_->move(area.center() - QPoint(220, 150));
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (auto* view = window_->findChild<UpdateView*>()) view->setFocus();
}

void UpdateWindow::close() {
    // Only hides: the view goes on following the updater and is up to date when shown again.
    if (window_) window_->hide();
}

} // namespace Kestrand
