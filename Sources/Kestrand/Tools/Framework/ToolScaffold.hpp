#pragma once
// The frame of every tool window: a header bar, the working area with an
// optional inspector column on its right, and an optional footer bar.
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace Kestrand {

// A one-point line in the hairline colour of the palette it is shown with.
class ToolDivider : public QWidget {
public:
    ToolDivider(Qt::Orientation orientation, const char* name, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

class ToolScaffold : public QWidget {
public:
    // Row items left to right; a null entry is a flexible space. An inspector
    // or footer with no items is left out together with its divider.
    struct Parts {
        std::vector<QWidget*> header;
        QWidget* main = nullptr;
        std::vector<QWidget*> inspector;
        std::vector<QWidget*> footer;
        // Kept in view under the inspector's scrolling items (a command for the whole picture).
        QWidget* inspectorFoot = nullptr;
    };

    static constexpr int headerHeight = 44;
    static constexpr int headerSpacing = 6;
    static constexpr int headerMargin = 12;
    static constexpr int inspectorSpacing = 18;
    static constexpr int inspectorMargin = 16;
    static constexpr int footerHeight = 52;
    static constexpr int footerSpacing = 10;
    static constexpr int footerMargin = 16;
    static constexpr QSize minimum{400, 300};

    ToolScaffold(double inspectorWidth, Parts parts, QWidget* parent = nullptr);

    QWidget* headerBar() const { return headerBar_; }
    QWidget* main() const { return main_; }
    // Null when the region is absent.
    QScrollArea* inspector() const { return inspector_; }
    QWidget* footerBar() const { return footerBar_; }

private:
    QWidget* headerBar_ = nullptr;
    QWidget* main_ = nullptr;
    QScrollArea* inspector_ = nullptr;
    QWidget* footerBar_ = nullptr;
};

} // namespace Kestrand
