#pragma once
// The merge list's rows over the editor's files: name, detail line and
// number, dragged within the list to reorder. Rows are positions, so a file
// listed twice is two rows. Main thread only.
#include "KestCore/ToolKit/Dialogs/MergeOrderEditor.hpp"

#include <QAbstractListModel>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

class QMimeData;

namespace Kestrand {

class MergeOrderModel : public QAbstractListModel {
public:
    enum Role { fileRole = Qt::UserRole + 1, detailRole, indexRole };

    MergeOrderModel(std::shared_ptr<KestCore::MergeOrderEditor> editor, QObject* parent);

    std::function<void()> onDrop;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) override;
    // The move already happened in dropMimeData; the view's own removal after a move is not wanted.
    bool removeRows(int, int, const QModelIndex&) override { return false; }

    void reset();
    void thumbChanged(const std::filesystem::path& file);

private:
    std::shared_ptr<KestCore::MergeOrderEditor> editor_;
    mutable std::map<std::filesystem::path, QString> details_;

    QString detail(const std::filesystem::path& file) const;
};

} // namespace Kestrand
