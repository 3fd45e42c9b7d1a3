#pragma once
// The shared controls of tool windows and option dialogs: header buttons and
// the file label, inspector sections, sliders, switches, chips and key hints.
// Values the owner keeps are reached through bindings; nothing here keeps
// state of its own except the icon button's hover.
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QSlider;

namespace Kestrand {

template <typename T> struct ToolBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// The scheme's text colours as the widget's palette gives them.
QColor toolPrimary(const QWidget& widget, qreal alpha = 1);
QColor toolSecondaryInk(const QWidget& widget, qreal alpha = 1);

// Close, skip, cancel and the small choose buttons: tinted with the primary
// text colour instead of the accent the window content carries.
void toolSecondary(QWidget& widget);

// The items one under another, `spacing` apart, without margins: an inspector section's content.
QWidget* toolColumn(std::vector<QWidget*> items, int spacing, QWidget* parent, Qt::Alignment alignment = {});

// A small line in the secondary colour (a hint under a control, a count in the footer).
QLabel* toolNote(const std::string& text, int pixelSize, bool wrap, QWidget* parent, qreal alpha = 1);

// A colour well: the button's icon becomes a swatch of `colour` with a faint outline.
void paintColourWell(QPushButton& well, const QColor& colour);

// The one main button of a tool window or dialog ("압축", "확인", the footer's
// save): filled with the tools' accent while it can be pressed, plain while it
// cannot, shrinking a little while held. It is as wide as its text is in the
// longest of the languages, so no text touches its edge and the footer does
// not move when the language changes.
class ToolPrimaryButton : public QPushButton {
public:
    static constexpr int paddingX = 14, paddingY = 5, pixelSize = 13;
    static constexpr qreal radius = 6;
    // `widthKeys` name the texts it may show; their translations set its width.
    ToolPrimaryButton(const QString& text, std::vector<std::string> widthKeys, QWidget* parent = nullptr);
    PressableButtonStyle& pressStyle() { return style_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The widest text it is sized for, in any language.
    qreal widestText() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    std::vector<std::string> widthKeys_;
    PressableButtonStyle style_;
    bool hovered_ = false;
};

// A text line whose digits sit in cells of one width, so counters do not
// shimmy; with a capsule it draws the header's counter pill.
class ToolDigitsText : public QWidget {
public:
    struct Capsule {
        qreal horizontal = 6, vertical = 2, alpha = 0.07;
    };
    ToolDigitsText(QString text, int pixelSize, QFont::Weight weight, std::optional<Capsule> capsule = std::nullopt,
                   QWidget* parent = nullptr);
    void setText(QString text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    std::optional<Capsule> capsule_;
};

// One line shortened in its middle to the width it is given ("노래 s…g.mp3"),
// never cut off at its end.
class ToolMiddleText : public QWidget {
public:
    ToolMiddleText(int pixelSize, QFont::Weight weight, bool secondary = false, QWidget* parent = nullptr);
    void setText(QString text);
    QString text() const { return text_; }
    // The text as it fits now.
    QString shown() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    bool secondary_;
};

// A message wrapped into lines and centred, placed in a column with an alignment: as wide as
// its longest line up to `maxWidth` and as tall as its lines there, for every text it is given.
// (A plain wrapped label placed that way keeps the width it had when it was made, one word
// when that was empty, and shows only its first line.)
class ToolCentredText : public QLabel {
public:
    ToolCentredText(const QString& text, int pixelSize, int maxWidth, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The layout asks for the column's width; the text gets only its own.
    int heightForWidth(int width) const override;

private:
    int preferredWidth() const;
    int maxWidth_;
};

class ToolIconButton : public QAbstractButton {
public:
    struct Fields {
        std::string symbol;
        std::string label;
        std::optional<std::string> shortcut;
        bool isOn = false;
        bool enabled = true;
    };
    static constexpr QSize boxSize{30, 28};
    static constexpr qreal radius = 7;

