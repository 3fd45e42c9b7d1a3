/*
 * Presents the merge editor's files as a flat list whose rows can be dragged into a new order. The
 * editor owns the files and the order; the model reads them on each request and passes a drop back
 * as two row numbers. Code that changes the list elsewhere has to call reset, as the model does
 * not watch the editor.
 */
#include "Kestrand/Tools/Dialogs/MergeOrderModel.hpp"

#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QDateTime>
#include <QMimeData>

namespace Kestrand {

namespace fs = std::filesystem;
using KestCore::MergeOrderEditor;

namespace {

// A type of its own, so that dropMimeData can turn down other drags.
constexpr const char* rowMime = "application/x-kestrand-merge-row";

} // namespace

MergeOrderModel::MergeOrderModel(std::shared_ptr<MergeOrderEditor> editor, QObject* parent)
    : QAbstractListModel(parent), editor_(std::move(editor)) {}

int MergeOrderModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(editor_->files.size());
}

QVariant MergeOrderModel::data(const QModelIndex& index, int role) const {
    // The file list can shrink while a view still holds an older index.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const fs::path& file = editor_->files[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(file.filename().string());
    case Qt::ToolTipRole: return QString::fromStdString(KestCore::L10n::t("tool.merge.drag"));
    case fileRole: return QString::fromStdString(file.string());
    case indexRole: return index.row() + 1;
    case detailRole: return detail(file);
    default: return {};
    }
}

Qt::ItemFlags MergeOrderModel::flags(const QModelIndex& index) const {
    // Only the space outside the items takes drops, so a file lands between rows and not on one.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList MergeOrderModel::mimeTypes() const { return {rowMime}; }

QMimeData* MergeOrderModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    // Just the first row travels, as decimal text: row 3 is sent as "3".
    data->setData(rowMime, QByteArray::number(indexes.first().row()));
    return data;
}

bool MergeOrderModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                   const QModelIndex& parent) {
    if (action != Qt::MoveAction || !data->hasFormat(rowMime)) return false;
    bool ok = false;
    const int from = data->data(rowMime).toInt(&ok);
    if (!ok) return false;
    int to = row;
    // Qt gives -1 when the drop is not between rows: the row dropped on is then the target, or the
    // end of the list. Both numbers count rows as they stood before the move.
    if (to < 0) to = parent.isValid() ? parent.row() : rowCount();
    editor_->dropped(from, to);
    if (onDrop) onDrop();
    return true;
}

void MergeOrderModel::reset() {
    // Nothing happens in between because the editor's list has already changed; the pair makes
    // views read it afresh.
    beginResetModel();
    endResetModel();
}

void MergeOrderModel::thumbChanged(const fs::path& file) {
    // Goes through the whole list, so a file that appears twice has both rows updated.
    for (int row = 0; row < rowCount(); ++row)
        if (editor_->files[static_cast<std::size_t>(row)] == file) Q_EMIT dataChanged(index(row), index(row));
}

QString MergeOrderModel::detail(const fs::path& file) const {
    // Views ask for data at every repaint, so each file's line is built once and kept by path.
    auto at = details_.find(file);
    if (at != details_.end()) return at->second;
    const std::string line = MergeOrderEditor::detail(file, [](std::chrono::system_clock::time_point when) {
        // The count is in milliseconds, whatever the variable's name says, as fromMSecsSinceEpoch
        // expects.
        const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(seconds.count());
        return shortDateTime(date).toStdString();
    });
    return details_[file] = QString::fromStdString(line);
}

} // namespace Kestrand
