#pragma once
// One row of the merge list: number, thumbnail, name over detail, drag handle.
#include "KestCore/ToolKit/Dialogs/MergeOrderEditor.hpp"

#include <QFileIconProvider>
#include <QStyledItemDelegate>

#include <filesystem>
#include <memory>

namespace Kestrand {

class MergeRowDelegate : public QStyledItemDelegate {
public:
    MergeRowDelegate(std::shared_ptr<KestCore::MergeOrderEditor> editor, QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::shared_ptr<KestCore::MergeOrderEditor> editor_;
    QFileIconProvider icons_;

    static bool takesThumbnail(const std::filesystem::path& file);
};

} // namespace Kestrand
