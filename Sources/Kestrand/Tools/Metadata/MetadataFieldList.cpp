/*
 * Lays out metadata fields in cards by group and builds row widgets only for the part of the list
 * that is near the view. present() takes a document, sorts its filtered fields into sections_ and
 * calls place(); scrolling and resizing call place() too. placeOnce() first positions headers,
 * cards and placeholder, then fetches the rows near the view from kept_ or makes them. Edits leave
 * through the Actions callbacks by field id, and new values come back through the next present().
 * dropRows() empties kept_ when the original fields or the writability change.
 */
#include "Kestrand/Tools/Metadata/MetadataFieldList.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/Tools/Metadata/MetadataRow.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace Kestrand {

namespace K = KestCore;

namespace {

// The group's number is its index into sections_ and into the key table below, so the groups must
// run from 0 to 5 in that table's order.
std::size_t slot(K::MetadataGroup group) { return std::size_t(group); }

std::string groupTitle(K::MetadataGroup group) {
    static constexpr const char* keys[] = {"tool.metadata.group.exif", "tool.metadata.group.gps",
                                           "tool.metadata.group.tiff", "tool.metadata.group.iptc",
                                           "tool.metadata.group.xmp",  "tool.metadata.group.other"};
    return K::L10n::t(keys[slot(group)]);
}

} // namespace

// The rounded card behind a group's rows, with a hairline under every row but the last.
class MetadataFieldList::Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}
    int rows = 0, rowHeight = 1;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The border lies inside the shape.
        const QRectF inner = QRectF(rect()).adjusted(hairline / 2, hairline / 2, -hairline / 2, -hairline / 2);
        QPainterPath shape;
        shape.addRoundedRect(inner, radius, radius);
        painter.fillPath(shape, toolCard());
        painter.setPen(QPen(toolHairline(*this), hairline));
        painter.drawPath(shape);
        // Only the dividers in the part being painted: a card may hold a thousand rows.
        const int first = std::max(0, event->rect().top() / rowHeight - 1);
        // last is exclusive and stops at rows - 1, so the bottom row gets no divider. With 10 rows
        // of 30 pixels and a paint rect from 90 to 149, first is 3 - 1 = 2 and last is min(9, 4 +
        // 1) = 5, which draws dividers 2, 3 and 4.
        const int last = std::min(rows - 1, event->rect().bottom() / rowHeight + 1);
        for (int i = first; i < last; ++i) {
            // The pen is 0.5 wide and centred on y, so a quarter pixel up puts the whole line
            // inside row i: for 30 pixel rows the first one covers 29.5 to 30.
            const qreal y = (i + 1) * rowHeight - 0.25;
            painter.drawLine(QPointF(dividerInset, y), QPointF(width() - hairline, y));
        }
    }
};

namespace {

// The height every row gets: the taller of an editable and a read-only row.
int uniformRowHeight(QWidget* parent) {
    const K::MetadataField sample{K::MetadataGroup::tiff, "Artist", "Kim"};
    MetadataRow editable(sample, true, {}, parent);
    MetadataRow plain(sample, false, {}, parent);
    return std::max(editable.sizeHint().height(), plain.sizeHint().height());
}

} // namespace

