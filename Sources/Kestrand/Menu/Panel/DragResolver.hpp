#pragma once
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QMimeData;

namespace Kestrand {

// A small capsule that catches a drag whose files cannot be named yet (one that starts in a
// browser): the first time the drag's data yields candidate files, they go to `resolve`, once,
// from the event loop; a drop on it goes through the application's intake into `dropped`.
class DragResolver final : public QWidget {
public:
    using Files = std::vector<std::filesystem::path>;

    // How drops become files; the application binds these to its browser-drop intake.
    struct Intake {
        QStringList types;
        // The files the drag would yield, possibly none; asks nothing.
        std::function<Files(const QMimeData&)> candidates;
        // Whether the drop was taken; `submit` may run then or later. Throws UserError.
        std::function<bool(const QMimeData&, const std::function<void(Files)>& submit)> receive;
        std::function<void(const QString&)> alert;
    };

    DragResolver(std::function<void(Files)> resolve, std::function<void(Files)> dropped, Intake intake,
                 QWidget* parent = nullptr);

    bool resolved() const { return resolved_; }
    QSize sizeHint() const override;
    static QString text() { return QStringLiteral("여기에 파일 놓기"); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool answer(const QMimeData* data);

    std::function<void(Files)> resolve_;
    std::function<void(Files)> dropped_;
    Intake intake_;
    bool resolved_ = false;
};

// What the shell keeps for cursor panels: nothing fills it yet.
struct CursorPanels {};

} // namespace Kestrand
