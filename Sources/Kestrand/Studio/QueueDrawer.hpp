#pragma once
// The studio's queue drawer: every desk job newest first with its progress, its
// cancel, rerun and show-in-file-manager buttons. It keeps no data of its own:
// each desk change updates the cards whose values changed and nothing else.
#include "KestCore/Desk/StudioConvertModel.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Kestrand {

class Studio;
class PressableButton;

class QueueDrawer : public StudioVibrancyBackdrop {
public:
    explicit QueueDrawer(Studio& studio, QWidget* parent = nullptr);
    ~QueueDrawer() override;

    class JobRow;
    // The cards as shown, top first (tests read them).
    std::vector<JobRow*> rows() const;
    QPushButton* clearButton() const { return clear_; }
    PressableButton* closeButton() const { return close_; }
    // Reveals items in the file manager; off the UI thread by default.
    std::function<void(const std::filesystem::path&)> reveal;

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void recolour();

    Studio& studio_;
    std::uint64_t deskToken_ = 0;
    QLabel* title_ = nullptr;
    QPushButton* clear_ = nullptr;
    PressableButton* close_ = nullptr;
    StudioEmptyState* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::map<std::string, JobRow*> byID_;
    std::vector<std::string> order_;
    std::vector<JobRow*> rowsShown_;
};

class QueueDrawer::JobRow : public QWidget {
public:
    JobRow(QueueDrawer& drawer, std::string id, QWidget* parent);
    // Changes only what differs from the last values.
    void apply(const KestCore::StudioModel::JobCard& card, double fraction);
    const std::string& id() const { return id_; }
    const KestCore::StudioModel::JobCard& card() const { return card_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* finishButton() const { return finish_; }
    PressableButton* removeButton() const { return remove_; }
    void recolour();

private:
    QueueDrawer& drawer_;
    std::string id_;
    KestCore::StudioModel::JobCard card_;
    int progressValue_ = -1;
    bool applied_ = false;
    QLabel* title_;
    QLabel* recipe_;
    QWidget* progressBox_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    QLabel* status_;
    QPushButton* finish_;
    PressableButton* remove_;
};

} // namespace Kestrand