MetadataFieldList::MetadataFieldList(Actions actions, QWidget* parent)
    : QScrollArea(parent), actions_(std::move(actions)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    // A click beside the rows takes the focus from a row, so the window's keys are the window's again.
    content_->setFocusPolicy(Qt::ClickFocus);
    content_->setAutoFillBackground(true);
    QPalette stage = content_->palette();
    stage.setColor(QPalette::Window, toolStage());
    content_->setPalette(stage);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(stage);
    repaintOnSchemeChange(*content_);
    rowHeight_ = uniformRowHeight(content_);
    for (const K::MetadataGroup group : K::allMetadataGroups) {
        Section& section = sections_[slot(group)];
        section.header = new QWidget(content_);
        auto* header = hbox(section.header, 6);
        section.title = new QLabel(section.header);
        QFont font = section.title->font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        section.title->setFont(font);
        section.count = new ToolDigitsText({}, 11, QFont::Normal, std::nullopt, section.header);
        header->addWidget(section.title, 0, Qt::AlignVCenter);
        header->addWidget(section.count, 0, Qt::AlignVCenter);
        header->addStretch(1);
        headerHeight_ = std::max(headerHeight_, section.header->sizeHint().height());
        section.card = new Card(content_);
        section.card->rowHeight = rowHeight_;
        section.header->hide();
        section.card->hide();
    }
    setWidget(content_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
}

MetadataFieldList::~MetadataFieldList() = default;

// Deletion waits for the event loop, so the rows are hidden at once. Both containers must be
// emptied here, or later passes would reach deleted rows.
void MetadataFieldList::dropRows() {
    // A row may be the sender of what brought us here (its remove button): deleted later.
    for (auto& [id, row] : kept_) {
        row->hide();
        row->deleteLater();
    }
    kept_.clear();
    placed_.clear();
}

void MetadataFieldList::present(const K::MetadataDocument& doc, const std::string& query, bool writable) {
    // doc.original stands for the file here. Writability counts too, because a row fixes at
    // construction whether it has an editor.
    if (writable != keptWritable_ || doc.original != keptFor_) {
        dropRows();
        keptFor_ = doc.original;
        keptWritable_ = writable;
    }
    for (Section& section : sections_) section.fields.clear();
    const std::vector<K::MetadataField> listed = doc.filtered(query);
    for (const K::MetadataField& field : listed) sections_[slot(field.group)].fields.push_back(field);
    for (const K::MetadataGroup group : K::allMetadataGroups) {
        Section& section = sections_[slot(group)];
        if (section.fields.empty()) continue;
        section.title->setText(QString::fromStdString(groupTitle(group)));
        section.count->setText(QString::number(section.fields.size()));
    }
    const char* titleKey = !listed.empty()      ? nullptr
                           : doc.fields.empty() ? "tool.metadata.empty"
                                                : "tool.metadata.noMatch";
    // Compares pointers, not texts: the keys come from the literals just above, so the same case
    // gives the same pointer in each call.
    if (titleKey != placeholderKey_) {
        delete placeholder_;
        placeholder_ = nullptr;
        if (titleKey) placeholder_ = new ToolPlaceholder("magnifyingglass", K::L10n::t(titleKey), {}, false, content_);
        placeholderKey_ = titleKey;
    } else if (placeholder_) {
        // Said again in the language now, the same placeholder kept.
        placeholder_->setTitle(K::L10n::t(titleKey));
    }
    place();
}

void MetadataFieldList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    place();
}

void MetadataFieldList::place() {
    // Hiding a row that holds the focus hands it on, and the scroll area scrolls to the new
    // holder, which places again: that runs after this one instead of inside it.
    if (placing_) {
        again_ = true;
        return;
    }
    placing_ = true;
    do {
        again_ = false;
        placeOnce();
    } while (again_);
    placing_ = false;
}

