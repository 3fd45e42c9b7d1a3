#pragma once
// One notification card: symbol or ring, title, status, bar and the buttons its outcome offers.
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

namespace Kestrand {

class PressableButton;

class ToastCard : public QWidget {
public:
    static constexpr int cardWidth = 320;
    static constexpr double padding = 12;

    ToastCard(KestCore::ToastModel& model, KestCore::ToastItem item, KestCore::ThemeSettings theme,
              QWidget* parent = nullptr);

    // The model's newer value of the same item; `copied` stays.
    void setItem(KestCore::ToastItem item);
    void setTheme(KestCore::ThemeSettings theme);
    const KestCore::ToastItem& item() const { return item_; }
    bool copied() const { return copied_; }

    // The widget reaches past the card by these margins, where its shadow falls.
    static QMargins shadowMargins();
    // The card itself inside the widget.
    QRectF cardRect() const;
    QSize sizeHint() const override;

    // Derived values, for the painter and for tests.
    QColor accent() const;
    QString statusText() const;
    QColor statusColor() const;
    std::optional<double> barFraction() const; // none: no bar; a queued bar reads its stub
    bool hasBar() const;
    // What the bar reads out: the whole percent, cut rather than rounded; empty for the queued stub.
    QString barValueText() const;
    QRectF iconRect() const { return iconRect_; }
    QRectF statusRect() const { return statusRect_; }
    QRectF barRect() const { return barRect_; }
    struct Action {
        QString title;
        bool prominent = false;
    };
    std::vector<Action> actions() const;
    // The action buttons, left to right, and the close button.
    const std::vector<PressableButton*>& buttons() const { return buttons_; }
    PressableButton* closeButton() const { return close_; }

    // "#RRGGBB" or nothing; the one purple stands in for what does not parse.
    static QColor hexColor(std::string_view hex);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    enum class Kind { cancel, show, copyDetails, retry, getFonts };
    struct Planned {
        Kind kind;
        bool prominent;
    };
    std::vector<Planned> plan() const;
    void rebuild();
    void run(Kind kind);
    bool dark() const;
    bool stalled() const { return item_.stalledOn.has_value(); }
    double fraction() const;
    bool hasRing() const;
    void paintIcon(QPainter& painter, const QRectF& frame) const;
    void paintBackdrop(QPainter& painter);

    KestCore::ToastModel& model_;
    KestCore::ToastItem item_;
    KestCore::ThemeSettings theme_;
    bool copied_ = false;
    PressableButton* close_ = nullptr;
    std::vector<PressableButton*> buttons_;
    std::vector<Planned> planned_;
    // Laid out in widget coordinates by rebuild().
    QRectF iconRect_, titleRect_, statusRect_, barRect_;
    QString fullTitle_, title_; // the item's title, and that elided to its rect
    QString status_;
    QStringList statusLines_;
    int height_ = 0;
    struct BackdropKey {
        QSize size;
        qreal ratio = 0;
        QRgb window = 0;
        bool dark = false;
        double radius = 0;
        bool compositor = false;
        QRgb track = 0;
        QRectF ring;
        bool operator==(const BackdropKey&) const = default;
    };
    BackdropKey backdropKey_;
    QImage backdrop_; // the shadow, fill, border and ring track, in device pixels
};

} // namespace Kestrand
