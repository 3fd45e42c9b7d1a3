/*
 * Turns one history entry into a row that can be painted and offers its menus. make() derives the
 * first usable output, thumbnail path, names and badge once, and paint() and the menus reuse them,
 * so the disk is not asked about the outputs at each repaint. The relative time is worked out
 * while painting, from the `now` passed in. The button rectangles are chained from the right edge
 * leftwards, and the text ends where the leftmost painted button begins. Menu actions hold copies
 * of ids and paths but refer to the model itself, which must outlive the menu.
 */
#include "Kestrand/Feedback/HistoryRow.hpp"
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "Kestrand/ViewKit/DesktopEntryDialog.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Files/MimeLookup.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/Texts/RelativeTimeText.hpp"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <system_error>

namespace Kestrand {

namespace fs = std::filesystem;
using KestCore::HistoryEntry;
using KestCore::JobState;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// A path ending in a slash has no filename, so its parent's is taken: "/home/a/" gives "a". The
// root alone gives an empty text.
QString lastComponent(const std::string& path) {
    return qtext(fs::path(path).has_filename() ? fs::path(path).filename().string()
                                               : fs::path(path).parent_path().filename().string());
}

// Sizes in device-independent pixels, as the rest of the interface gives them.
QFont sized(double pixels, QFont::Weight weight = QFont::Normal) {
    QFont font;
    // Qt takes whole pixels here, so 11.5 becomes 12 and 10.5 becomes 11.
    font.setPixelSize(qRound(pixels));
    font.setWeight(weight);
    return font;
}

// Multiplies the alpha the colour already has: 0.5 faded by 0.8 gives 0.4.
QColor faded(QColor colour, double opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

void paintSymbol(QPainter& painter, const QRect& box, const char* symbol, const QColor& tint) {
    // A symbol the table does not know is left out without an error. The image is asked for at the
    // device's pixel ratio so that it stays sharp on scaled screens.
    if (auto codepoint = IconTable::codepoint(symbol))
        painter.drawImage(QRectF(box.center().x() - 8, box.center().y() - 8, 16, 16),
                          SymbolIcons::cachedImage(*codepoint, tint, 16, painter.device()->devicePixelRatioF()));
}

} // namespace

// The first output, in entry order, that is not undone and still exists. With the error_code form
// a file that cannot be examined counts as missing instead of throwing.
std::optional<fs::path> HistoryRow::firstOutputOf(const HistoryEntry& entry) {
    for (const auto& output : entry.outputs) {
        std::error_code error;
        if (!output.undone && fs::exists(output.url(), error)) return output.url();
    }
    return std::nullopt;
}

// Falls back step by step: the usable output, the first recorded output even if it is gone, the
// first input, and finally the root folder, so the path is never left unset.
QString HistoryRow::thumbPathOf(const HistoryEntry& entry, const std::optional<fs::path>& firstOutput) {
    if (firstOutput) return qtext(firstOutput->string());
    if (!entry.outputs.empty()) return qtext(entry.outputs.front().path);
    if (!entry.inputs.empty()) return qtext(entry.inputs.front());
    return QStringLiteral("/");
}

// Only the first input is named and the others are counted: three inputs starting with "/x/a.png"
// give "a.png +2".
QString HistoryRow::namesOf(const HistoryEntry& entry) {
    if (entry.inputs.empty()) return {};
    QString names = lastComponent(entry.inputs.front());
    if (entry.inputs.size() > 1) names += QStringLiteral(" +%1").arg(entry.inputs.size() - 1);
    return names;
}

HistoryRow::Badge HistoryRow::badgeOf(const HistoryEntry& entry) {
    using KestCore::L10n::t;
    // Tested before the outcome, so an entry with outputs that can no longer be undone shows as
    // undone even if its job completed. A badge without a colour takes the palette's secondary
    // text colour in paint().
    if (!entry.canUndo() && !entry.outputs.empty()) return {qtext(t("history.undone")), std::nullopt};
    switch (entry.outcome) {
    case JobState::queued: return {qtext(t("history.state.queued")), std::nullopt};
    case JobState::running: return {qtext(t("history.state.running")), QPalette().color(QPalette::Highlight)};
    case JobState::completed: return {qtext(t("history.state.completed")), ToastCard::hexColor("#30A77D")};
    case JobState::completedWithErrors:
        return {qtext(t("history.state.completedWithErrors", static_cast<int>(entry.inputs.size()),
                        static_cast<int>(entry.failures.size()))),
                ToastCard::hexColor("#C7801F")};
    case JobState::failed: return {qtext(t("history.state.failed")), ToastCard::hexColor("#E5485F")};
    case JobState::cancelled: return {qtext(t("history.state.cancelled")), std::nullopt};
    }
    // Reached only by a value outside the listed states; the function still has to return
    // something.
    return {qtext(t("history.state.cancelled")), std::nullopt};
}

HistoryRow HistoryRow::make(const HistoryEntry& entry) {
    HistoryRow row;
    row.entry = entry;
    row.firstOutput = firstOutputOf(entry);
    // Needs row.firstOutput, so that has to be set first.
    row.thumbPath = thumbPathOf(entry, row.firstOutput);
    row.names = namesOf(entry);
    row.badge = badgeOf(entry);
    return row;
}

QString HistoryRow::timeLine(KestCore::StoredDate now) const {
    // Seconds as a floating-point number, positive for an entry in the past.
    const double ago = std::chrono::duration<double>(now - entry.date).count();
    QString line = qtext(KestCore::relativeTimeText(ago, KestCore::L10n::language()));
    // Counts all recorded outputs, the undone ones included.
    if (!entry.outputs.empty())
        line += QStringLiteral(" · ") +
                qtext(KestCore::L10n::t("history.outputs", static_cast<int>(entry.outputs.size())));
    return line;
}

// Keeps the entry's order and does not look at the disk, so a listed path may no longer exist,
// unlike firstOutput when it was chosen.
std::vector<fs::path> HistoryRow::revealed(bool withUndone) const {
    std::vector<fs::path> out;
    for (const auto& output : entry.outputs)
        if (withUndone || !output.undone) out.push_back(output.url());
    return out;
}

int HistoryRow::height() {
    return marginY * 2 + thumbSide;
}

QRect HistoryRow::moreButton(const QRect& row) {
    // QRect::right() is the last pixel inside, hence the +1: in a row 400 wide starting at 0 it is
    // 399, and the button starts at 400 - marginX - buttonSide.
    return QRect(row.right() - marginX - buttonSide + 1, row.center().y() - buttonSide / 2, buttonSide, buttonSide);
}
// One button's width and a gap of 4 to the left of its neighbour; moving the "more" button moves
// the other two with it.
QRect HistoryRow::revealButton(const QRect& row) { return moreButton(row).translated(-(buttonSide + 4), 0); }
QRect HistoryRow::openButton(const QRect& row) { return revealButton(row).translated(-(buttonSide + 4), 0); }

void HistoryRow::paint(QPainter& painter, const QRect& rect, const QPalette& palette, bool hovered,
                       KestCore::StoredDate now) const {
    // Font, pen, brush and render hint are changed below; the matching restore() hands the painter
    // back as it came.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette.color(QPalette::Text);
    if (hovered) painter.fillRect(rect, faded(primary, hoverOpacity));
    const QRectF thumb(rect.left() + marginX, rect.center().y() - thumbSide / 2.0 + 0.5, thumbSide, thumbSide);
    FileThumbnails::shared().paint(painter, thumb, thumbPath);

    const int textLeft = int(thumb.right()) + spacing;
    // Without a usable output the open and reveal buttons are not painted, so the text may run up
    // to the "more" button. This must match the condition around the buttons at the end.
    const int textRight = (firstOutput ? openButton(rect) : moreButton(rect)).left() - 8;
    // A very narrow row would give a negative width, which the eliding and the rectangles below
    // should not get.
    const int width = std::max(0, textRight - textLeft);
    const QFont titleFont = sized(13, QFont::DemiBold), namesFont = sized(11.5), timeFont = sized(10.5),
                badgeFont = sized(10, QFont::DemiBold);
    const QFontMetricsF titleM(titleFont), namesM(namesFont), timeM(timeFont), badgeM(badgeFont);
    // Three lines with gaps of 3, centred as one block: heights of 16, 14 and 13 make 49, so the
    // text starts 24.5 above the centre.
    const double block = titleM.height() + 3 + namesM.height() + 3 + timeM.height();
    double y = rect.center().y() - block / 2;

    // Title, then the badge in its capsule.
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QColor badgeColour = badge.colour.value_or(secondary);
    // Leaves 6 on each side of the badge's text inside the capsule.
    const double badgeWidth = badgeM.horizontalAdvance(badge.text) + 12;
    // The badge is never shortened, the title gives way: with a width of 300 and a badge of 62,
    // the title gets 300 - 62 - 6 = 232.
    const QString title = titleM.elidedText(qtext(entry.title), Qt::ElideRight, std::max(0.0, width - badgeWidth - 6));
    painter.setFont(titleFont);
    painter.setPen(primary);
    const double titleWidth = titleM.horizontalAdvance(title);
    painter.drawText(QRectF(textLeft, y, titleWidth + 1, titleM.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    // Placed after the title as elided, not at a fixed column. It is 4 higher than the badge's
    // text, and the offset centres it on the title line.
    const QRectF capsule(textLeft + titleWidth + 6, y + (titleM.height() - badgeM.height() - 4) / 2, badgeWidth,
                         badgeM.height() + 4);
    // Without this the capsule would get an outline in the title's colour.
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(badgeColour, 0.12));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(badgeFont);
    painter.setPen(badgeColour);
    painter.drawText(capsule, Qt::AlignCenter, badge.text);
    y += titleM.height() + 3;

    painter.setFont(namesFont);
    painter.setPen(secondary);
    // Shortened in the middle so that both the start of the name and its ending, with the "+2"
    // count, stay readable.
    painter.drawText(QRectF(textLeft, y, width, namesM.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     namesM.elidedText(names, Qt::ElideMiddle, width));
    y += namesM.height() + 3;
    painter.setFont(timeFont);
    painter.setPen(faded(secondary, 0.8));
    painter.drawText(QRectF(textLeft, y, width, timeM.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     timeM.elidedText(timeLine(now), Qt::ElideRight, width));

    if (firstOutput) {
        paintSymbol(painter, openButton(rect), "arrow.up.forward.app", secondary);
        paintSymbol(painter, revealButton(rect), "folder", secondary);
    }
    paintSymbol(painter, moreButton(rect), "ellipsis.circle", secondary);
    painter.restore();
}

void HistoryRow::fillOpenWith(QMenu& menu, const fs::path& file) {
    using KestCore::L10n::t;
    std::vector<KestCore::DesktopOpen::Application> apps =
        KestCore::DesktopOpen::applications(KestCore::MimeLookup::type(file).value_or(""));
    // Keeps the first applications in the order they were delivered.
    if (apps.size() > openWithLimit) apps.resize(openWithLimit);
    for (const auto& app : apps) {
        QAction* action = menu.addAction(qtext(app.name));
        action->setData(qtext(app.id));
        // A copy for the action, because `apps` ends with this function while the menu lives on.
        const fs::path entryFile = app.desktopFile;
        QObject::connect(action, &QAction::triggered, &menu,
                         [entryFile, file] { KestCore::DesktopOpen::openWith(entryFile, {file}); });
    }
    menu.addSeparator();
    // The menus are gone once one of their items ran: the chooser belongs to the window under them.
    QWidget* parent = menu.parentWidget();
    while (qobject_cast<QMenu*>(parent)) parent = parent->parentWidget();
    // Stays null when there is nothing but menus above; the chooser then gets no parent.
    if (parent) parent = parent->window();
    QObject::connect(menu.addAction(qtext(t("history.otherApp"))), &QAction::triggered, &menu,
                     [file, parent] { chooseApp(file, parent); });
}

void HistoryRow::chooseApp(const fs::path& file, QWidget* parent) {
    // The file is held by value, so the callback does not depend on the menu or the row.
    chooseDesktopEntry(parent, qtext(KestCore::L10n::t("history.openWith")), [file](const fs::path& chosen) {
        KestCore::DesktopOpen::openWith(chosen, {file});
    });
}

void HistoryRow::fillMoreMenu(QMenu& menu, KestCore::HistoryModel& model) const {
    using KestCore::L10n::t;
    const KestCore::JobID id = entry.id;
    if (firstOutput) {
        QMenu* openWith = menu.addMenu(qtext(t("history.openWith")));
        fillOpenWith(*openWith, *firstOutput);
    }
    // Retry needs both a recorded failure and a handler set in the model; calling an empty handler
    // would throw.
    if (!entry.failures.empty() && model.retry) {
        // Retrying takes the whole entry, so the action keeps its own copy and does not need the
        // row any more. Undo and remove only need the id.
        const HistoryEntry copy = entry;
        QObject::connect(menu.addAction(qtext(t("history.retry"))), &QAction::triggered, &menu,
                         [&model, copy] { model.retry(copy); });
    }
    if (entry.canUndo())
        QObject::connect(menu.addAction(qtext(t("history.undo"))), &QAction::triggered, &menu,
                         [&model, id] { model.performUndo(id); });
    menu.addSeparator();
    QObject::connect(menu.addAction(qtext(t("history.remove"))), &QAction::triggered, &menu,
                     [&model, id] { model.remove(id); });
}

void HistoryRow::fillContextMenu(QMenu& menu, KestCore::HistoryModel& model) const {
    using KestCore::L10n::t;
    const KestCore::JobID id = entry.id;
    if (firstOutput) {
        const fs::path file = *firstOutput;
        QObject::connect(menu.addAction(qtext(t("history.open"))), &QAction::triggered, &menu,
                         [file] { KestCore::DesktopOpen::open(file); });
    }
    // Undone outputs are included here, and the list is fixed when the menu is filled.
    const std::vector<fs::path> all = revealed(true);
    QObject::connect(menu.addAction(qtext(t("history.reveal"))), &QAction::triggered, &menu,
                     [all] { KestCore::DesktopOpen::revealInBackground(all); });
    if (entry.canUndo())
        QObject::connect(menu.addAction(qtext(t("history.undo"))), &QAction::triggered, &menu,
                         [&model, id] { model.performUndo(id); });
    QObject::connect(menu.addAction(qtext(t("history.remove"))), &QAction::triggered, &menu,
                     [&model, id] { model.remove(id); });
}

} // namespace Kestrand
