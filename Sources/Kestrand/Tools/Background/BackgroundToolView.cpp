/*
 * Builds the controls for framing a photo and keeps them in step with one editor object. A
 * control's action copies the editor's style, alters one field and hands the whole style back; the
 * refresh step then reads the editor and sets the controls from it, so the widgets hold no style
 * of their own. Rendering, saving and the file panel reach the editor as service functions given
 * at construction. Tables of rows fix the order of buttons, chips and sliders, and later code
 * finds widgets by that same index.
 */
#include "Kestrand/Tools/Background/BackgroundToolView.hpp"

#include "Kestrand/Tools/Background/BackgroundRenderer.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPreviewCanvas.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FilePicker.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QColor qColour(const K::BackgroundFill::RGBA& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b)); }

// Drops the fraction as the renderer does for its canvas, so 1200.9 reads "1200" here and is saved
// 1200 wide. Infinity and NaN read "0", because converting them to an integer is undefined.
std::string whole(double value) { return std::to_string(std::isfinite(value) ? (long long)(value) : 0); }

// These rows drive both the header buttons and the canvas chips. Buttons, chip titles and the
// highlighting in refresh() all go by row position, so a new shape is added here and to the icon
// check below.
struct ShapeRow {
    K::BackgroundShape shape;
    std::string_view symbol;
};
// The names are checked against the icon table when this compiles.
constexpr ShapeRow shapeRows[] = {
    {K::BackgroundShape::auto_, "rectangle.dashed"},
    {K::BackgroundShape::square, "square"},
    {K::BackgroundShape::landscape, "rectangle"},
    {K::BackgroundShape::portrait, "rectangle.portrait"},
};
// "photo" isn't in the table; makeBackdrop() draws it beside the picture's name.
static_assert(IconTable::glyph("rectangle.dashed") && IconTable::glyph("square") && IconTable::glyph("rectangle") &&
              IconTable::glyph("rectangle.portrait") && IconTable::glyph("photo"));

// "자동" is the one shape title that is a word; the ratios read the same everywhere.
std::string shapeTitle(K::BackgroundShape shape) {
    return shape == K::BackgroundShape::auto_ ? t("tool.background.shape.auto") : K::backgroundShapeTitle(shape);
}

// The numbers are the segment positions and must agree with the cases of setFillKind() and the
// visibility tests in refresh(). A fill that is neither gradient nor solid counts as a picture.
int fillKind(const K::BackgroundFill& fill) { return fill.asGradient() ? 0 : fill.asSolid() ? 1 : 2; }

} // namespace

void BackgroundToolView::registerKind() {
    // Registers a factory, not a view: each call makes a new view for the context it is given,
    // with no parent set.
    ToolLauncher::registerView(K::ToolWindowKind::background,
                               [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
                                   return new BackgroundToolView(context);
                               });
}

std::string BackgroundToolView::canvasLine(K::Size fullSize, const K::BackgroundStyle& style) {
    // Written as a negated comparison so that a NaN width is caught too; `width <= 0` would let it
    // through.
    if (!(fullSize.width > 0)) return {};
    const K::Size canvas = K::backgroundLayout(fullSize, style).canvas;
    return whole(canvas.width) + " × " + whole(canvas.height) + " px";
}

