/*
 * Shows the format families as a grid of on/off tiles over the library model's set of disabled
 * families. A click does not change its tile: it sends a new set through write to the model, and
 * refresh then sets the tiles from what the model holds. The model's subscription calls refresh
 * too, so changes made elsewhere arrive the same way. FamilyGrid fits the columns to its width,
 * while FamilyTile paints itself and reports its state to assistive tools.
 */
#include "Kestrand/Settings/FamiliesPage.hpp"

#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/SystemKit/Settings/LibraryPageRules.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace Kestrand {

namespace {

QString familyName(KestCore::FormatFamily family) {
    return QString::fromStdString(KestCore::L10n::t("family." + std::string(KestCore::FormatFamilies::raw(family))));
}

QColor inkOf(const ThemeContext& theme) { return theme.dark ? QColor(255, 255, 255) : QColor(0, 0, 0); }

class FamilyTileAccessible final : public QAccessibleWidget {
public:
    explicit FamilyTileAccessible(FamilyTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {}
    QString text(QAccessible::Text kind) const override {
        // The cast is unchecked; it holds because the constructor takes nothing but a FamilyTile.
        auto* tile = static_cast<FamilyTile*>(widget());
        if (kind == QAccessible::Name) return familyName(tile->family());
        if (kind == QAccessible::Value) return tile->stateText();
        return QAccessibleWidget::text(kind);
    }
};

// Qt offers the factory objects of other classes too; a null answer leaves those to the other
// factories.
QAccessibleInterface* familyTileFactory(const QString&, QObject* object) {
    if (auto* tile = qobject_cast<FamilyTile*>(object)) return new FamilyTileAccessible(tile);
    return nullptr;
}

} // namespace

FamilyTile::FamilyTile(KestCore::FormatFamily family, QWidget* parent)
    : QAbstractButton(parent), family_(family), style_(std::make_unique<PressableButtonStyle>(*this, 0.98)) {
    // A static local is initialised once per process, so the factory is installed with the first
    // tile and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(familyTileFactory);
        return true;
    }();
    (void)installed;
    setAccessibleName(familyName(family));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

FamilyTile::~FamilyTile() = default;

void FamilyTile::setOn(bool on) {
    // refresh calls this on the whole grid, so the test keeps unchanged tiles from repainting and
    // from being announced again.
    if (on_ == on) return;
    // Changed before the event is built, because stateText reads on_ and the event must carry the
    // new state.
    on_ = on;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, stateText());
        QAccessible::updateAccessibility(&event);
    }
    update();
}

QString FamilyTile::stateText() const {
    return QString::fromStdString(KestCore::L10n::t(on_ ? "common.on" : "common.off"));
}

QSize FamilyTile::sizeHint() const {
    const double zoom = themeOf(this).uiZoom;
    QFont font = this->font();
    const int text = QFontMetrics(font).height();
    // The icon's frame or the text, whichever is taller, plus the padding of 10 above and below.
    // At zoom 1 with text 17 high that is 24 + 20 = 44; a part pixel is rounded up so nothing is
    // cut.
    return {FamilyGrid::minimumTile, static_cast<int>(std::ceil(std::max(24.0 * zoom, double(text)) + 20 * zoom))};
}

