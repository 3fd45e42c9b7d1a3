#pragma once
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Menu/Panel/MenuPanel.hpp"

#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace Kestrand {

// Joins the cursor menu to the kernel: opens the menu for files with the
// layout, faces and look they call for, runs the chosen slice's preset, feeds
// the chosen job's progress into the hub ring and shows its results in the
// file manager when the finished ring is clicked. One for the application's
// life; main thread only.
class MenuController final : public QObject {
    Q_OBJECT

public:
    using Files = std::vector<std::filesystem::path>;

    // How often the ring looks at the job while it runs.
    static constexpr int pollMilliseconds = 80;

    MenuController(std::shared_ptr<AppKernel> kernel, KestCore::InterfaceSettings& settings, X11Session* x11,
                   SessionKind session, QObject* parent = nullptr);
    ~MenuController() override;

    MenuPanel& panel() { return panel_; }
    void present(const Files& files, QPoint at, MenuPanel::Mode mode, QScreen* screen, bool back);

    // The deepest folder holding every file's folder; none for no files.
    static std::optional<std::filesystem::path> commonRoot(const Files& files);

    const std::optional<KestCore::JobID>& activeJob() const { return activeJob_; }
    bool observing() const { return poll_.isActive(); }
    // The stored look; tests hand in their own.
    std::function<std::optional<KestCore::MenuKit::MenuLook>()> savedLook;
    // Shows files in the file manager; the standard one asks the desktop off the main thread.
    std::function<void(const Files&)> reveal;

private:
    MenuPanel::Outcome choose(const KestCore::MenuKit::MenuSlice& slice, const MenuPanel::Files& files);
    void finished(const KestCore::JobSnapshot& job);
    void observe(const KestCore::JobID& id);
    void pollTick();
    void revealActiveResult();

    MenuPanel panel_;
    const std::shared_ptr<AppKernel> kernel_;
    KestCore::InterfaceSettings& settings_;
    std::optional<KestCore::JobID> activeJob_;
    KestCore::JobID observed_;
    QTimer poll_;
};

} // namespace Kestrand
