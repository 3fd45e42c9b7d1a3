#include "Kestrand/Settings/GestureEditor.hpp"

#include "Kestrand/Settings/KeyRecorderButton.hpp"
#include "Kestrand/Settings/ModifierToggles.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/SystemKit/Gestures/GesturePageRules.hpp"
#include "KestCore/SystemKit/Gestures/RecorderState.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace Kestrand {

namespace {

using namespace KestCore;
using L10n::t;

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The choices of an enumeration in its own order, titled by prefix + raw value.
template <class Enum> QComboBox* choices(const char* prefix) {
    auto* box = new QComboBox;
    for (const auto& [value, raw] : RawEnum<Enum>::cases) box->addItem(qtext(t(prefix + std::string(raw))));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Gives the row that choices made for this value, since both walk the cases in the same order. A
// value not among the cases gives row 0.
template <class Enum> int indexOf(Enum value) {
    int at = 0;
    for (const auto& [each, raw] : RawEnum<Enum>::cases) {
        if (each == value) return at;
        ++at;
    }
    return 0;
}

// The reverse of indexOf. A combo box with no selection reports -1, which is raised to 0 and so
// gives the first case. There is no upper check: the index has to come from a box filled by
// choices for the same Enum.
template <class Enum> Enum valueAt(int index) {
    return RawEnum<Enum>::cases[static_cast<std::size_t>(std::max(index, 0))].first;
}

void choose(QComboBox* box, int index) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
}

// A label whose digits keep one width, so that the slider beside it does not move as they change.
class DigitsLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetricsF metrics(font());
        // Centres the line of text vertically. With a height of 20, a font height of 16 and an
        // ascent of 12, the baseline lies at (20 - 16) / 2 + 12 = 14. Since QLabel's own painting
        // is skipped, its alignment has no effect and the text starts at x = 0.
        const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        drawFixedDigits(painter, QPointF(0, baseline), text(), font(), palette().color(QPalette::WindowText));
    }
};

// A titled picker sized to its content.
QWidget* titled(const char* title, QComboBox* picker) {
    QWidget* row = plainRow(6);
    auto* label = new QLabel(qtext(t(title)));
    rowLayout(row)->addWidget(label);
    rowLayout(row)->addWidget(picker);
    picker->setAccessibleName(label->text());
    return row;
}

// A slider beside its 170-wide label, at most 280 wide.
QWidget* tuning(DigitsLabel*& label, QSlider*& slider, int from, int to) {
    // The new label and slider are handed back through the two reference parameters, while the
    // returned group holds them as children. Setting the range can move a new slider off 0 and
    // emit valueChanged, so the constructor connects its handlers later.
    QWidget* group = plainRow(12);
    group->setMaximumWidth(280);
    label = new DigitsLabel;
    label->setFixedWidth(170);
    slider = new QSlider(Qt::Horizontal);
    slider->setRange(from, to);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    rowLayout(group)->addWidget(label);
    rowLayout(group)->addWidget(slider, 1);
    return group;
}

QString thresholdText(double points) {
    // The whole part, as the label shows it: a stored 4.5 reads 4.
    return qtext(t("shortcuts.threshold", std::to_string(static_cast<long long>(std::trunc(points)))));
}

// Two decimals match the precision to which the hold slider's handler rounds: 0.5 is shown as
// 0.50.
QString holdText(double seconds) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.2f", seconds);
    return qtext(t("shortcuts.hold", std::string(digits)));
}

} // namespace