// The editor is made before the controls, since their getters and the swatches' painting read it.
// Placing and following come last, when every widget that refresh() touches exists.
BackgroundToolView::BackgroundToolView(std::shared_ptr<K::ToolContext> context, QWidget* parent)
    : ToolView(std::move(context), parent) {
    chooseColour = [this](const QColor& current) {
        return QColorDialog::getColor(current, this, q(t("tool.background.colour")));
    };
    choosePicture = [this](const std::string& message) -> std::optional<K::fs::path> {
        const QStringList files = FilePicker::chooseToRead(
            this, q(message), FilePicker::typeFilter(q(t("tool.background.kind.picture")), QStringLiteral("image/")), false);
        if (files.isEmpty()) return std::nullopt;
        return K::fs::path(files.first().toStdString());
    };
    K::BackgroundEditor::Services services;
    services.render = BackgroundRenderer::render;
    services.export_ = BackgroundRenderer::export_;
    QPointer<BackgroundToolView> self(this);
    // The editor is shared through editor(), so it can outlive this view; the guarded pointer then
    // turns the request into "nothing chosen". The member is looked up at call time, so replacing
    // choosePicture after construction takes effect.
    services.choose = [self](const std::string& message) -> std::optional<K::fs::path> {
        if (!self || !self->choosePicture) return std::nullopt;
        return self->choosePicture(message);
    };
    editor_ = K::BackgroundEditor::make(std::move(services));

    // Header.
    for (const ShapeRow& row : shapeRows)
        shapeButtons_.push_back(headerButton(
            std::string(row.symbol), [shape = row.shape] { return t("tool.background.canvasNamed", shapeTitle(shape)); },
            std::nullopt, [this, shape = row.shape] { change([shape](auto& s) { s.shape = shape; }); }));

    // The stage colour shows around the preview; the backdrop fills the picture, so no checkerboard.
    stage_ = new ToolPreviewCanvas({32, 6, 2, 0.12, false, "tool.background.preview", "tool.background.opening"}, this);

    // Backdrop.
    fillKinds_ = new ToolSegments({QString(), QString(), QString()}, {}, this);
    fillKinds_->onChosen([this](int index) { setFillKind(index); });
    auto* backdropSection = new InspectorSection({}, std::nullopt, toolColumn({fillKinds_, makeBackdrop()}, 10, this), this);

    // Shape.
    struct SliderRow {
        const char* title;
        double K::BackgroundStyle::*field;
        double upper;
        bool percent;
    };
    // In the order of sliders_, whose titles are set by index further down. Static, because the
    // text block reads the table and may run after the constructor has returned.
    static constexpr SliderRow sliderRows[] = {{"tool.background.padding", &K::BackgroundStyle::padding, 30, true},
                                               {"tool.background.radius", &K::BackgroundStyle::radius, 25, true},
                                               {"tool.background.shadow", &K::BackgroundStyle::shadow, 100, false}};
    std::vector<QWidget*> shapeItems;
    for (const SliderRow& row : sliderRows) {
        // Sliders work in hundredths while the style holds fractions: 0.12 shows as 12, and moving
        // the radius to its end, 25, stores 0.25. The member pointer lets one pair of functions
        // serve all three fields.
        auto* slider = new ToolSlider(
            {},
            {[this, field = row.field] { return editor_->style().*field * 100; },
             [this, field = row.field](const double& v) { change([field, v](auto& s) { s.*field = v / 100; }); }},
            {0, row.upper}, std::nullopt,
            [percent = row.percent](double v) { return whole(v) + (percent ? "%" : ""); }, [](bool) {}, this);
        slider->slider()->setFocusPolicy(Qt::NoFocus);
        sliders_.push_back(slider);
        shapeItems.push_back(slider);
    }
    auto* shapeSection = new InspectorSection({}, std::nullopt, toolColumn(shapeItems, 10, this), this);

    // Canvas.
    std::vector<std::pair<K::BackgroundShape, std::string>> shapes;
    // Titles start empty and are filled in by the text block below, in this same row order.
    for (const ShapeRow& row : shapeRows) shapes.emplace_back(row.shape, std::string());
    chips_ = makeToolChips<K::BackgroundShape>(
        std::move(shapes),
        {[this] { return editor_->style().shape; },
         [this](const K::BackgroundShape& shape) { change([shape](auto& s) { s.shape = shape; }); }},
        4, this);
    auto* canvasSection = new InspectorSection({}, std::nullopt, chips_, this);

    // Batch.
    batch_ = new ToolSegments({QString(), QString()}, {}, this);
    // Segment 0 means one style for all files and 1 a style for each; refresh() maps it back the
    // same way.
    batch_->onChosen([this](int index) { editor_->setSameForAll(index == 0); });
    batchSection_ = new InspectorSection({}, std::nullopt, batch_, this);

    auto* warningLine = notice(ToolNotice::Kind::warning, [this] { return editor_->backdropError(); });
    auto* errorLine = notice(ToolNotice::Kind::error, [this] { return editor_->error(); });

    // Captures the section pointers by value, since those local variables are gone once the
    // constructor returns while the sections themselves live on as children of the view.
    say([=, this] {
        fillKinds_->setTexts({q(t("tool.background.kind.gradient")), q(t("tool.background.kind.solid")),
                              q(t("tool.background.kind.picture"))},
                             q(t("tool.background.kind")));
        backdropSection->setTitle(t("tool.background.section.backdrop"));
        for (std::size_t i = 0; i < sliders_.size(); ++i) sliders_[i]->setTitle(t(sliderRows[i].title));
        shapeSection->setTitle(t("tool.background.section.shape"));
        std::vector<std::string> titles;
        for (const ShapeRow& row : shapeRows) titles.push_back(shapeTitle(row.shape));
        chips_->setTitles(titles);
        canvasSection->setTitle(t("tool.background.section.canvas"));
        batch_->setTexts({q(t("tool.background.same")), q(t("tool.background.each"))}, q(t("tool.background.apply")));
        batchSection_->setTitle(t("tool.background.section.batch"));
    });

    batchFooter(std::nullopt, [this] { save(); });

    std::vector<QWidget*> inspector{backdropSection, shapeSection, canvasSection};
    // Written with `this->` because the parameter of the same name hides the method and has
    // already been moved from. With one file the batch section is left out of the inspector, and
    // it must be hidden explicitly: as a child of the view it would otherwise show up outside the
    // layout.
    if (this->context()->files.size() >= 2) inspector.push_back(batchSection_);
    else batchSection_->hide();
    inspector.push_back(warningLine);
    inspector.push_back(errorLine);
    place(inspectorWidth, {{}, stage_, inspector, {}});
    follow(editor_);
}

