#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolRouting.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"

#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>

namespace Kestrand {

ToolSpinner::ToolSpinner(int side, QWidget* parent) : QWidget(parent) { setFixedSize(side, side); }

void ToolSpinner::showEvent(QShowEvent*) {
    if (!timer_) timer_ = startTimer(80);
}

void ToolSpinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void ToolSpinner::timerEvent(QTimerEvent*) {
    turn_ = (turn_ + 1) % 12;
    update();
}

void ToolSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = width() / 2.0, inner = outer * 0.45;
    // Twelve spokes, fading behind the leading one.
    for (int spoke = 0; spoke < 12; ++spoke) {
        const int behind = (turn_ - spoke + 12) % 12;
        painter.setPen(QPen(toolSecondaryInk(*this, 1.0 - behind / 13.0), std::max(1.5, width() / 10.0), Qt::SolidLine,
                            Qt::RoundCap));
        painter.save();
        painter.rotate(spoke * 30.0);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + 1));
        painter.restore();
    }
}

ToolBatchFooter::ToolBatchFooter(std::shared_ptr<KestCore::ToolContext> context,
                                 std::optional<std::string> primaryTitle, std::function<void()> onPrimary,
                                 QWidget* leading, QObject* parent)
    : QObject(parent), context_(std::move(context)), primaryTitle_(std::move(primaryTitle)),
      onPrimary_(std::move(onPrimary)), leading_(leading), holder_(std::make_unique<QWidget>()),
      close_(new QPushButton(holder_.get())), spinner_(new ToolSpinner(16, holder_.get())),
      skip_(new QPushButton(holder_.get())),
      primary_(new ToolPrimaryButton({}, {"tool.save", "tool.saveAndNext"}, holder_.get())) {
    // What leads the row (a notice that wraps, a status) takes the row's free width: at its own
    // size a wrapping text is a narrow column of many lines.
    if (leading_) {
        QSizePolicy wide(QSizePolicy::Expanding, QSizePolicy::Preferred);
        wide.setHorizontalStretch(1);
        leading_->setSizePolicy(wide);
    }
    toolSecondary(*close_);
    toolSecondary(*skip_);
    close_->setAutoDefault(false);
    skip_->setAutoDefault(false);
    primary_->setAutoDefault(false);
    primary_->setDefault(true);
    // Window-scoped, so they reach the footer wherever the focus is; disabled
    // with their buttons, so a save in progress is never interrupted.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), close_, nullptr, nullptr, Qt::WindowShortcut);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter})
        returns_.push_back(new QShortcut(QKeySequence(key), primary_, nullptr, nullptr, Qt::WindowShortcut));
    std::weak_ptr<KestCore::ToolContext> weak = context_;
    const auto closing = [weak] {
        if (auto context = weak.lock()) KestCore::closeBatch(*context);
    };
    connect(close_, &QPushButton::clicked, this, closing);
    // The shortcuts fire before any key press, so the tool is asked first (its dial or
    // popover may be the one to close) and the footer acts only when it declines.
    const auto offered = [weak](std::uint16_t code, const char* characters) {
        const auto context = weak.lock();
        return context && context->keyHandler && context->keyHandler(KestCore::ToolKey{code, 0, characters});
    };
    connect(escape_, &QShortcut::activated, this, [this, closing, offered] {
        if (offered(KestCore::KeyCode::escape, "\x1b")) return;
        if (state_.closeEnabled) closing();
    });
    connect(skip_, &QPushButton::clicked, this, [weak] {
        if (auto context = weak.lock()) KestCore::skipFile(*context);
    });
    const auto primary = [this] {
        if (state_.primaryEnabled && onPrimary_) onPrimary_();
    };
    connect(primary_, &QPushButton::clicked, this, primary);
    for (QShortcut* shortcut : returns_) {
        const bool keypad = shortcut->key()[0].key() == Qt::Key_Enter;
        connect(shortcut, &QShortcut::activated, this, [this, primary, offered, keypad] {
            // Typing in a field ends there: the field gets its Return.
            if (QWidget* focus = QApplication::focusWidget(); focus && focusInText(primary_->window())) {
                QKeyEvent key(QEvent::KeyPress, keypad ? Qt::Key_Enter : Qt::Key_Return,
                              keypad ? Qt::KeypadModifier : Qt::NoModifier, QStringLiteral("\r"));
                // A key sent through the application meets the shortcuts again: off meanwhile.
                for (QShortcut* other : returns_) other->setEnabled(false);
                QApplication::sendEvent(focus, &key);
                for (QShortcut* other : returns_) other->setEnabled(state_.primaryEnabled);
                return;
            }
            if (offered(keypad ? KestCore::KeyCode::enter : KestCore::KeyCode::returnKey, "\r")) return;
            primary();
        });
    }

    // The context has one change callback; keep whoever had it before.
    QPointer<ToolBatchFooter> self(this);
    context_->onIndexChange = [self, before = std::move(context_->onIndexChange)] {
        if (before) before();
        if (self) self->refresh();
    };
    refresh();
}

std::vector<QWidget*> ToolBatchFooter::items() const {
    std::vector<QWidget*> row{close_};
    if (leading_) row.push_back(leading_);
    row.insert(row.end(), {nullptr, spinner_, skip_, primary_});
    return row;
}

void ToolBatchFooter::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

void ToolBatchFooter::setPrimaryEnabled(bool enabled) {
    primaryEnabled_ = enabled;
    refresh();
}

void ToolBatchFooter::setPrimaryTitle(std::optional<std::string> title) {
    primaryTitle_ = std::move(title);
    refresh();
}

void ToolBatchFooter::refresh() {
    state_ = KestCore::presentBatchFooter(KestCore::batchFooterInput(*context_, primaryTitle_, primaryEnabled_, busy_));
    const auto q = [](const std::string& text) { return QString::fromStdString(text); };
    close_->setText(q(state_.closeTitle));
    close_->setToolTip(q(state_.closeTooltip));
    close_->setEnabled(state_.closeEnabled);
    escape_->setEnabled(state_.closeEnabled);
    spinner_->setVisible(state_.spinner);
    skip_->setText(q(state_.skipTitle));
    skip_->setToolTip(q(state_.skipTooltip));
    skip_->setEnabled(state_.skipEnabled);
    skip_->setVisible(state_.skipShown);
    primary_->setText(q(state_.primaryTitle));
    primary_->setToolTip(q(state_.primaryTooltip));
    primary_->setEnabled(state_.primaryEnabled);
    for (QShortcut* shortcut : returns_) shortcut->setEnabled(state_.primaryEnabled);
}

} // namespace Kestrand
