#pragma once
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DropReceiptModel.hpp"

#include <QWidget>

#include <set>
#include <string>

class QTimer;

namespace Kestrand {

class PressableButton;

// The receipt card's content: a sign, what is going on, and a button that
// shows the last result in the file manager. Redrawn on every desk change.
class ReceiptView : public QWidget {
public:
    ReceiptView(QWidget* parent, KestCore::Desk& desk, std::set<std::string> ids);
    ~ReceiptView() override;

    KestCore::ReceiptSummary summary() const;
    // The folder button, shown once the jobs ended with a result.
    PressableButton* revealButton() const { return reveal_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    KestCore::Desk& desk_;
    std::set<std::string> ids_;
    KestCore::Observable::Token token_ = 0;
    PressableButton* reveal_ = nullptr;
    QTimer* spin_ = nullptr;
    int angle_ = 0;
    std::string shownTitle_;
};

} // namespace Kestrand
