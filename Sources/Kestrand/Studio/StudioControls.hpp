#pragma once
// The small controls the studio's sections share: headings, captions, small
// and prominent buttons, the name field and a tinted symbol on its own fill.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <string>

class QLayout;
class QVBoxLayout;
class QPainter;
class QLineEdit;

namespace KestCore {
struct Profile;
}

namespace Kestrand {
class PressableButton;
}

namespace Kestrand::StudioControls {

// Headline: 13 pt semibold in the ink colour.
QLabel* heading(const QString& text, QWidget* parent);
// A line of text at `points` in the ink or secondary ink colour.
QLabel* text(const QString& text, double points, QFont::Weight weight, bool secondary, QWidget* parent);
// Small control size: the house's bordered button, a faint fill in rounded corners with room
// around its text (and, with a menu, a chevron after it).
QPushButton* smallButton(const QString& text, QWidget* parent);
// The small button's look, for views that paint their buttons themselves (the queue's rows).
QSize smallButtonSize(const QString& text, bool menu = false);
void paintSmallButton(QPainter& painter, const QRect& frame, const QString& text, bool down, bool enabled, bool dark,
                      bool menu = false);
// Bordered and prominent: accent fill, white text.
QPushButton* prominentButton(const QString& text, QWidget* parent);
QLineEdit* nameField(const QString& placeholder, QWidget* parent);
// A saved chain's texts in its row: the name at `nameWeight` over the summary of its steps,
// which a chain without steps leaves out.
QVBoxLayout* chainTexts(const KestCore::Profile& chain, QFont::Weight nameWeight, QWidget* parent);
// Gives the ink colours of the widget's scheme to a label made by `text` or `heading`.
void recolour(QWidget* root);
// Empties a layout that is rebuilt: its widgets leave the tree at once (a lookup by name
// must not find them) and are deleted once a click on one of them returned.
void clear(QLayout* layout);
// Hides the rows of a list that is made again. A row's own button may be the one being clicked
// now, so the old rows are deleted once it is done.
void retireRows(QWidget& list);

// A row's faint fill in rounded corners: black at 3.2 % in the light scheme, white at 5.5 % in the dark.
class FaintRow : public QWidget {
public:
    FaintRow(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal radius_;
};

// A one-line label cut in the middle when it is too narrow; the whole text is its tooltip.
class MiddleLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setWhole(const QString& text);
    const QString& whole() const { return whole_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString whole_;
};

enum class Ink { primary, secondary, tertiary };
// A symbol-only button (scale 0.96) in an 18 x 18 frame that is all hit area; dimmed while disabled.
PressableButton* symbolButton(std::string symbol, double points, Ink ink, QWidget* parent);

// A symbol in a tint over a rounded fill of the same tint (fill alpha 0: none).
class SymbolTile : public QWidget {
public:
    SymbolTile(std::string symbol, double points, QSize size, qreal radius, qreal fillAlpha, QWidget* parent);
    void setTint(const QColor& tint);
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string symbol_;
    double points_;
    QSize size_;
    qreal radius_;
    qreal fillAlpha_;
    QColor tint_;
};

} // namespace Kestrand::StudioControls
