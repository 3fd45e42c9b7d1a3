#pragma once
#include "Kestrand/Feedback/HistoryRow.hpp"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstddef>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedLayout;
class QTimer;

namespace KestCore {
class HistoryModel;
}

namespace Kestrand {

// The rows of the history page over the shared model. A row's values that read
// the disk are made when the list is rebuilt (a model change, the window
// activated), never while painting, so 2,000 entries paint as fast as 10.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    HistoryListModel(KestCore::HistoryModel& model, bool compact, QObject* parent = nullptr);
    ~HistoryListModel() override;
    static constexpr std::size_t compactCount = 5;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const HistoryRow* row(int index) const;
    // Builds the rows again from the model's entries.
    void rebuild();

private:
    KestCore::HistoryModel& model_;
    bool compact_;
    std::vector<HistoryRow> rows_;
};

class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    HistoryRowDelegate(KestCore::HistoryModel& model, HistoryListModel& rows, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The time everything is measured from; now, unless a test fixes it.
    std::function<KestCore::StoredDate()> now;

private:
    KestCore::HistoryModel& model_;
    HistoryListModel& rows_;
};

// The history page: full (search, clear, undo message, list) or compact (the
// five newest, nothing else).
class HistoryView : public QWidget {
    Q_OBJECT
public:
    HistoryView(KestCore::HistoryModel& model, bool compact, QWidget* parent = nullptr);
    ~HistoryView() override;

    QListView* list() const { return list_; }
    // The rounded card the list sits on.
    QWidget* listCard() const { return listCard_; }
    QLineEdit* search() const { return search_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* message() const { return message_; }
    QLabel* emptyText() const { return emptyText_; }
    HistoryRowDelegate* delegate() const { return delegate_; }
    // Asks, then clears the whole history; `ask` stands in for the question in tests.
    void confirmClear();
    std::function<bool()> ask;
    // Moves the relative times on; it runs only while the page is on screen.
    QTimer* minuteTimer() const { return minute_; }
    static constexpr int refreshMilliseconds = 60'000;
    static constexpr double cardRadius = 12;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    KestCore::HistoryModel& model_;
    bool compact_;
    std::uint64_t token_ = 0;
    HistoryListModel* rows_ = nullptr;
    HistoryRowDelegate* delegate_ = nullptr;
    QListView* list_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QWidget* listCard_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QWidget* empty_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QTimer* minute_ = nullptr;
};

} // namespace Kestrand
