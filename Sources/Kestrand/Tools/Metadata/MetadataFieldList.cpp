#include "Kestrand/Tools/Metadata/MetadataFieldList.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/Tools/Metadata/MetadataRow.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Kestrand {

namespace K = KestCore;

namespace {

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
    std::vector<QWidget*> shownRows() const {
        std::vector<QWidget*> out;
        if (!layout()) return out;
        for (int i = 0; i < layout()->count(); ++i)
            if (QWidget* row = layout()->itemAt(i)->widget(); row && !row->isHidden()) out.push_back(row);
        return out;
    }
    int dividers() const {
        const auto rows = shownRows();
        return rows.empty() ? 0 : int(rows.size()) - 1;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The border lies inside the shape.
        const QRectF inner = QRectF(rect()).adjusted(hairline / 2, hairline / 2, -hairline / 2, -hairline / 2);
        QPainterPath shape;
        shape.addRoundedRect(inner, radius, radius);
        painter.fillPath(shape, toolCard());
        painter.setPen(QPen(toolHairline(*this), hairline));
        painter.drawPath(shape);
        const auto rows = shownRows();
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            const qreal y = rows[i]->geometry().bottom() + 0.5;
            painter.drawLine(QPointF(dividerInset, y), QPointF(width() - hairline, y));
        }
    }
};

MetadataFieldList::MetadataFieldList(Actions actions, QWidget* parent)
    : QScrollArea(parent), actions_(std::move(actions)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    // A click beside the rows takes the focus from a row, so the window's keys are the window's again.
    content_->setFocusPolicy(Qt::ClickFocus);
    content_->setAutoFillBackground(true);
    QPalette stage = content_->palette();
    stage.setColor(QPalette::Window, toolStage());
    content_->setPalette(stage);
    repaintOnSchemeChange(*content_);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(padding, padding, padding, padding);
    column_->setSpacing(spacing);
    for (const K::MetadataGroup group : K::allMetadataGroups) {
        Section& section = sections_[slot(group)];
        section.box = new QWidget(content_);
        auto* stack = new QVBoxLayout(section.box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, headerGap);
        header->setSpacing(6);
        section.title = new QLabel(section.box);
        QFont font = section.title->font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        section.title->setFont(font);
        section.count = new ToolDigitsText({}, 11, QFont::Normal, std::nullopt, section.box);
        header->addWidget(section.title, 0, Qt::AlignVCenter);
        header->addWidget(section.count, 0, Qt::AlignVCenter);
        header->addStretch(1);
        stack->addLayout(header);
        section.card = new Card(section.box);
        section.rows = new QVBoxLayout(section.card);
        section.rows->setContentsMargins(0, 0, 0, 0);
        section.rows->setSpacing(0);
        stack->addWidget(section.card);
        section.box->hide();
        column_->addWidget(section.box);
    }
    column_->addStretch(1);
    setWidget(content_);
}

MetadataFieldList::~MetadataFieldList() = default;

void MetadataFieldList::dropRows() {
    for (Section& section : sections_) {
        while (QLayoutItem* item = section.rows->takeAt(0)) delete item;
        section.ids.clear();
    }
    // A row may be the sender of what brought us here (its remove button): deleted later.
    for (auto& [id, row] : kept_) {
        row->hide();
        row->deleteLater();
    }
    kept_.clear();
}

void MetadataFieldList::present(const K::MetadataDocument& doc, const std::string& query, bool writable) {
    if (writable != keptWritable_ || doc.original != keptFor_) {
        dropRows();
        keptFor_ = doc.original;
        keptWritable_ = writable;
    }
    const std::vector<K::MetadataField> listed = doc.filtered(query);
    std::array<std::vector<const K::MetadataField*>, 6> byGroup;
    for (const K::MetadataField& field : listed) byGroup[slot(field.group)].push_back(&field);

    for (const K::MetadataGroup group : K::allMetadataGroups) {
        Section& section = sections_[slot(group)];
        const auto& fields = byGroup[slot(group)];
        std::vector<std::string> ids;
        ids.reserve(fields.size());
        for (const K::MetadataField* field : fields) ids.push_back(field->id());
        if (ids != section.ids) {
            while (QLayoutItem* item = section.rows->takeAt(0)) delete item;
            for (const std::string& id : section.ids)
                if (auto found = kept_.find(id); found != kept_.end()) found->second->hide();
            for (const K::MetadataField* field : fields) {
                const std::string id = field->id();
                MetadataRow*& row = kept_[id];
                if (!row) {
                    const bool editable = writable && group != K::MetadataGroup::other;
                    MetadataRow::Actions act;
                    act.onEdit = [this, id](const std::string& text) { actions_.set(id, text, true); };
                    act.onCommit = [this, id](const std::string& text) { actions_.set(id, text, false); };
                    act.onRemove = [this, id] { actions_.remove(id); };
                    row = new MetadataRow(*field, editable, std::move(act), section.card);
                    ++made_;
                }
                section.rows->addWidget(row);
                row->show();
            }
            section.ids = std::move(ids);
        }
        for (const K::MetadataField* field : fields) kept_[field->id()]->setField(*field);
        const bool shown = !fields.empty();
        if (shown) {
            section.title->setText(QString::fromStdString(groupTitle(group)));
            section.count->setText(QString::number(fields.size()));
            section.card->update();
        }
        section.box->setVisible(shown);
    }

    const QString title =
        !listed.empty() ? QString()
                        : QString::fromStdString(K::L10n::t(doc.fields.empty() ? "tool.metadata.empty" : "tool.metadata.noMatch"));
    if (title != placeholderTitle_) {
        delete placeholder_;
        placeholder_ = nullptr;
        if (!title.isEmpty()) {
            placeholder_ = new ToolPlaceholder("magnifyingglass", title.toStdString(), {}, false, content_);
            column_->insertWidget(int(sections_.size()), placeholder_, 1);
        }
        placeholderTitle_ = title;
    }
}

QString MetadataFieldList::sectionTitle(K::MetadataGroup group) const {
    const Section& section = sections_[slot(group)];
    return section.box->isHidden() ? QString() : section.title->text();
}

QString MetadataFieldList::sectionCount(K::MetadataGroup group) const {
    const Section& section = sections_[slot(group)];
    return section.box->isHidden() ? QString() : section.count->text();
}

std::vector<MetadataRow*> MetadataFieldList::rows(K::MetadataGroup group) const {
    std::vector<MetadataRow*> out;
    for (QWidget* row : sections_[slot(group)].card->shownRows()) out.push_back(static_cast<MetadataRow*>(row));
    return out;
}

int MetadataFieldList::dividers(K::MetadataGroup group) const { return sections_[slot(group)].card->dividers(); }

QString MetadataFieldList::placeholderTitle() const { return placeholderTitle_; }

} // namespace Kestrand
