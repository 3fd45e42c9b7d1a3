#pragma once
#include "Kestrand/Shell/CommandPalette.hpp"

#include "KestCore/Desk/CommandMenuModel.hpp"
#include "KestCore/Desk/Desk.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QLineEdit;
class QScrollArea;

namespace Kestrand {

// The command palette's view: a search field over the actions for some files,
// the list painted row by row, and keys that move, run and close. Made afresh
// for every showing; it never starts work itself, `choose` and `cancel` do.
class CommandMenu : public QWidget {
public:
    using Files = std::vector<std::filesystem::path>;
    using Choose = std::function<void(const KestCore::DropAction& action)>;
    using Cancel = std::function<void()>;

    CommandMenu(QWidget* parent, const KestCore::Desk& desk, Files files, Choose choose, Cancel cancel);
    // The same over actions already listed.
    CommandMenu(QWidget* parent, std::vector<KestCore::DropAction> actions, Files files, Choose choose,
                Cancel cancel);

    // The palette's content: a new menu for each showing.
    static CommandPalette::Content content();

    const KestCore::CommandMenuModel& model() const { return model_; }
    QLineEdit* field() const { return field_; }
    // Where row `row` of the matches sits, in the list's own coordinates.
    QRect rowRect(int row) const;
    QWidget* list() const;

    static constexpr int rowHeight = 34;
    static constexpr int rowSpacing = 3;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Rows;
    void queryChanged();
    void selectionMoved();
    void rowClicked(int row);
    bool dark() const;

    KestCore::CommandMenuModel model_;
    Files files_;
    Choose choose_;
    Cancel cancel_;
    QLineEdit* field_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    Rows* rows_ = nullptr;
    QRect fieldBox_;
    QRect headerBox_;
    QRect dividerBox_;
    QRect footerBox_;
};

} // namespace Kestrand
