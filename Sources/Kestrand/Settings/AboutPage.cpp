/*
 * Builds one centred column once, in the constructor, and leaves the wording to retitle, which
 * fills the labels and buttons with the current language's texts, fonts and colours. retitle also
 * notes the language it used; paintEvent compares that with the current one and calls retitle
 * again when they differ, so a language switch reaches the page at its next draw. The buttons hold
 * no logic of their own: a click calls an action handed in at construction.
 */
#include "Kestrand/Settings/AboutPage.hpp"

#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/BrandMark.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/SystemKit/Updater/AppVersion.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Kestrand {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

void secondary(QLabel* label, const ThemeContext& theme) { setTextColour(*label, secondaryInk(theme)); }

} // namespace

std::string AboutPage::version() { return KestCore::AppVersion::displayed(); }

AboutPage::AboutPage(SettingsActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(14);
    // This stretch and the equal one at the end share the spare height, so the column stays in the
    // middle.
    stack->addStretch(1);
    auto* mark = new BrandMark;
    mark->setFixedSize(72, 72);
    stack->addWidget(mark, 0, Qt::AlignHCenter);
    title_ = new QLabel(QStringLiteral("Kestrand Desktop"));
    stack->addWidget(title_, 0, Qt::AlignHCenter);
    tagline_ = new QLabel;
    stack->addWidget(tagline_, 0, Qt::AlignHCenter);
    version_ = new QLabel;
    stack->addWidget(version_, 0, Qt::AlignHCenter);

    stack->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Without an update action no button is made and update_ stays null, which retitle and callers
    // of updateButton have to test.
    if (actions_.checkForUpdates) {
        update_ = new QPushButton;
        update_->setDefault(true);
        connect(update_, &QPushButton::clicked, this, [this] { actions_.checkForUpdates(); });
        buttons->addWidget(update_);
    }
    licenses_ = new QPushButton;
    connect(licenses_, &QPushButton::clicked, this, [this] {
        // The licence button is made with or without an action, so the test is here: calling an
        // empty std::function would throw.
        if (actions_.openLicenses) actions_.openLicenses();
    });
    buttons->addWidget(licenses_);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    stack->addSpacing(10);
    auto* privacy = new QHBoxLayout;
    privacy->setSpacing(4);
    privacy->addStretch(1);
    privacySymbol_ = new QLabel;
    privacy_ = new QLabel;
    privacy->addWidget(privacySymbol_);
    privacy->addWidget(privacy_);
    privacy->addStretch(1);
    stack->addLayout(privacy);
    stack->addStretch(1);
    // Comes last because retitle writes to the labels and the licence button without testing them.
    retitle();
}

void AboutPage::retitle() {
    language_ = KestCore::L10n::language();
    const ThemeContext theme = themeOf(this);
    title_->setFont(menuFont(24 * theme.uiZoom, QFont::DemiBold));
    tagline_->setText(qtext(KestCore::L10n::t("about.tagline")));
    secondary(tagline_, theme);
    // The interface fonts' digits are of one width already; Qt here cannot ask for it.
    version_->setFont(menuFont(12 * theme.uiZoom, QFont::Normal));
    version_->setText(qtext(KestCore::L10n::t("about.version", version())));
    secondary(version_, theme);
    if (update_) update_->setText(qtext(KestCore::L10n::t("about.update")));
    licenses_->setText(qtext(KestCore::L10n::t("about.licenses")));
    const QFont caption = menuFont(10 * theme.uiZoom, QFont::Normal);
    privacy_->setFont(caption);
    privacy_->setText(qtext(KestCore::L10n::t("about.privacy")));
    secondary(privacy_, theme);
    const double symbol = 11 * theme.uiZoom;
    privacySymbol_->setPixmap(QPixmap::fromImage(SymbolIcons::cachedImage(
        IconTable::glyph("lock.shield"), secondaryInk(theme), symbol, devicePixelRatioF())));
}

void AboutPage::paintEvent(QPaintEvent* event) {
    // retitle stores the language it used, so the repaints its new texts ask for find the two
    // equal and do not start it again.
    if (KestCore::L10n::language() != language_) retitle();
    QWidget::paintEvent(event);
}

} // namespace Kestrand
