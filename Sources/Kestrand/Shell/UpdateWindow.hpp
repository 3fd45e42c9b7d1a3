#pragma once
#include "KestCore/SystemKit/Updater/Updater.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace Kestrand {

class VersionLine;

// What the update window shows for the updater's phase: the mark, a title
// and version line, then the phase's block. Rebuilt on every phase change.
class UpdateView : public QWidget {
public:
    explicit UpdateView(KestCore::Updater& updater, QWidget* parent = nullptr);
    ~UpdateView() override;
    // The buttons' keyboard roles: Return and Escape of the phase, when it has them.
    void defaultAction();
    void cancelAction();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();

    KestCore::Updater& updater_;
    KestCore::Observable::Token token_ = 0;
    QWidget* block_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    QLabel* title_ = nullptr;
    VersionLine* version_ = nullptr;
    std::function<void()> default_, cancel_;
};

// The one "Kestrand 업데이트" window: 440 × 300, titled and closable, made at
// the first show and reused; closing it keeps the phase.
class UpdateWindow {
public:
    explicit UpdateWindow(KestCore::Updater& updater);
    ~UpdateWindow();
    void show();
    void close();
    QWidget* window() const { return window_; }

private:
    KestCore::Updater& updater_;
    QWidget* window_ = nullptr;
};

} // namespace Kestrand
