#pragma once
// The studio's left column: the brand row, the two groups of section rows, and
// the theme and accent controls at the bottom. It keeps no state: a row sets
// the desk's section and is selected while the section is its title.
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/StudioModel.hpp"

#include <QAbstractButton>

#include <functional>
#include <string>
#include <vector>

namespace Kestrand {

class StudioNavRow : public QAbstractButton {
public:
    struct Look {
        std::function<bool()> selected;
        std::function<QColor()> accent;
    };
    StudioNavRow(KestCore::StudioModel::NavItem item, Look look, QWidget* parent = nullptr);
    const KestCore::StudioModel::NavItem& item() const { return item_; }
    bool selected() const { return look_.selected(); }
    QColor accent() const { return look_.accent(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    KestCore::StudioModel::NavItem item_;
    Look look_;
    PressableRowStyle style_;
};

class StudioSidebar : public StudioVibrancyBackdrop {
public:
    static constexpr int width = 196;

    struct Bindings {
        StringBinding section;
        StringBinding theme;
        StringBinding accent;
    };
    explicit StudioSidebar(Bindings bindings, QWidget* parent = nullptr);

    const std::vector<StudioNavRow*>& rows() const { return rows_; }
    StudioNavRow* row(std::string_view title) const;
    StudioThemeToggle* themeToggle() const { return themeToggle_; }
    StudioAccentSwatches* swatches() const { return swatches_; }
    // Redraws the rows, the toggle and the swatches after the section, theme or accent changed.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();

    Bindings bindings_;
    std::string shown_;
    std::vector<StudioNavRow*> rows_;
    std::vector<QWidget*> inked_;
    StudioThemeToggle* themeToggle_ = nullptr;
    StudioAccentSwatches* swatches_ = nullptr;
};

} // namespace Kestrand
