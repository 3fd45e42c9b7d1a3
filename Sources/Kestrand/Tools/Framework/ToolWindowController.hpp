#pragma once
// One tool window: built from its kind's look, hosting the tool's view,
// routing keys and zoom to the tool while it is active, asking before unsaved
// work is thrown away, and delivering the window's result when it closes.
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Kestrand {

class ToolWindowController : public QWidget {
public:
    // `content` becomes the window's only child.
    ToolWindowController(std::shared_ptr<KestCore::ToolContext> context, QWidget* content);
    ~ToolWindowController() override;

    const std::shared_ptr<KestCore::ToolContext> context;
    // Runs once, at the very end of closing.
    std::function<void()> onClose;

    bool routing() const { return routing_; }

    // "자르기 — a.png 외 2개": the kind's title, then the first file and how many follow.
    static std::string titleFor(KestCore::ToolWindowKind kind, const std::vector<KestCore::fs::path>& files);
    // The user default the frame of every window of `kind` is kept under.
    static std::string frameKey(KestCore::ToolWindowKind kind);
    // Cascade step for a window opened over another of its kind.
    static constexpr int cascade = 24;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Handle;
    std::shared_ptr<Handle> handle_;
    bool routing_ = false;
    bool placed_ = false;
    bool closed_ = false;
    QTimer saveSoon_;
    unsigned long lastMagnify_ = 0;

    void place();
    void saveFrame();
    void startRouting();
    void stopRouting();
};

} // namespace Kestrand
