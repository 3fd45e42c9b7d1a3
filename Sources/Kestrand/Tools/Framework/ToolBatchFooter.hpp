#pragma once
// The footer of a tool that works through its files one at a time: close,
// the tool's leading content, a spinner while busy, skip and the primary
// action. It is a set of items for the scaffold's footer row, not a container.
#include "KestCore/ToolKit/Framework/ToolBatchFooterState.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QShortcut;

namespace KestCore {
class ToolContext;
}

namespace Kestrand {

// Spins while shown; the small control size.
class ToolSpinner : public QWidget {
public:
    explicit ToolSpinner(int side = 16, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int timer_ = 0;
    int turn_ = 0;
};

class ToolBatchFooter : public QObject {
public:
    ToolBatchFooter(std::shared_ptr<KestCore::ToolContext> context, std::optional<std::string> primaryTitle,
                    std::function<void()> onPrimary, QWidget* leading = nullptr, QObject* parent = nullptr);

    // In the footer row's order; the null entry is the flexible space.
    std::vector<QWidget*> items() const;

    void setBusy(bool busy);
    void setPrimaryEnabled(bool enabled);
    void setPrimaryTitle(std::optional<std::string> title);
    // Reads the context again; it also runs by itself when the file changes.
    void refresh();

    QPushButton* closeButton() const { return close_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* primaryButton() const { return primary_; }
    ToolSpinner* spinner() const { return spinner_; }
    const KestCore::ToolBatchFooterState& state() const { return state_; }

private:
    std::shared_ptr<KestCore::ToolContext> context_;
    std::optional<std::string> primaryTitle_;
    bool primaryEnabled_ = true;
    bool busy_ = false;
    std::function<void()> onPrimary_;
    QPointer<QWidget> leading_;
    // Keeps the items out of sight until the footer row takes them, so that
    // showing one never opens it as a window of its own.
    std::unique_ptr<QWidget> holder_;
    QPushButton* close_;
    ToolSpinner* spinner_;
    QPushButton* skip_;
    QPushButton* primary_;
    QShortcut* escape_ = nullptr;
    std::vector<QShortcut*> returns_;
    KestCore::ToolBatchFooterState state_;
};

} // namespace Kestrand
