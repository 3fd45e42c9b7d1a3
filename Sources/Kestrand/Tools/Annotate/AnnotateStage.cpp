#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"

#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace K = KestCore;

namespace {

// QLineEdit keeps 2 points of its own on each side of the text; the rest of the 4 points
// of padding are text margins.
constexpr int fieldPadding = 4, lineEditMargin = 2;

QColor colourOf(int stored) {
    const K::AnnotateColour c = K::Annotate::colour(stored);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

// The field over a text being typed: plain text on a translucent card with an accent edge.
class TextOverlay final : public QLineEdit {
public:
    explicit TextOverlay(QWidget* parent) : QLineEdit(parent) {
        setFrame(false);
        setTextMargins(fieldPadding - lineEditMargin, 0, fieldPadding - lineEditMargin, 0);
        // Typing on through a language switch, the field stays and says its hints again.
        const auto sayTexts = [this] {
            setPlaceholderText(QString::fromStdString(K::L10n::t("tool.annotate.typeText")));
            setAccessibleName(QString::fromStdString(K::L10n::t("tool.annotate.textField")));
        };
        sayTexts();
        onLanguageChange(this, sayTexts);
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        const QRectF edge = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75); // stroked inside
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor card = toolCard();
            card.setAlphaF(0.9f);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(shape, card);
        }
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toolAccent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(edge, 3.25, 3.25);
    }
};

// The text item being typed, while it has an anchor.
const K::AnnotateItem* typed(const K::AnnotateEditor& editor) {
    if (!editor.editing()) return nullptr;
    const K::AnnotateItem* item = editor.doc().find(*editor.editing());
    return item && !item->points.empty() ? item : nullptr;
}

} // namespace

AnnotateStage::AnnotateStage(std::shared_ptr<K::AnnotateEditor> editor, QWidget* parent)
    : ToolEditorStage(std::move(editor), "tool.annotate.stage", inset, parent) {
    // Mode letters arrive as Latin keys even in a Hangul input mode; the text field keeps its
    // input method.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    follow(editor_);
}

AnnotateStage::~AnnotateStage() = default;

void AnnotateStage::place() {
    frameEditor();
    placeField();
    fitPicture();
}

void AnnotateStage::modelChanged() {
    if (showPicture(editor_->display())) layer_.clear();
    showField();
    place();
    showPlaceholder(bool(picture()));
    update();
}

void AnnotateStage::showField() {
    const K::AnnotateItem* item = picture() ? typed(*editor_) : nullptr;
    if (field_ && (!item || item->id != fieldFor_)) {
        // Let go later: this may run inside the field's own Return.
        QLineEdit* old = field_;
        field_ = nullptr;
        fieldFor_.clear();
        const bool focused = old->hasFocus();
        QObject::disconnect(old, nullptr, this, nullptr);
        old->hide();
        old->deleteLater();
        if (focused) setFocus(Qt::OtherFocusReason);
    }
    if (!item) return;
    if (!field_) {
        field_ = new TextOverlay(this);
        fieldFor_ = item->id;
        field_->setText(QString::fromStdString(editor_->editText()));
        // Typed text reaches the document only as data; the field never reads markup.
        connect(field_, &QLineEdit::textChanged, this,
                [this](const QString& text) { editor_->setEditText(text.toStdString()); });
        connect(field_, &QLineEdit::returnPressed, this, [this] { editor_->commitText(); });
        placeField();
        field_->show();
        field_->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString text = QString::fromStdString(editor_->editText());
    if (field_->text() != text) field_->setText(text);
}

void AnnotateStage::placeField() {
    if (!field_) return;
    const K::AnnotateItem* item = typed(*editor_);
    if (!item) return;
    const QRectF f = fitted();
    const double s = editor_->scale();
    QFont font = AnnotateRenderer::font();
    font.setPixelSize(int(std::lround(std::max(s * item->textSize(editor_->unit()), fieldSmallestFont))));
    if (field_->font() != font) field_->setFont(font);
    QPalette p = field_->palette();
    if (p.color(QPalette::Text) != colourOf(item->color)) {
        p.setColor(QPalette::Text, colourOf(item->color));
        field_->setPalette(p);
    }
    const QFontMetricsF metrics(font);
    const QString shown = field_->text().isEmpty() ? field_->placeholderText() : field_->text();
    // The text, both paddings and the cursor.
    const double content = std::ceil(metrics.horizontalAdvance(shown)) + 2 * fieldPadding + 2;
    const int w = int(std::max(fieldMinimumWidth, content));
    const K::Point anchor = item->points.front();
    field_->setGeometry(int(std::lround(f.left() + s * anchor.x - fieldPadding)),
                        int(std::lround(f.top() + s * anchor.y)), w, field_->sizeHint().height());
}

void AnnotateStage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!paintPicture(painter)) return;
    const QRectF f = fitted();
    painter.setRenderHint(QPainter::Antialiasing);

    const K::AnnotateEditor& editor = *editor_;
    const double s = editor.scale(), unit = editor.unit();
    // In the picture's pixels and inside it: the items but the one typed, then the draft on top.
    K::AnnotateDocument::Items items;
    items.reserve(editor.doc().items.size());
    for (const auto& item : editor.doc().items)
        if (!editor.editing() || item->id != *editor.editing()) items.push_back(item);
    painter.save();
    painter.translate(f.topLeft());
    painter.scale(s, s);
    painter.setClipRect(QRectF(0, 0, editor.size().width, editor.size().height));
    layer_.paint(items, painter, unit);
    if (const auto& draft = editor.draft())
        AnnotateRenderer::draw({std::make_shared<const K::AnnotateItem>(*draft)}, painter, unit);
    painter.restore();

    // The selection's frame, unclipped: at the picture's edge it reaches into the margin.
    const K::AnnotateItem* selected = editor.selected();
    if (!selected || editor.editing()) return;
    const K::Rect b = selected->bounds(unit, editor.measurer());
    const QRectF r =
        QRectF(f.left() + s * b.minX(), f.top() + s * b.minY(), s * b.width(), s * b.height()).adjusted(-5, -5, 5, 5);
    QPainterPath frame;
    frame.addRoundedRect(r, 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawPath(frame);
    QPen dashed(toolAccent(), 1.5, Qt::CustomDashLine, Qt::FlatCap);
    dashed.setDashPattern({5 / 1.5, 3 / 1.5}); // in pen widths
    painter.setPen(dashed);
    painter.drawPath(frame);
}

void AnnotateStage::dragged(QPointF from, QPointF to) {
    editor_->dragChanged({from.x(), from.y()}, {to.x(), to.y()});
}

void AnnotateStage::released(QPointF from, QPointF to) {
    if (!inert()) editor_->dragEnded({from.x(), from.y()}, {to.x(), to.y()});
}

} // namespace Kestrand
