#pragma once
// The engines page: one entry per install package (or engine without one) saying whether it
// can run and, when not, why, with the install command the engine's status carries. Missing
// ones first; "다시 확인" asks the kernel to look again. Its few texts are fixed Korean in
// every language. Main thread only.
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/SystemKit/Settings/EngineStatusRow.hpp"

#include <QFrame>
#include <QScrollArea>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Kestrand {

class AppKernel;

// One row's entry: its state symbol, name and reason (selectable, so commands can be copied).
class EngineEntry final : public QFrame {
public:
    explicit EngineEntry(const KestCore::EngineStatusRow& row, QWidget* parent = nullptr);
    const KestCore::EngineStatusRow& row() const { return row_; }
    QLabel* name() const { return name_; }
    QLabel* reason() const { return reason_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KestCore::EngineStatusRow row_;
    QLabel* name_;
    QLabel* reason_;
};

class EnginesPage final : public QScrollArea {
public:
    static constexpr double recheckSeconds = 1.5;
    // The button's pause runs on `clock` (the system clock on the main queue unless given).
    // The page follows the kernel's snapshots until it is destroyed.
    explicit EnginesPage(AppKernel& kernel, std::shared_ptr<KestCore::Clock> clock = nullptr,
                         QWidget* parent = nullptr);
    ~EnginesPage() override;

    bool checking() const { return checking_; }
    QPushButton* recheck() const { return recheck_; }
    QLabel* caption() const { return caption_; }
    // Shown only while there are no rows.
    QProgressBar* busy() const { return busy_; }
    const std::vector<EngineEntry*>& entries() const { return entries_; }

    void recheckNow();

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();
    // The secondary texts in the scheme's secondary ink.
    void retint();
    void showChecking();

    AppKernel& kernel_;
    std::shared_ptr<KestCore::Clock> clock_;
    std::unique_ptr<KestCore::Timer> pause_;
    std::uint64_t subscription_ = 0;
    bool checking_ = false;
    std::vector<KestCore::EngineStatusRow> shown_;
    bool drawn_ = false;
    QPushButton* recheck_;
    QLabel* caption_;
    QProgressBar* busy_;
    QVBoxLayout* list_;
    std::vector<EngineEntry*> entries_;
};

} // namespace Kestrand