    ToolIconButton(Fields fields, std::function<void()> action, QWidget* parent = nullptr);
    void setOn(bool on);
    // What its tip and assistive technology say.
    void setLabel(const std::string& label, const std::optional<std::string>& shortcut);
    bool isOn() const { return isChecked(); }
    bool hovered() const { return hovered_; }
    PressableButtonStyle& pressStyle() { return style_; }
    QSize sizeHint() const override { return boxSize; }
    // "label (shortcut)", or the label alone.
    static QString helpText(const std::string& label, const std::optional<std::string>& shortcut);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    // The on state belongs to the owner; a click never flips it here.
    void nextCheckState() override {}

private:
    char32_t glyph_ = 0;
    bool hovered_ = false;
    PressableButtonStyle style_;
};

// 1 × 18 in the hairline colour, 4 clear on either side.
class ToolBarSeparator : public QWidget {
public:
    explicit ToolBarSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The current file's name (shortened in its middle), the batch counter in a
// capsule and a short detail; the last two only when not empty.
class ToolFileLabel : public QWidget {
public:
    ToolFileLabel(std::string name, std::string counter, std::string detail, QWidget* parent = nullptr);
    void set(std::string name, std::string counter, std::string detail);
    QString name() const { return name_; }
    QString counter() const;
    QString detail() const;
    // The name as it fits now.
    QString shownName() const;
    bool counterShown() const;
    bool detailShown() const;

private:
    class Name;
    QString name_;
    Name* nameView_;
    ToolDigitsText* counter_;
    ToolDigitsText* detail_;
};

// A titled block of the inspector column.
class InspectorSection : public QWidget {
public:
    InspectorSection(std::string title, std::optional<std::string> trailing, QWidget* content,
                     QWidget* parent = nullptr);
    void setTrailing(std::optional<std::string> trailing);
    void setTitle(const std::string& title);
    QString title() const;

private:
    QLabel* title_;
    ToolDigitsText* trailing_;
};

class ToolSlider : public QWidget {
public:
    using Format = std::function<std::string(double)>;
    // Half away from zero to a whole number.
    static std::string defaultFormat(double value);

    ToolSlider(
        std::string title, ToolBinding<double> value, std::pair<double, double> range,
        std::optional<double> step = std::nullopt, Format format = defaultFormat,
        std::function<void(bool)> onEditingChanged = [](bool) {}, QWidget* parent = nullptr);
    // Reads the binding again, after the owner changed the value.
    void refresh();
    void setTitle(const std::string& title);
    QSlider* slider() const { return slider_; }
    QString shownValue() const;
    // What a drag to `v` stores.
    void drag(double v);

private:
    ToolBinding<double> value_;
    double lower_, upper_;
    std::optional<double> step_;
    Format format_;
    std::function<void(bool)> onEditingChanged_;
    QLabel* title_ = nullptr;
    QSlider* slider_;
    ToolDigitsText* shown_;
    bool refreshing_ = false;
};

// A painted switch in the mini size.
class ToolSwitch : public QAbstractButton {
public:
    static constexpr QSize switchSize{26, 15};
    explicit ToolSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return switchSize; }

protected:
    void paintEvent(QPaintEvent*) override;
};

class ToolToggle : public QWidget {
public:
    ToolToggle(std::string title, ToolBinding<bool> isOn, QWidget* parent = nullptr);
    void refresh();
    void setTitle(const std::string& title);
    ToolSwitch* toggle() const { return switch_; }

private:
    ToolBinding<bool> isOn_;
    QLabel* title_ = nullptr;
    ToolSwitch* switch_;
};

// A grid of equal columns of choice chips. Chips are told apart by position;
// pressing one writes its index, also when it is already chosen.
class ToolChipGrid : public QWidget {
public:
    static constexpr int gap = 6;
    ToolChipGrid(std::vector<std::string> titles, std::function<bool(int)> selected, std::function<void(int)> choose,
                 int columns, QWidget* parent = nullptr);
    void refresh();
    // One title for each chip, in their order.
    void setTitles(const std::vector<std::string>& titles);
    const std::vector<QAbstractButton*>& chips() const { return chips_; }
    int rows() const;

private:
    std::function<bool(int)> selected_;
    std::vector<QAbstractButton*> chips_;
    int columns_;
};

template <typename T> ToolChipGrid* makeToolChips(std::vector<std::pair<T, std::string>> items,
                                                  ToolBinding<T> selection, int columns, QWidget* parent = nullptr) {
    std::vector<std::string> titles;
    for (const auto& item : items) titles.push_back(item.second);
    auto values = std::make_shared<std::vector<T>>();
    for (auto& item : items) values->push_back(std::move(item.first));
    return new ToolChipGrid(
        std::move(titles), [values, selection](int i) { return selection.get() == (*values)[i]; },
        [values, selection](int i) { selection.set((*values)[i]); }, columns, parent);
}

class KeyCap : public QWidget {
public:
    explicit KeyCap(std::string key, QWidget* parent = nullptr);
    QString key() const { return key_; }
    // A key named by a word ("드래그") is said again in a new language.
    void setKey(const std::string& key);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString key_;
};

class KeyHintRow : public QWidget {
public:
    static constexpr int spacing = 4;
    KeyHintRow(std::vector<std::string> keys, std::string text, QWidget* parent = nullptr);
    QLabel* textLabel() const { return said_; }
    const std::vector<KeyCap*>& caps() const { return caps_; }

private:
    std::vector<KeyCap*> caps_;
    QLabel* said_ = nullptr;
};

// The application's segmented control in the inspector's small size; its
// segments take no focus, so the window's keys stay with the tool.
class ToolSegments : public SegmentedControl {
public:
    // `label` is what assistive technology names the whole control by.
    ToolSegments(const QStringList& options, const QString& label, QWidget* parent = nullptr);
    // New texts for the segments there are, in their order, and for the whole.
    void setTexts(const QStringList& options, const QString& label);
};

} // namespace Kestrand
