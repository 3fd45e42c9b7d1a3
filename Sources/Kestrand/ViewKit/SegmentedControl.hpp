#pragma once
// The application's one segmented control: a row of checkable segments, one chosen.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace Kestrand {

class SegmentedControl : public QWidget {
public:
    explicit SegmentedControl(const QStringList& options, QWidget* parent = nullptr);

    int current() const;
    // Shows a choice without telling anyone: code that syncs the control to a stored value
    // must never look like a user's choice. An index outside the options changes nothing.
    void setCurrent(int index);
    // Told only of the user's choices: a click or an arrow key that moved the choice.
    void onChosen(std::function<void(int)> chosen) { chosen_ = std::move(chosen); }

    int count() const { return int(group_.buttons().size()); }
    QAbstractButton* segment(int index) const { return group_.button(index); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void choose(int index);

    QButtonGroup group_;
    std::function<void(int)> chosen_;
};

} // namespace Kestrand
