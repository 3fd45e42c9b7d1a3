#pragma once
// The island as a still example: a rounded box holding a fixed island view over a drag context
// of the caller's own, and a note under it. The settings pages show their drag samples in it.
#include "Kestrand/Surfaces/FixedContent.hpp"
#include "Kestrand/ViewKit/SpringAnimator.hpp"

#include "KestCore/Platform/Processes/Observable.hpp"

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPainter;

namespace Kestrand {

class FixedView;

class IslandPreviewBox final : public QWidget {
public:
    // The states shown: the island opened for a drag, the same with its extra row, and the
    // collapsed island with the job's progress.
    enum State { opened = 0, extraRow = 1, progress = 2 };
    // The extra row's room in the box.
    static constexpr int extraRowHeight = 40;
    static constexpr int margin = 12;

    // `request`: the island's context, desk and settings; its other fields are the box's.
    // `height`: the box's height in the states without the extra row; `extra`: what the extra
    // row adds to it.
    IslandPreviewBox(const FixedContentRequest& request, int height, const QString& note, QWidget* parent = nullptr,
                     int extra = extraRowHeight);
    ~IslandPreviewBox() override;

    int state() const { return state_; }
    // Springs to the state's sizes (at once when motion is reduced).
    void setState(int state);
    // The island's size for a state and a count of offered actions, within a box that wide.
    static QSize islandSize(int state, std::size_t actions, int boxWidth);
    // The example boxes' rounded fill and inner border.
    static void paintBox(QPainter& painter, const QRectF& frame, bool dark);
    // The box's height in a state.
    int boxHeight(int state) const { return height_ + (state == extraRow ? extra_ : 0); }

    FixedView* island() const { return island_; }
    QWidget* box() const;
    QLabel* note() const { return note_; }
    // Whether the sizes are still moving.
    bool moving() const { return spring_.isMoving(); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    class Box;
    struct Sizes {
        double box = 0, width = 0, height = 0;
    };
    Sizes target() const;
    void apply(double progress);
    void makeIsland();
    void retarget(bool animated);

    FixedContentRequest request_;
    int height_;
    int extra_;
    int state_ = opened;
    Box* box_ = nullptr;
    QLabel* note_ = nullptr;
    FixedView* island_ = nullptr;
    bool islandExpanded_ = true;
    Sizes from_, to_;
    SpringAnimator spring_;
    KestCore::Observable::Token contextToken_ = 0;
};

} // namespace Kestrand