GestureEditor::GestureEditor(GestureDefinition definition, QWidget* parent)
    : QWidget(parent), definition_(std::move(definition)) {
    const ThemeContext theme = themeOf(this);
    auto* column = vbox(this, 10, {0, 4, 0, 4});
    Controls& c = controls_;

    QWidget* head = plainRow(10);
    c.enabled = new SettingsSwitch;
    c.enabled->setAccessibleName(qtext(t("shortcuts.enabled")));
    c.summary = new QLabel;
    c.summary->setTextFormat(Qt::PlainText);
    c.summary->setFont(menuFont(14 * theme.uiZoom, QFont::DemiBold));
    c.kind = choices<GestureKind>("gesture.kind.");
    c.kind->setAccessibleName(qtext(t("shortcuts.kind")));
    c.remove = new QToolButton;
    c.remove->setAutoRaise(true);
    c.remove->setIcon(SymbolIcons::icon(IconTable::glyph("trash"), palette().color(QPalette::WindowText)));
    c.remove->setAccessibleName(qtext(t("common.remove")));
    c.remove->setToolTip(c.remove->accessibleName());
    rowLayout(head)->addWidget(c.enabled);
    rowLayout(head)->addWidget(c.summary);
    rowLayout(head)->addStretch(1);
    rowLayout(head)->addWidget(c.kind);
    rowLayout(head)->addWidget(c.remove);
    column->addWidget(head);

    QWidget* input = plainRow(14);
    c.modifiers = new ModifierToggles(definition_.modifiers);
    c.recorder = new KeyRecorderButton(definition_.keyCode);
    c.button = choices<GestureMouseButton>("gesture.button.");
    c.buttonGroup = titled("shortcuts.button", c.button);
    rowLayout(input)->addWidget(c.modifiers);
    rowLayout(input)->addWidget(c.recorder);
    rowLayout(input)->addWidget(c.buttonGroup);
    rowLayout(input)->addStretch(1);
    column->addWidget(input);

    QWidget* tune = plainRow(14);
    DigitsLabel* thresholdLabel = nullptr;
    DigitsLabel* holdLabel = nullptr;
    c.thresholdGroup = tuning(thresholdLabel, c.threshold, 2, 20);
    c.holdGroup = tuning(holdLabel, c.hold, static_cast<int>(std::lround(0.2 / holdStep)),
                         static_cast<int>(std::lround(1.5 / holdStep)));
    c.thresholdLabel = thresholdLabel;
    c.holdLabel = holdLabel;
    rowLayout(tune)->addWidget(c.thresholdGroup, 1);
    rowLayout(tune)->addWidget(c.holdGroup, 1);
    rowLayout(tune)->addStretch(0);
    column->addWidget(tune);

    QWidget* where = plainRow(14);
    c.scope = choices<GestureScope>("gesture.scope.");
    c.face = choices<GestureFace>("gesture.face.");
    c.clipboard = new QCheckBox(qtext(t("shortcuts.clipboard")));
    rowLayout(where)->addWidget(titled("shortcuts.scope", c.scope));
    rowLayout(where)->addWidget(titled("shortcuts.face", c.face));
    rowLayout(where)->addStretch(1);
    column->addWidget(where);
    // On a line of its own: beside the two pickers the English and Japanese rows are wider
    // than the settings window.
    column->addWidget(c.clipboard);

    const QColor warning = colorFromHex("#C7801F").value_or(systemPurple());
    const double caption = 10 * theme.uiZoom;
    const auto warningRow = [&](QLabel*& text, bool wrap) {
        QWidget* row = plainRow(4);
        auto* mark = new QLabel;
        mark->setPixmap(SymbolIcons::draw(IconTable::glyph("exclamationmark.triangle"), warning,
                                          static_cast<int>(std::lround(caption + 2)), devicePixelRatioF()));
        text = new QLabel;
        text->setTextFormat(Qt::PlainText);
        text->setFont(menuFont(caption, QFont::Normal));
        text->setWordWrap(wrap);
        setTextColour(*text, warning);
        if (wrap) {
            rowLayout(row)->addWidget(mark, 0, Qt::AlignTop);
            rowLayout(row)->addWidget(text, 1);
        } else {
            rowLayout(row)->addWidget(mark);
            rowLayout(row)->addWidget(text);
            rowLayout(row)->addStretch(1);
        }
        column->addWidget(row);
        return row;
    };
    c.problem = warningRow(c.problemText, false);
    c.windowManager = warningRow(c.windowManagerText, true);
    c.windowManager->setVisible(false);

    // Drawn faded while off; its controls stay usable.
    c.opacity = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(c.opacity);

    connect(c.enabled, &QAbstractButton::toggled, this,
            [this](bool on) { write([on](GestureDefinition& d) { d.enabled = on; }); });
    connect(c.kind, &QComboBox::activated, this,
            [this](int index) { write([index](GestureDefinition& d) { d.kind = valueAt<GestureKind>(index); }); });
    connect(c.remove, &QToolButton::clicked, this, [this] {
        if (onRemove) onRemove();
    });
    c.modifiers->onChange = [this](GestureModifiers set) { write([set](GestureDefinition& d) { d.modifiers = set; }); };
    c.recorder->onRecord = [this](const RecorderState::Recorded& recorded) {
        write([recorded](GestureDefinition& d) { d = RecorderState::applied(std::move(d), recorded); });
    };
    connect(c.button, &QComboBox::activated, this, [this](int index) {
        write([index](GestureDefinition& d) { d.button = valueAt<GestureMouseButton>(index); });
    });
    // Only a user's move reaches these: sync sets the sliders with their signals blocked.
    connect(c.threshold, &QSlider::valueChanged, this,
            [this](int value) { write([value](GestureDefinition& d) { d.dragThreshold = value; }); });
    connect(c.hold, &QSlider::valueChanged, this, [this](int value) {
        write([value](GestureDefinition& d) { d.holdTime = std::round(value * holdStep * 100) / 100; });
    });
    connect(c.scope, &QComboBox::activated, this,
            [this](int index) { write([index](GestureDefinition& d) { d.scope = valueAt<GestureScope>(index); }); });
    connect(c.face, &QComboBox::activated, this,
            [this](int index) { write([index](GestureDefinition& d) { d.face = valueAt<GestureFace>(index); }); });
    connect(c.clipboard, &QCheckBox::toggled, this,
            [this](bool on) { write([on](GestureDefinition& d) { d.useClipboard = on; }); });
    sync();
}

