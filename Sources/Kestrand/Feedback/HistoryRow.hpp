#pragma once
#include "KestCore/Kernel/Jobs/History.hpp"

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>

#include <cstddef>

#include <filesystem>
#include <optional>
#include <vector>

class QMenu;
class QPainter;
class QWidget;

namespace KestCore {
class HistoryModel;
}

namespace Kestrand {

// One finished job as one row of the history list: what it shows, how it is
// painted and what its menus do. Values that read the disk are made when the
// row is built, never while painting.
struct HistoryRow {
    static constexpr int thumbSide = 44;
    static constexpr int spacing = 12;
    static constexpr int marginX = 12;
    static constexpr int marginY = 9;
    static constexpr int buttonSide = 22;
    static constexpr int dividerIndent = 64;
    static constexpr double hoverOpacity = 0.04;
    // The open-with submenu lists this many applications, then "Other…".
    static constexpr std::size_t openWithLimit = 12;

    struct Badge {
        QString text;
        std::optional<QColor> colour; // none: the secondary text colour
    };

    KestCore::HistoryEntry entry;
    // The first output not undone that exists now.
    std::optional<std::filesystem::path> firstOutput;
    QString thumbPath;
    QString names;
    Badge badge;

    static HistoryRow make(const KestCore::HistoryEntry& entry);
    static std::optional<std::filesystem::path> firstOutputOf(const KestCore::HistoryEntry& entry);
    static QString thumbPathOf(const KestCore::HistoryEntry& entry,
                               const std::optional<std::filesystem::path>& firstOutput);
    static QString namesOf(const KestCore::HistoryEntry& entry);
    static Badge badgeOf(const KestCore::HistoryEntry& entry);
    // The relative time, then " · " and the result count when there are outputs.
    QString timeLine(KestCore::StoredDate now) const;

    // The outputs the icon button reveals (not undone) and the ones the context menu does (all).
    std::vector<std::filesystem::path> revealed(bool withUndone) const;

    static int height();
    // The open and reveal buttons, right to left from the more button, in a row's rectangle.
    static QRect moreButton(const QRect& row);
    static QRect revealButton(const QRect& row);
    static QRect openButton(const QRect& row);

    void paint(QPainter& painter, const QRect& rect, const QPalette& palette, bool hovered,
               KestCore::StoredDate now) const;

    // The more menu and the context menu, acting on the shared model.
    void fillMoreMenu(QMenu& menu, KestCore::HistoryModel& model) const;
    void fillContextMenu(QMenu& menu, KestCore::HistoryModel& model) const;
    // The open-with submenu for `file`: the first applications the desktop offers for its
    // type, a divider and "Other…".
    static void fillOpenWith(QMenu& menu, const std::filesystem::path& file);
    // Lets the user pick an application entry and opens the file with it; returns at once.
    static void chooseApp(const std::filesystem::path& file, QWidget* parent);
};

} // namespace Kestrand
