#include "Kestrand/Settings/InterfaceSurfacesTab.hpp"

#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/InterfaceChoices.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Kestrand {

namespace C = StudioControls;
using KestCore::FixedSurface;
using KestCore::InterfacePageModel;

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

constexpr qreal cardRadius = 12, cardPadding = 13;

// The "기본" capsule: accent ink on an accent fill.
class Badge final : public QLabel {
public:
    Badge(const QString& text, const KestCore::InterfaceSettings& settings, QWidget* parent)
        : QLabel(text, parent), settings_(settings) {
        setFont(menuFont(11, QFont::DemiBold));
        setContentsMargins(6, 1, 6, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = studioDark(*this);
        // Read at each paint, so the update() at the end of sync() is enough to show a new accent.
        const QColor accent = accentColor(settings_.config().accent);
        QColor fill = accent;
        fill.setAlphaF(dark ? 0.18 : 0.12);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(StudioShape::capsule(QRectF(rect())).path(), fill);
        painter.setFont(font());
        painter.setPen(accent);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    const KestCore::InterfaceSettings& settings_;
};

} // namespace

InterfaceSurfacesTab::InterfaceSurfacesTab(InterfacePageModel& model, KestCore::InterfaceSettings& settings,
                                           QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings) {
    setObjectName(QStringLiteral("surfacesTab"));
    auto* stack = vbox(this, 16);
    for (const InterfacePageModel::SurfaceCard& card : InterfacePageModel::surfaceCards) {
        auto* content = new QWidget;
        auto* column = vbox(content, 8);
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        const QString titleText = q(KestCore::L10n::t(card.titleKey));
        QLabel* title = C::heading(titleText, content);
        title->setFont(menuFont(13, QFont::DemiBold));
        titleRow->addWidget(title);
        if (card.surface == FixedSurface::island) {
            badge_ = new Badge(q(InterfacePageModel::defaultTag), settings_, content);
            titleRow->addWidget(badge_);
        }
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        QLabel* description = C::text(q(card.description), 10, QFont::Normal, true, content);
        description->setFont(menuFont(10, QFont::Normal));
        description->setWordWrap(true);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        auto* toggle = new ToolSwitch(content);
        toggle->setAccessibleName(titleText);
        const FixedSurface surface = card.surface;
        QObject::connect(toggle, &QAbstractButton::clicked, this, [this, surface](bool on) { model_.setSurface(surface, on); });
        switches_[std::size_t(surface)] = toggle;
        row->addWidget(toggle, 0, Qt::AlignTop);
        column->addLayout(row);
        if (surface == FixedSurface::edge) {
            sideRow_ = new QWidget(content);
            auto* sideLine = new QHBoxLayout(sideRow_);
            sideLine->setContentsMargins(0, 0, 0, 0);
            QLabel* sideTitle = C::text(QStringLiteral("사이드바 위치"), 12, QFont::Normal, false, sideRow_);
            sideTitle->setFont(menuFont(12, QFont::Normal));
            sideLine->addWidget(sideTitle);
            side_ = new QComboBox(sideRow_);
            side_->setAccessibleName(QStringLiteral("사이드바 위치"));
            side_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            for (std::string_view name : InterfacePageModel::edgeSides) side_->addItem(q(name));
            QObject::connect(side_, &QComboBox::activated, this, [this](int index) {
                if (index >= 0 && std::size_t(index) < InterfacePageModel::edgeSides.size())
                    model_.setEdgeSide(std::string(InterfacePageModel::edgeSides[std::size_t(index)]));
            });
            sideLine->addWidget(side_);
            sideLine->addStretch(1);
            column->addWidget(sideRow_);
        }
        stack->addWidget(new StudioCard(cardRadius, cardPadding, content, this));
    }

    // The dock's favourites.
    auto* content = new QWidget;
    auto* column = vbox(content, 10);
    auto* header = new QHBoxLayout;
    QLabel* heading = C::heading(QStringLiteral("하단 독 즐겨찾기"), content);
    heading->setFont(menuFont(13, QFont::DemiBold));
    header->addWidget(heading);
    header->addStretch(1);
    add_ = C::smallButton(QStringLiteral("즐겨찾기 추가"), content);
    menu_ = new QMenu(add_);
    add_->setMenu(menu_);
    // Made when it opens, from the record as it is then.
    QObject::connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(); });
    fillMenu();
    header->addWidget(add_);
    column->addLayout(header);
    rowsBox_ = new QWidget(content);
    vbox(rowsBox_, 0);
    column->addWidget(rowsBox_);
    stack->addWidget(new StudioCard(cardRadius, cardPadding, content, this));
    sync();
}

