#pragma once
// One quick action of the studio's conversion section as a card: its symbol,
// name and caption, marked when it is the desk's choice or under the pointer.
// The card keeps no state of its own; its owner applies new values.
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"

#include "KestCore/Recipes/Recipe.hpp"

#include <QColor>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace Kestrand {

class RecipeCard final : public PressableButton {
public:
    struct Values {
        KestCore::Recipe recipe;
        bool selected = false;
        bool hovered = false;
        bool available = true;
        StudioTheme::RecipeMeta meta;
        QColor accent;
        int minHeight = 52;
    };
    static constexpr qreal pressedScale = 0.98;
    static constexpr qreal cornerRadius = 11;
    static constexpr qreal insetX = 11;
    static constexpr qreal insetY = 9;
    static constexpr qreal symbolFrame = 22;
    static constexpr qreal spacing = 10;

    // `hover` hears the pointer enter (true) and leave (false).
    RecipeCard(Values values, std::function<void(bool)> hover, QWidget* parent = nullptr);
    void apply(Values values);
    const Values& values() const { return values_; }

    // The name as drawn at this width: at most two lines, the second cut with "…".
    QStringList nameLines(qreal width) const;
    QStringList wrapName(const QString& name, qreal width) const;
    mutable std::vector<std::pair<qreal, QStringList>> linesKept_;
    mutable QString linesName_;
    mutable bool linesSelected_ = false;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    qreal textWidth(qreal width) const;
    Values values_;
    std::function<void(bool)> hover_;
};

} // namespace Kestrand
