#pragma once
// The families page: a tile per format family that turns the family off or on in the
// library, and one button that turns them all back on. Main thread only.
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"

#include <QAbstractButton>
#include <QScrollArea>

#include <memory>
#include <string_view>
#include <vector>

class QLabel;
class QPushButton;

namespace Kestrand {

class PressableButtonStyle;

class FamilyTile final : public QAbstractButton {
    Q_OBJECT
public:
    FamilyTile(KestCore::FormatFamily family, QWidget* parent = nullptr);
    ~FamilyTile() override;
    KestCore::FormatFamily family() const { return family_; }
    bool isOn() const { return on_; }
    void setOn(bool on);
    // "On" or "Off" in the interface language.
    QString stateText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KestCore::FormatFamily family_;
    bool on_ = true;
    std::unique_ptr<PressableButtonStyle> style_;
};

// Tiles side by side in columns of at least 190 px, 10 px apart.
class FamilyGrid final : public QWidget {
public:
    static constexpr int minimumTile = 190;
    static constexpr int gap = 10;
    explicit FamilyGrid(QWidget* parent = nullptr);
    static int columns(int width);
    void add(FamilyTile* tile);
    const std::vector<FamilyTile*>& tiles() const { return tiles_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowHeight() const;
    std::vector<FamilyTile*> tiles_;
};

class FamiliesPage final : public QScrollArea {
public:
    // Follows the model until it is destroyed.
    explicit FamiliesPage(KestCore::LibraryModel& library, QWidget* parent = nullptr);
    ~FamiliesPage() override;
    // Shows the model's set again.
    void refresh();
    const std::vector<FamilyTile*>& tiles() const { return grid_->tiles(); }
    FamilyTile* tile(KestCore::FormatFamily family) const;
    QPushButton* allOn() const { return allOn_; }
    FamilyGrid* grid() const { return grid_; }
    // The symbol a family's tile shows: the family's own, but for presentations the page's
    // table has the plain stacked rectangles where the format registry has the angled ones.
    static std::string_view symbol(KestCore::FormatFamily family);

private:
    void write(std::set<KestCore::FormatFamily> families);

    KestCore::LibraryModel& library_;
    KestCore::Observable::Token subscription_ = 0;
    QLabel* note_;
    QPushButton* allOn_;
    FamilyGrid* grid_;
};

} // namespace Kestrand
