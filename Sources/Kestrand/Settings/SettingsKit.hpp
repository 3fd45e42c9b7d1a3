#pragma once
// One look for every settings page and the phone connect window: a theme
// carried down the widget tree by Themed, cards that frame a group of rows,
// and the switch and picker rows. No state of its own; main thread only.
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace Kestrand {

// What a theme gives the views below it.
struct ThemeContext {
    double cornerRadius = 12;
    double uiZoom = 1.0;
    QColor accent;
    bool dark = false;
    bool reduceMotion = false;
};

// The context of the nearest enclosing Themed, found through parentWidget();
// outside any, radius 12, zoom 1, the system purple and the desktop's scheme.
ThemeContext themeOf(const QWidget* widget);

// A view whose look follows the enclosing theme: told when it is placed under
// a Themed and whenever that theme changes.
class ThemeFollower {
public:
    virtual ~ThemeFollower() = default;
    virtual void themeChanged() = 0;
};

// Carries a theme into `content`: zoom, radius, a default font of 13 × zoom,
// the accent of accentHex (the system purple when it does not convert), the
// fixed light or dark palette or the desktop's, and reduced motion.
class Themed final : public QWidget {
public:
    Themed(KestCore::ThemeSettings theme, QWidget* content, QWidget* parent = nullptr);

    const KestCore::ThemeSettings& theme() const { return theme_; }
    void setTheme(KestCore::ThemeSettings theme);
    const ThemeContext& context() const { return context_; }
    QWidget* content() const { return content_; }

private:
    void apply();

    KestCore::ThemeSettings theme_;
    ThemeContext context_;
    QWidget* content_;
};

// A bare row for a page's own arrangements: no margins, its items `spacing` apart.
QWidget* plainRow(int spacing);
QHBoxLayout* rowLayout(QWidget* plainRow);

// The frame of a page that scrolls: the content resizes with the page, no frame of its own, the
// vertical bar always there so the content's width does not jump as it grows; `sideways` keeps a
// horizontal bar for content that may be wider than the page.
void scrollingPage(QScrollArea& page, bool sideways = false);

// The secondary text colour of a context.
QColor secondaryInk(const ThemeContext& context);
// The red of a refusal shown on a page, as light or dark a context asks.
QColor errorInk(const ThemeContext& context);

// A group of controls: an optional title over a rounded box, an optional footnote under it.
class SettingsCard final : public QWidget, public ThemeFollower {
public:
    SettingsCard(std::optional<std::string> title, std::optional<std::string> footnote, QWidget* parent = nullptr);

    // Where the card's rows go (10 apart, 14 from the box's edges).
    QVBoxLayout* rows() const { return rows_; }
    void addRow(QWidget* row);
    QWidget* box() const { return box_; }
    QLabel* title() const { return title_; }
    QLabel* footnote() const { return footnote_; }
    void themeChanged() override;

protected:
    bool event(QEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QLabel* footnote_ = nullptr;
    QFrame* box_;
    QVBoxLayout* rows_;
};

// The painted on/off switch of a SwitchRow.
class SettingsSwitch final : public QAbstractButton {
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An on/off setting: its title (and a detail under it), the switch at the end.
class SwitchRow final : public QWidget, public ThemeFollower {
public:
    SwitchRow(std::string title, bool on, std::optional<std::string> detail = std::nullopt, QWidget* parent = nullptr);

    bool isOn() const;
    // Changes the switch without telling onToggled.
    void setOn(bool on);
    // Told when the user flips the switch.
    void onToggled(std::function<void(bool on)> toggled) { toggled_ = std::move(toggled); }
    SettingsSwitch* toggle() const { return switch_; }
    QLabel* detail() const { return detail_; }
    void themeChanged() override;

protected:
    bool event(QEvent* event) override;

private:
    SettingsSwitch* switch_;
    QLabel* title_;
    QLabel* detail_ = nullptr;
    std::function<void(bool)> toggled_;
};

// A choice: its title, the picker at its own size at the end (narrower, the choice cut, where
// the row has less room).
class PickerRow final : public QWidget {
public:
    PickerRow(std::string title, const std::vector<std::string>& options, int current, QWidget* parent = nullptr);

    int current() const;
    // Changes the choice without telling onChosen.
    void setCurrent(int index);
    // Told when the user picks an option.
    void onChosen(std::function<void(int index)> chosen) { chosen_ = std::move(chosen); }
    QComboBox* picker() const { return picker_; }

private:
    QComboBox* picker_;
    std::function<void(int)> chosen_;
};

} // namespace Kestrand