BackgroundToolView::~BackgroundToolView() = default;

// Stacks the controls of all three fill kinds in one column; refresh() shows the one that fits the
// current fill. Called while the constructor runs, after editor_ is set.
QWidget* BackgroundToolView::makeBackdrop() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);

    // The preset swatches.
    swatchGrid_ = new QWidget(box);
    auto* grid = new QGridLayout(swatchGrid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(swatchGap);
    const auto& presets = K::BackgroundStyle::gradients();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const K::BackgroundGradient& preset = presets[i];
        const int index = int(i);
        auto* swatch = new PressableButton(
            0.96,
            [this, index, a = qColour(preset.a), b = qColour(preset.b)](QPainter& painter, const QRectF& r) {
                // The style is read at each painting, so choosing another preset needs just a
                // repaint, not a new button. With a solid or picture fill `g` is null and no
                // swatch is marked.
                const K::BackgroundStyle style = editor_->style();
                const auto* g = style.fill.asGradient();
                const bool selected = g && g->index == index;
                QLinearGradient fill(r.topLeft(), r.bottomRight());
                fill.setColorAt(0, a);
                fill.setColorAt(1, b);
                QPainterPath shape;
                shape.addRoundedRect(r, swatchRadius, swatchRadius);
                painter.fillPath(shape, fill);
                // The border lies inside the shape.
                const qreal w = selected ? selectedBorder : plainBorder;
                // A pen is centred on its path, so the path moves in by half the width. For the
                // selected 2.5 border that is 1.25, and the corner radius drops from 8 to 6.75 to
                // stay parallel with the outer edge.
                const QRectF inner = r.adjusted(w / 2, w / 2, -w / 2, -w / 2);
                QPen pen(selected ? toolAccent() : toolPrimary(*swatchGrid_, 0.10), w);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(inner, swatchRadius - w / 2, swatchRadius - w / 2);
            },
            swatchGrid_);
        swatch->setFocusPolicy(Qt::NoFocus);
        // The small minimum lets the four columns shrink with the inspector, while the height
        // stays fixed.
        swatch->setMinimumSize(swatchMinWidth, swatchHeight);
        swatch->setMaximumHeight(swatchHeight);
        swatch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        say([swatch, key = preset.key] {
            swatch->setToolTip(q(t(key)));
            swatch->setAccessibleName(q(t("tool.background.gradientNamed", t(key))));
        });
        connect(swatch, &QAbstractButton::clicked, this,
                [this, index] { change([index](auto& s) { s.fill = K::BackgroundFill::gradient(index); }); });
        // Filled row by row: with four columns, index 5 lands in row 1, column 1.
        grid->addWidget(swatch, index / swatchColumns, index % swatchColumns);
        swatches_.push_back(swatch);
    }
    // Equal stretch keeps the columns the same width whatever each one holds.
    for (int c = 0; c < swatchColumns; ++c) grid->setColumnStretch(c, 1);
    layout->addWidget(swatchGrid_);

    // The colour well.
    colourWell_ = new QPushButton(box);
    say([this] { colourWell_->setText(q(t("tool.background.colour"))); });
    // Keeps Enter from pressing this button when the view sits in a dialog.
    colourWell_->setAutoDefault(false);
    colourWell_->setFocusPolicy(Qt::NoFocus);
    QFont twelve = colourWell_->font();
    twelve.setPixelSize(12);
    colourWell_->setFont(twelve);
    connect(colourWell_, &QPushButton::clicked, this, [this] { pickColour(); });
    layout->addWidget(colourWell_, 0, Qt::AlignLeft);

    // The backdrop picture.
    pictureRow_ = new QWidget(box);
    auto* row = hbox(pictureRow_, 6);
    auto* symbol = new QLabel(pictureRow_);
    // The symbol is as tall as a line of the 12-pixel text, so it lines up with the file name.
    const int side = QFontMetrics(twelve).height();
    symbol->setPixmap(SymbolIcons::draw(IconTable::glyph("photo"), toolSecondaryInk(*this), side, devicePixelRatioF()));
    symbol->setFixedSize(side, side);
    pictureName_ = new ToolMiddleText(12, QFont::Normal, false, pictureRow_);
    change_ = new QPushButton(pictureRow_);
    say([this] { change_->setText(q(t("tool.background.change"))); });
    change_->setAutoDefault(false);
    change_->setFocusPolicy(Qt::NoFocus);
    toolSecondary(*change_);
    // Asks the editor instead of opening the panel here, the same route as choosing the picture
    // segment.
    connect(change_, &QPushButton::clicked, this, [this] { editor_->pickPicture(); });
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(pictureName_, 1, Qt::AlignVCenter);
    row->addWidget(change_, 0, Qt::AlignVCenter);
    layout->addWidget(pictureRow_);
    return box;
}

