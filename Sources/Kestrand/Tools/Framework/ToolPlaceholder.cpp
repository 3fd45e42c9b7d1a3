#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"

#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace Kestrand {

ToolPlaceholder::ToolPlaceholder(std::string symbol, std::string title, std::string message, bool loading,
                                 QWidget* parent)
    : QWidget(parent), loading_(loading) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = vbox(this, 10, {24, 24, 24, 24});
    // This stretch and the equal one at the end share the spare height, which keeps the content in
    // the middle.
    column->addStretch(1);
    const QColor secondary = toolSecondaryInk(*this);
    // While loading, the spinner takes the symbol's place and `symbol` is not looked at. A symbol
    // without a glyph adds nothing, and the column starts with the title.
    if (loading) {
        auto* spinner = new ToolSpinner(32, this);
        spinner->setObjectName(QStringLiteral("spinner"));
        column->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (const auto glyph = IconTable::codepoint(symbol)) {
        auto* image = new QLabel(this);
        image->setObjectName(QStringLiteral("symbol"));
        image->setPixmap(SymbolIcons::draw(*glyph, secondary, 34, devicePixelRatioF()));
        column->addWidget(image, 0, Qt::AlignHCenter);
    }
    heading_ = new QLabel(QString::fromStdString(title), this);
    QFont font = heading_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    heading_->setFont(font);
    column->addWidget(heading_, 0, Qt::AlignHCenter);
    if (!message.empty()) {
        auto* text = new ToolCentredText(QString::fromStdString(message), 12, messageWidth, this);
        text->setObjectName(QStringLiteral("message"));
        QPalette muted = text->palette();
        muted.setColor(QPalette::WindowText, secondary);
        text->setPalette(muted);
        column->addWidget(text, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

void ToolPlaceholder::setTitle(const std::string& title) { heading_->setText(QString::fromStdString(title)); }

namespace {

// Empty when the context has no current file.
std::string currentName(const KestCore::ToolContext& context) {
    return context.current() ? context.current()->filename().string() : std::string();
}

} // namespace

void StagePlaceholder::show(QWidget& stage, bool picture, bool loading, const std::optional<std::string>& error) {
    // 0 is a picture, 1 loading, 2 failed. A picture wins over loading and loading over an error:
    // with no picture, loading set and an error given, the state is 1.
    const int state = picture ? 0 : loading ? 1 : 2;
    // The error counts in the failed state alone, so one that changes during loading does not
    // restart the spinner.
    const auto title = state == 2 ? error : std::nullopt;
    // `state_` starts at -1, which no call produces, so the first call gets past this test.
    if (state == state_ && title == title_) return;
    state_ = state;
    title_ = title;
    // The guarded pointer turns null if the stage has already deleted its child, and deleting null
    // does nothing.
    delete placeholder_.data();
    if (state == 0) return;
    namespace K = KestCore;
    placeholder_ = state == 1
                       ? new ToolPlaceholder("photo", K::L10n::t("tool.crop.opening"), {}, true, &stage)
                       : new ToolPlaceholder("exclamationmark.triangle",
                                             title.value_or(K::L10n::t("tool.crop.cannotOpen")), {}, false, &stage);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stage.layout()->addWidget(placeholder_);
    placeholder_->show();
}

QWidget* placeholderTool(const std::shared_ptr<KestCore::ToolContext>& context) {
    const KestCore::ToolLook look = KestCore::toolLook(context->kind);
    auto* label = new ToolFileLabel(currentName(*context), context->counter(), {});
    auto* placeholder = new ToolPlaceholder(look.symbol, look.title);
    // Nothing to save without the tool; the footer still closes and skips.
    auto* footer = new ToolBatchFooter(context, std::nullopt, {}, nullptr, placeholder);
    // Closing and skipping stay available; the main action does not.
    footer->setPrimaryEnabled(false);
    // Guarded, because the context may outlive the label and still call back.
    QPointer<ToolFileLabel> shown(label);
    // Weak: the context keeps this callback, and must not keep itself.
    context->onIndexChange = [shown, weak = std::weak_ptr(context), before = std::move(context->onIndexChange)] {
        // The callback that was installed before is wrapped, not lost, and runs first. Assigning
        // `onIndexChange` afterwards without doing the same would stop the label from following.
        if (before) before();
        if (auto alive = weak.lock(); alive && shown) shown->set(currentName(*alive), alive->counter(), {});
    };
    return new ToolScaffold(0, {{label, nullptr}, placeholder, {}, footer->items()});
}

} // namespace Kestrand