// Lists the favourites on offer for the present settings. clear() also deletes the menu's old
// actions, and with them their handlers.
void InterfaceSurfacesTab::fillMenu() {
    menu_->clear();
    for (const auto& offer : KestCore::InterfaceChoices::favouriteOffers(settings_.config(), KestCore::Recipe::catalog())) {
        QAction* action = menu_->addAction(q(offer.title));
        const std::string id = offer.id;
        QObject::connect(action, &QAction::triggered, this, [this, id] {
            // Offered only while absent: toggling appends it.
            const auto& favorites = settings_.config().favorites;
            // Checked against the favourites at the moment of the click, since a toggle for an id
            // that is already there would take it out.
            if (std::find(favorites.begin(), favorites.end(), id) == favorites.end()) settings_.togglePin(id);
        });
    }
}

void InterfaceSurfacesTab::makeRows() {
    rows_.clear();
    C::retireRows(*rowsBox_);
    auto* list = static_cast<QVBoxLayout*>(rowsBox_->layout());
    const KestCore::InterfaceConfig& config = settings_.config();
    const QColor accent = accentColor(config.accent);
    for (const KestCore::Recipe* recipe : KestCore::InterfaceChoices::shown(config.favorites, KestCore::Recipe::catalog())) {
        auto* line = new QWidget(rowsBox_);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 2, 0, 2);
        auto* symbol = new C::SymbolTile(KestCore::QuickMenu::symbol(KestCore::DropAction{*recipe, std::nullopt}), 13,
                                         QSize(20, 20), 0, 0, line);
        symbol->setTint(accent);
        row->addWidget(symbol);
        QLabel* name = C::text(q(recipe->name), 12, QFont::Normal, false, line);
        name->setFont(menuFont(12, QFont::Normal));
        row->addWidget(name);
        row->addStretch(1);
        Row made{recipe->id, C::smallButton(QStringLiteral("앞으로"), line), C::smallButton(QStringLiteral("제거"), line),
                 symbol};
        made.forward->setEnabled(InterfacePageModel::favouriteForwardEnabled(config, recipe->id));
        const std::string id = recipe->id;
        QObject::connect(made.forward, &QPushButton::clicked, this, [this, id] { model_.moveFavouriteForward(id); });
        QObject::connect(made.remove, &QPushButton::clicked, this, [this, id] { settings_.togglePin(id); });
        row->addWidget(made.forward);
        row->addWidget(made.remove);
        list->addWidget(line);
        rows_.push_back(made);
    }
}

void InterfaceSurfacesTab::sync() {
    const KestCore::InterfaceConfig& config = settings_.config();
    for (const InterfacePageModel::SurfaceCard& card : InterfacePageModel::surfaceCards) {
        ToolSwitch* toggle = switches_[std::size_t(card.surface)];
        // Keeps setChecked() from being taken for an action of the user by anything that listens
        // to the switch.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(config.shows(card.surface));
        toggle->setEnabled(InterfacePageModel::surfaceSwitchEnabled(config, card.surface));
    }
    badge_->setVisible(KestCore::islandIsPrimary(config));
    sideRow_->setVisible(InterfacePageModel::edgeSideShown(config));
    {
        const QSignalBlocker quiet(side_);
        side_->setCurrentIndex(InterfacePageModel::edgeSideIndex(config));
    }
    // Rows are made again only for another list: a click's own row stays until it is done.
    if (!rowsMade_ || shownFavourites_ != config.favorites) {
        // shownFavourites_ starts out empty, so the flag is what lets the first call through for
        // an empty list. Order counts in the comparison: when a, b becomes b, a the rows are made
        // again.
        rowsMade_ = true;
        shownFavourites_ = config.favorites;
        makeRows();
    }
    const QColor accent = accentColor(config.accent);
    // An accent change alone does not rebuild the rows, so their symbols are tinted here each
    // time.
    for (const Row& row : rows_) row.symbol->setTint(accent);
    badge_->update();
}

} // namespace Kestrand
