#pragma once
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QFileDialog;
class QLabel;
class QMimeData;
class QPushButton;
class QShortcut;
class QToolButton;
class QVBoxLayout;

namespace KestCore {
class CollectModel;
class GestureMonitor;
class HistoryModel;
class SettingsStore;
} // namespace KestCore

namespace Kestrand {

class HistoryView;

// What the home page asks of its host; copied by value.
struct HomeActions {
    using Files = std::vector<std::filesystem::path>;

    // The cursor menu for these files.
    std::function<void(const Files&)> openMenu;
    // Turns a drop into local files. The drop is read before this returns; the
    // answer comes on the main thread, empty after a failure the host reported itself.
    std::function<void(const QMimeData&, std::function<void(Files)>)> receive;
    std::function<void()> showHistory = [] {};
};

// The page's parts, apart from the names of the application's other views.
namespace Home {

// A notice card: symbol, title, optional text and a row of buttons, on a
// faint fill of its tint.
class Banner : public QWidget {
    Q_OBJECT
public:
    Banner(char32_t symbol, const QColor& tint, const QString& title, const std::optional<QString>& text,
           std::vector<QPushButton*> buttons, QWidget* parent = nullptr);
    void setRadius(double radius);
    const QColor& tint() const { return tint_; }
    QLabel* title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    double radius_ = 12;
    QLabel* title_ = nullptr;
};

class DropCatcher;

// The page's drop target: a dashed card with its symbol and hint; a drop or a
// double click reaches the page through the catcher lying over it.
class DropZone : public QWidget {
    Q_OBJECT
public:
    static constexpr int fullHeight = 210, shortHeight = 150;

    DropZone(std::function<void(const QMimeData&, std::function<void(HomeActions::Files)>)> receive,
             std::function<void(HomeActions::Files)> dropped, std::function<void()> pick, QWidget* parent = nullptr);
    void setCollecting(bool collecting);
    void setRadius(double radius);
    bool collecting() const { return collecting_; }
    bool targeted() const { return targeted_; }
    QString hint() const;
    DropCatcher* catcher() const { return catcher_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class DropCatcher;
    void setTargeted(bool targeted);

    DropCatcher* catcher_ = nullptr;
    bool collecting_ = false;
    bool targeted_ = false;
    double radius_ = 12;
};

// Takes drags and double clicks over the zone. The drag's data ends with the
// drop event, so it is copied before the host resolves it.
class DropCatcher : public QWidget {
    Q_OBJECT
public:
    // What a drop may carry: files, pictures, links. Anything else is refused.
    static const QStringList& types();
    static bool acceptable(const QMimeData& data);

    DropCatcher(DropZone& zone, std::function<void(const QMimeData&, std::function<void(HomeActions::Files)>)> receive,
                std::function<void(HomeActions::Files)> dropped, std::function<void()> doubleClick);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    DropZone& zone_;
    std::function<void(const QMimeData&, std::function<void(HomeActions::Files)>)> receive_;
    std::function<void(HomeActions::Files)> dropped_;
    std::function<void()> doubleClick_;
};

// One queued file: its number, picture, name and the three buttons; it can be
// dragged out to another application.
class CollectRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int thumbSide = 28, dividerIndent = 40;
    CollectRow(const std::filesystem::path& file, std::size_t index, std::size_t count, QWidget* parent = nullptr);
    QToolButton* up() const { return up_; }
    QToolButton* down() const { return down_; }
    QToolButton* remove() const { return remove_; }
    QLabel* number() const { return number_; }
    const std::filesystem::path& file() const { return file_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    std::filesystem::path file_;
    QLabel* number_ = nullptr;
    QLabel* name_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* remove_ = nullptr;
    QPoint pressed_;
    bool armed_ = false;
};

} // namespace Home

// The home page: warnings, the drop zone, the collect switch and queue, and the
// newest conversions. It keeps no state of its own beyond the zone's highlight:
// it is drawn again whenever the store or one of the models announces a change.
class HomeView : public QScrollArea {
    Q_OBJECT
public:
    using Files = HomeActions::Files;

    HomeView(KestCore::SettingsStore& settings, KestCore::CollectModel& collect, KestCore::GestureMonitor& monitor,
             KestCore::HistoryModel& history, HomeActions actions, QWidget* parent = nullptr);
    ~HomeView() override;

    // The one entry for files that reach the page: queued in collect mode, else the menu.
    void handle(const Files& files);
    // Opens the file picker; its answer goes to handle().
    void pickFiles();

    Home::Banner* permissionBanner() const { return permission_; }
    Home::Banner* pausedBanner() const { return paused_; }
    QPushButton* resumeButton() const { return resume_; }
    QPushButton* retryButton() const { return retry_; }
    Home::DropZone* dropZone() const { return zone_; }
    QAbstractButton* collectSwitch() const { return switch_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* pickButton() const { return pick_; }
    QShortcut* pickShortcut() const { return shortcut_; }
    QLabel* collectHint() const { return hint_; }
    QWidget* collectList() const { return list_; }
    std::vector<Home::CollectRow*> rows() const;
    int dividers() const;
    QPushButton* showAllButton() const { return showAll_; }
    HistoryView* recent() const { return recent_; }
    // The picker while it is open.
    QFileDialog* picker() const;

private:
    void refresh();
    void rebuildList();
    bool collecting() const;

    KestCore::SettingsStore& settings_;
    KestCore::CollectModel& collect_;
    KestCore::GestureMonitor& monitor_;
    KestCore::HistoryModel& history_;
    HomeActions actions_;
    std::vector<std::uint64_t> tokens_;
    Home::Banner* permission_ = nullptr;
    Home::Banner* paused_ = nullptr;
    QPushButton* resume_ = nullptr;
    QPushButton* retry_ = nullptr;
    Home::DropZone* zone_ = nullptr;
    QAbstractButton* switch_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* pick_ = nullptr;
    QShortcut* shortcut_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QPushButton* showAll_ = nullptr;
    HistoryView* recent_ = nullptr;
    QPointer<QFileDialog> picker_;
};

} // namespace Kestrand