void FamilyTile::paintEvent(QPaintEvent*) {
    const ThemeContext theme = themeOf(this);
    const double zoom = theme.uiZoom;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style_->apply(painter);

    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A corner cannot be rounder than half the height: a tile 44 high has a box of 43, so the
    // radius stops at 21.5.
    const double radius = std::min(theme.cornerRadius, box.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(box, radius, radius);
    QColor line = on_ ? theme.accent : inkOf(theme);
    line.setAlphaF(on_ ? 0.35 : 0.08);
    painter.setPen(QPen(line, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);

    const QColor secondary = secondaryInk(theme);
    const qreal scale = devicePixelRatioF();
    const QRectF content = QRectF(rect()).adjusted(12 * zoom, 10 * zoom, -12 * zoom, -10 * zoom);
    const double frame = 24 * zoom, symbol = 16 * zoom;
    if (auto glyph = IconTable::codepoint(FamiliesPage::symbol(family_))) {
        const QImage icon = SymbolIcons::cachedImage(*glyph, on_ ? theme.accent : secondary, symbol, scale);
        painter.drawImage(QPointF(content.left() + (frame - symbol) / 2, content.center().y() - symbol / 2), icon);
    }

    const char* stateSymbol = on_ ? "checkmark.circle.fill" : "circle";
    QColor stateInk = on_ ? theme.accent : secondary;
    if (!on_) stateInk.setAlphaF(0.5);
    const double mark = 16 * zoom;
    if (auto glyph = IconTable::codepoint(stateSymbol)) {
        const QImage icon = SymbolIcons::cachedImage(*glyph, stateInk, mark, scale);
        painter.drawImage(QPointF(content.right() - mark, content.center().y() - mark / 2), icon);
    }

    // The name gets what the icon frame, the state mark and a gap of 10 beside each leave over. At
    // zoom 1 a tile 200 wide has content from 12 to 188; the text runs from 46 to 162 and the mark
    // starts at 172.
    const QRectF text(content.left() + frame + 10 * zoom, content.top(),
                      content.width() - frame - mark - 20 * zoom, content.height());
    painter.setFont(font());
    painter.setPen(on_ ? palette().color(QPalette::WindowText) : secondary);
    const QString name = QFontMetrics(font()).elidedText(familyName(family_), Qt::ElideRight, int(text.width()));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
}

FamilyGrid::FamilyGrid(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// n tiles need n - 1 gaps, so one gap is added to the width before dividing by tile plus gap. If a
// tile were 100 and the gap 10, a width of 320 would give 330 / 110 = 3 columns, and 319 only 2. A
// width too small for one tile still gives 1, which keeps the divisions by the column count valid.
int FamilyGrid::columns(int width) { return std::max(1, (width + gap) / (minimumTile + gap)); }

void FamilyGrid::add(FamilyTile* tile) {
    tile->setParent(this);
    tiles_.push_back(tile);
    // The grid's height depends on the number of tiles, so the layout has to ask for it again.
    updateGeometry();
}

// The first tile stands for the others, since a tile's height comes from font and zoom and not
// from its family.
int FamilyGrid::rowHeight() const { return tiles_.empty() ? 0 : tiles_.front()->sizeHint().height(); }

int FamilyGrid::heightForWidth(int width) const {
    const int count = static_cast<int>(tiles_.size());
    const int cols = columns(width);
    // Division rounded up: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows. No tiles give 0 rows,
    // which the next line catches so that no negative gap is counted.
    const int rows = (count + cols - 1) / cols;
    return rows == 0 ? 0 : rows * rowHeight() + (rows - 1) * gap;
}

// At the minimum tile width columns gives 1, so this is the height of a single column.
QSize FamilyGrid::sizeHint() const { return {minimumTile, heightForWidth(minimumTile)}; }

void FamilyGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = event->size().width();
    const int cols = columns(width);
    const double tileWidth = (width - gap * (cols - 1)) / double(cols);
    const int height = rowHeight();
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const int column = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
        // Both edges are rounded from the exact position, not the width once, so rounding errors
        // do not add up along a row. With a gap of 10, 3 columns in 321 are 100.33 wide each: the
        // tiles run 0 to 100, 110 to 211 and 221 to 321, ending at the grid's edge.
        const int left = static_cast<int>(std::lround(column * (tileWidth + gap)));
        const int right = static_cast<int>(std::lround(column * (tileWidth + gap) + tileWidth));
        tiles_[i]->setGeometry(left, row * (height + gap), right - left, height);
    }
}

std::string_view FamiliesPage::symbol(KestCore::FormatFamily family) {
    // This one family is drawn with a symbol other than its table entry's; callers that want the
    // page's icon must ask here.
    if (family == KestCore::FormatFamily::presentation) return "rectangle.on.rectangle";
    return KestCore::FormatFamilies::info(family).symbol;
}

FamiliesPage::FamiliesPage(KestCore::LibraryModel& library, QWidget* parent)
    : QScrollArea(parent), library_(library) {
    scrollingPage(*this, true);
    auto* content = new QWidget;
    auto* stack = vbox(content, 14, {22, 22, 22, 22});

    auto* header = new QHBoxLayout;
    note_ = new QLabel(QString::fromStdString(KestCore::L10n::t("families.note")));
    note_->setWordWrap(true);
    note_->setForegroundRole(QPalette::PlaceholderText);
    allOn_ = new QPushButton(QString::fromStdString(KestCore::L10n::t("families.all")));
    header->addWidget(note_, 1);
    header->addWidget(allOn_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    grid_ = new FamilyGrid;
    for (const auto& info : KestCore::FormatFamilies::all()) {
        auto* tile = new FamilyTile(info.family);
        // The length is passed along because a string view need not end in a zero byte.
        tile->setObjectName(QString::fromUtf8(info.raw.data(), int(info.raw.size())));
        connect(tile, &QAbstractButton::clicked, this, [this, family = info.family] {
            // The new set is worked out from the model at the time of the click, so a change made
            // since the last refresh is not overwritten.
            write(KestCore::toggleFamily(library_.disabledFamilies(), family));
        });
        grid_->add(tile);
    }
    stack->addWidget(grid_);
    stack->addStretch(1);
    // The model keeps the disabled families, so an empty set turns them all on.
    connect(allOn_, &QPushButton::clicked, this, [this] { write({}); });
    setWidget(content);
    subscription_ = library_.subscribe([this] { refresh(); });
    refresh();
}

// The callback captures this page, so it must not outlive it.
FamiliesPage::~FamiliesPage() { library_.unsubscribe(subscription_); }

FamilyTile* FamiliesPage::tile(KestCore::FormatFamily family) const {
    for (auto* tile : grid_->tiles())
        if (tile->family() == family) return tile;
    return nullptr;
}

void FamiliesPage::write(std::set<KestCore::FormatFamily> families) {
    // A failed write reloads the model from the store and is the settings window's to show.
    library_.setDisabledFamilies(std::move(families));
    // Reads the set back from the model instead of assuming the requested one, so after a failed
    // write the tiles show what is in force.
    refresh();
}

void FamiliesPage::refresh() {
    const auto& off = library_.disabledFamilies();
    // The set lists what is off, so a tile is on when its family is absent. With one family in it,
    // that tile alone goes off and the button for turning everything on becomes usable.
    for (auto* tile : grid_->tiles()) tile->setOn(!off.count(tile->family()));
    allOn_->setEnabled(!off.empty());
}

} // namespace Kestrand