void MetadataFieldList::placeOnce() {
    const int width = viewport()->width(), inner = std::max(0, width - 2 * padding);
    int y = padding;
    bool any = false;
    // With padding 20, a header of 16, a gap of 6 and three rows of 30, the header sits at 20, the
    // card starts at 42 and ends at 132; the next header follows at 132 + 18 = 150.
    for (Section& section : sections_) {
        const bool shown = !section.fields.empty();
        section.header->setVisible(shown);
        section.card->setVisible(shown);
        if (!shown) continue;
        if (any) y += spacing;
        any = true;
        section.header->setGeometry(padding, y, inner, headerHeight_);
        y += headerHeight_ + headerGap;
        const int rows = int(section.fields.size());
        section.cardTop = y;
        if (section.card->rows != rows || section.card->geometry() != QRect(padding, y, inner, rows * rowHeight_)) {
            section.card->rows = rows;
            section.card->setGeometry(padding, y, inner, rows * rowHeight_);
            section.card->update();
        }
        y += rows * rowHeight_;
    }
    if (placeholder_) {
        if (any) y += spacing;
        // Fills what is left of the view, but takes at least 200. In a view 600 high with y at 20
        // that gives 560, and the content comes to exactly 600, so nothing scrolls.
        const int height = std::max(200, viewport()->height() - y - padding);
        placeholder_->setGeometry(padding, y, inner, height);
        placeholder_->show();
        y += height;
    }
    y += padding;
    // Never shorter than the view, so the stage covers it. This has to come before the scroll
    // position is read, because shrinking the content can move the scroll bar; the place() this
    // triggers becomes another pass through again_.
    content_->resize(width, std::max(y, viewport()->height()));

    // The rows that meet the view, with a row to spare on either side.
    const int top = verticalScrollBar()->value() - rowHeight_, bottom = top + viewport()->height() + 2 * rowHeight_;
    std::vector<MetadataRow*> placed;
    for (const K::MetadataGroup group : K::allMetadataGroups) {
        Section& section = sections_[slot(group)];
        const int rows = int(section.fields.size());
        if (rows == 0) continue;
        // cardTop makes the range relative to the card. Scrolled to 300 in a view 300 high with 30
        // pixel rows, top is 270 and bottom 630; a long card at 42 then gets rows 228 / 30 = 7 up
        // to and including 588 / 30 = 19. A card well above the view gets a first beyond last, and
        // the loop does nothing.
        const int first = std::max(0, (top - section.cardTop) / rowHeight_);
        const int last = std::min(rows, (bottom - section.cardTop) / rowHeight_ + 1);
        for (int i = first; i < last; ++i) {
            const K::MetadataField& field = section.fields[std::size_t(i)];
            const std::string id = field.id();
            // The lookup inserts null for a new id, and the reference lets the new row be stored
            // in place. Ids have to be unique, as two fields with one id would share a row.
            MetadataRow*& row = kept_[id];
            if (!row) {
                const bool editable = keptWritable_ && group != K::MetadataGroup::other;
                MetadataRow::Actions act;
                // The callbacks copy the id instead of keeping the field, since present() replaces
                // the fields while the row lives on.
                act.onEdit = [this, id](const std::string& text) { actions_.set(id, text, true); };
                act.onCommit = [this, id](const std::string& text) { actions_.set(id, text, false); };
                act.onRemove = [this, id] { actions_.remove(id); };
                row = new MetadataRow(field, editable, std::move(act), section.card);
                ++made_;
            }
            row->setGeometry(0, i * rowHeight_, inner, rowHeight_);
            row->setField(field);
            row->show();
            placed.push_back(row);
        }
    }
    // The row being typed in stays, where its field now is, also out of view: hiding it would take its focus.
    QWidget* focus = QApplication::focusWidget();
    // Only a row that contains the focus widget and is not placed yet gets past this test. If the
    // query or a removal took its field away, no section matches and the row is hidden below.
    for (const auto& [id, row] : kept_) {
        if (!focus || !row->isAncestorOf(focus) || std::find(placed.begin(), placed.end(), row) != placed.end()) continue;
        for (const Section& section : sections_)
            for (std::size_t i = 0; i < section.fields.size(); ++i)
                if (section.fields[i].id() == id) {
                    row->setGeometry(0, int(i) * rowHeight_, row->width(), rowHeight_);
                    row->setField(section.fields[i]);
                    placed.push_back(row);
                }
    }
    std::sort(placed.begin(), placed.end());
    // placed_ is updated before any row is hidden, since hiding can move the focus and call
    // place() again.
    const std::vector<MetadataRow*> before = std::exchange(placed_, placed);
    for (MetadataRow* row : before)
        if (!std::binary_search(placed.begin(), placed.end(), row)) row->hide();
}

QString MetadataFieldList::sectionTitle(K::MetadataGroup group) const {
    const Section& section = sections_[slot(group)];
    return section.fields.empty() ? QString() : section.title->text();
}

QString MetadataFieldList::sectionCount(K::MetadataGroup group) const {
    const Section& section = sections_[slot(group)];
    return section.fields.empty() ? QString() : section.count->text();
}

std::vector<std::string> MetadataFieldList::ids(K::MetadataGroup group) const {
    std::vector<std::string> out;
    for (const auto& field : sections_[slot(group)].fields) out.push_back(field.id());
    return out;
}

// isHidden() asks only whether the row itself was hidden, so this also works while the window is
// not on screen.
std::vector<MetadataRow*> MetadataFieldList::rows(K::MetadataGroup group) const {
    std::vector<MetadataRow*> out;
    for (const auto& field : sections_[slot(group)].fields)
        if (const auto found = kept_.find(field.id()); found != kept_.end() && !found->second->isHidden())
            out.push_back(found->second);
    return out;
}

// card->rows is as of the last pass, and the empty case is taken first because there it would give
// -1 or an old count.
int MetadataFieldList::dividers(K::MetadataGroup group) const {
    const Section& section = sections_[slot(group)];
    return section.fields.empty() ? 0 : section.card->rows - 1;
}

QString MetadataFieldList::placeholderTitle() const {
    return placeholderKey_ ? QString::fromStdString(K::L10n::t(placeholderKey_)) : QString();
}

} // namespace Kestrand
