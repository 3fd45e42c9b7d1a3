#pragma once
// The column of notification cards: oldest at the top, resting on the bottom edge.
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kestrand {

class SpringAnimator;
class ToastCard;

class ToastStack : public QWidget {
public:
    static constexpr int spacing = 8, padding = 14;

    ToastStack(KestCore::ToastModel& model, KestCore::ThemeSettings theme, QWidget* parent = nullptr);
    ~ToastStack() override;

    // Cards in, out and updated to match the model's items.
    void sync();
    void setTheme(KestCore::ThemeSettings theme);
    const KestCore::ThemeSettings& theme() const { return theme_; }
    // The column's natural size: 348 wide with its cards.
    QSize fittingSize() const;
    // The cards showing the model's items, in its order (leaving ones not among them).
    std::vector<ToastCard*> cards() const;
    // True while a card still slides or fades.
    bool animating() const;
    // Runs when a leaving card has gone, so that the owner can shrink the panel.
    std::function<void()> onSettled;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    struct Slot;
    void place();
    void applyScheme();
    void updateMask();
    bool reducesMotion() const;

    KestCore::ToastModel& model_;
    KestCore::ThemeSettings theme_;
    std::vector<std::unique_ptr<Slot>> slots_; // the model's order, then leaving cards
    // What the window's mask was last traced from.
    const QWidget* masked_ = nullptr;
    std::vector<QRectF> maskedCards_;
    double maskedRadius_ = -1;
};

} // namespace Kestrand