void GestureEditor::setWindowManagerNote(const QString& text) {
    controls_.windowManagerText->setText(text);
    controls_.windowManager->setVisible(!text.isEmpty());
}

void GestureEditor::setDefinition(const GestureDefinition& definition) {
    // A host that passes back the definition it just received from onWrite ends here, with no
    // second refresh.
    if (definition == definition_) return;
    definition_ = definition;
    sync();
}

void GestureEditor::write(const std::function<void(GestureDefinition&)>& change) {
    GestureDefinition changed = definition_;
    change(changed);
    // A change that leaves the definition equal ends here: no refresh, and no call to the host.
    if (changed == definition_) return;
    definition_ = changed;
    sync();
    // Called last, when definition_ and the controls already agree with the change. The host gets
    // the local copy, which stays the same even if the callback leads back into setDefinition.
    if (onWrite) onWrite(changed);
}

void GestureEditor::sync() {
    const GestureDefinition& d = definition_;
    Controls& c = controls_;
    {
        const QSignalBlocker quiet(c.enabled);
        c.enabled->setChecked(d.enabled);
    }
    c.summary->setText(qtext(GesturePageRules::summary(d, L10n::language())));
    choose(c.kind, indexOf(d.kind));
    c.modifiers->setModifiers(d.modifiers);
    c.recorder->setKeyCode(d.keyCode);
    choose(c.button, indexOf(d.button));
    {
        const QSignalBlocker quiet(c.threshold);
        // The slider moves in whole points and stops at the ends of its range, while the
        // definition keeps its exact number. A stored 25 puts the slider at 20, and the label
        // still reads 25.
        c.threshold->setValue(static_cast<int>(std::trunc(d.dragThreshold)));
    }
    c.thresholdLabel->setText(thresholdText(d.dragThreshold));
    {
        const QSignalBlocker quiet(c.hold);
        // Shows the nearest step. With the signals blocked, a hold time between two steps is not
        // rounded in the definition until the user moves the slider.
        c.hold->setValue(static_cast<int>(std::lround(d.holdTime / holdStep)));
    }
    c.holdLabel->setText(holdText(d.holdTime));
    choose(c.scope, indexOf(d.scope));
    choose(c.face, indexOf(d.face));
    {
        const QSignalBlocker quiet(c.clipboard);
        c.clipboard->setChecked(d.useClipboard);
    }
    // Which controls show follows the kind; what the others hold stays stored.
    const bool chord = d.kind == GestureKind::keyChord;
    c.recorder->setVisible(chord);
    c.buttonGroup->setVisible(!chord);
    c.thresholdGroup->setVisible(d.kind == GestureKind::drag || d.kind == GestureKind::click);
    c.holdGroup->setVisible(d.kind == GestureKind::hold);
    c.clipboard->setVisible(d.kind != GestureKind::drag);
    // A problem is returned as a text key, which is translated here. Without one the text is
    // cleared and the whole row, mark included, disappears.
    const std::optional<std::string> problem = d.problem();
    c.problemText->setText(problem ? qtext(t(*problem)) : QString());
    c.problem->setVisible(problem.has_value());
    c.opacity->setOpacity(d.enabled ? 1.0 : 0.55);
}

} // namespace Kestrand