// Edits a copy and hands the style back in one piece, so the editor never sees a half-made change
// and the other fields keep their values. The edit runs before this returns, which lets callers
// capture locals by reference.
void BackgroundToolView::change(const std::function<void(K::BackgroundStyle&)>& edit) {
    K::BackgroundStyle s = editor_->style();
    edit(s);
    editor_->setStyle(s);
}

void BackgroundToolView::setFillKind(int kind) {
    switch (kind) {
    case 0: return change([](auto& s) { s.fill = K::BackgroundFill::gradient(0); });
    case 1: return change([](auto& s) { s.fill = K::BackgroundFill::solid({0.96, 0.96, 0.97}); });
    case 2: editor_->pickPicture(); refreshAll(); return; // the control shows the fill again after a cancel
    // Any other index leaves the fill as it is.
    default: return;
    }
}

void BackgroundToolView::pickColour() {
    if (!chooseColour) return;
    const K::BackgroundStyle style = editor_->style();
    const auto* solid = style.fill.asSolid();
    // Starts from the present solid colour, or from white when the fill is of another kind.
    const QColor chosen = chooseColour(solid ? qColour(solid->colour) : QColor(Qt::white));
    // The panel gives no colour when cancelled.
    if (!chosen.isValid()) return;
    // A colour can come in another model such as HSV, so it is converted before its channels are
    // read. Opacity is not carried over.
    QColor rgb = chosen.toRgb();
    if (!rgb.isValid()) rgb = Qt::white;
    const auto part = [](float v) { return std::clamp(double(v), 0.0, 1.0); };
    change([&](auto& s) {
        s.fill = K::BackgroundFill::solid({part(rgb.redF()), part(rgb.greenF()), part(rgb.blueF())});
    });
}

void BackgroundToolView::save() { editor_->save(context()); }

// Puts this view's editor into the context, where code that holds only the context can reach it.
void BackgroundToolView::appear() { context()->editor = editor_; }

void BackgroundToolView::loadCurrent() {
    // With no current file the editor keeps what it has.
    if (const auto current = context()->current()) editor_->load(*current);
}

// Data flows one way here, from the editor to the widgets. The style is copied once at the top, so
// all controls show the same state.
void BackgroundToolView::refresh() {
    const K::BackgroundEditor& e = *editor_;
    const K::BackgroundStyle s = e.style();
    // Uses the photo's full size, not the preview's, so the line gives the pixels of the saved
    // canvas.
    showFile(canvasLine(e.fullSize(), s));
    for (std::size_t i = 0; i < shapeButtons_.size(); ++i) shapeButtons_[i]->setOn(shapeRows[i].shape == s.shape);

    stage_->show(e.preview(), e.error());

    const int kind = fillKind(s.fill);
    fillKinds_->setCurrent(kind);
    // The kind is 0, 1 or 2, so exactly one of the swatches, the colour well and the picture row
    // is visible.
    swatchGrid_->setVisible(kind == 0);
    // The selected border is decided while painting, so the swatches must be repainted whenever
    // the fill may have changed.
    for (QAbstractButton* swatch : swatches_) swatch->update();
    colourWell_->setVisible(kind == 1);
    if (const auto* solid = s.fill.asSolid()) paintColourWell(*colourWell_, qColour(solid->colour));
    pictureRow_->setVisible(kind == 2);
    // The name and tooltip change only for a picture fill; for the other kinds the hidden row
    // keeps its last text.
    if (const auto* picture = s.fill.asPicture()) {
        pictureName_->setText(q(picture->file.filename().string()));
        pictureName_->setToolTip(q(picture->file.string()));
    }
    for (ToolSlider* slider : sliders_) slider->refresh();
    chips_->refresh();
    batch_->setCurrent(e.sameForAll() ? 0 : 1);

    // Saving stays disabled until the editor has a proxy image, as when no photo has loaded yet.
    footer()->setPrimaryEnabled(e.proxy() != nullptr);
    footer()->setBusy(e.busy());
}

} // namespace Kestrand
