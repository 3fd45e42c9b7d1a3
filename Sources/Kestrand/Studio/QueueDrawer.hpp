#pragma once
// The studio's queue drawer: every desk job newest first with its progress, its
// cancel, rerun and show-in-file-manager buttons. It keeps no data of its own: the
// jobs are one list view over a model of the desk's jobs, whose rows are painted by a
// delegate, so a progress report repaints the one row it changed and nothing else.
#include "KestCore/Desk/StudioConvertModel.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QRect>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QListView;
class QPushButton;

namespace Kestrand {

class Studio;
class PressableButton;

class QueueDrawer : public StudioVibrancyBackdrop {
public:
    explicit QueueDrawer(Studio& studio, QWidget* parent = nullptr);
    ~QueueDrawer() override;

    // The buttons a job row draws.
    enum class Control { remove, cancel, finish };

    // The rows as shown, top first.
    int rowCount() const;
    const KestCore::StudioModel::JobCard& card(int row) const;
    const std::string& jobID(int row) const;
    // The row of a job, else -1.
    int rowOf(const std::string& id) const;
    // Where a row's control is drawn, in the list's viewport coordinates; empty when the
    // row has none now or is out of range.
    QRect controlRect(int row, Control control) const;
    QListView* list() const { return list_; }
    // True while removed rows fade out and the rest slide into place.
    bool moving() const;
    QPushButton* clearButton() const { return clear_; }
    PressableButton* closeButton() const { return close_; }
    // Reveals items in the file manager; off the UI thread by default.
    std::function<void(const std::filesystem::path&)> reveal;

    class Rows;
    class Painter;
    class Motion;
    class Access;

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void recolour();
    void act(int row, Control control);
    // Makes a change that removes rows, with the rows' leaving motion when motion is on.
    void removeRows(const std::function<void()>& change);

    Studio& studio_;
    std::uint64_t deskToken_ = 0;
    std::optional<std::uint64_t> jobsSeen_;
    QLabel* title_ = nullptr;
    QPushButton* clear_ = nullptr;
    PressableButton* close_ = nullptr;
    StudioEmptyState* empty_ = nullptr;
    QListView* list_ = nullptr;
    Rows* rows_ = nullptr;
    Painter* painter_ = nullptr;
    Motion* motion_ = nullptr;
    std::unique_ptr<Access> access_;
};

} // namespace Kestrand
