// test-label: one-look
// Every chooser the application opens (the file picker, the General page's import and export,
// the desktop-entry chooser, the studio's folder and JSON choosers, a preset's folder question,
// the tools' PDF and music choosers)
// is Qt's own dialog writing its dates as the interface language writes them, not as the
// system's locale does, and a folder's kind in that language where Qt's catalogue has none.
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/Studio/FileChooser.hpp"
#include "Kestrand/Tools/Framework/MusicChooser.hpp"
#include "Kestrand/Tools/PdfPages/PDFPagesToolView.hpp"
#include "Kestrand/ViewKit/DesktopEntryDialog.hpp"
#include "Kestrand/ViewKit/FilePicker.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace Kestrand;
namespace fs = std::filesystem;

namespace {

QFileDialog* shownChooser() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Whether the chooser's list writes `folder`'s date (whole) and kind as the interface does, or
// what it writes instead.
std::string datesOf(QFileDialog& chooser, const fs::path& folder) {
    const QString path = QString::fromStdString(folder.string());
    chooser.setDirectory(QString::fromStdString(folder.parent_path().string()));
    auto* details = chooser.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details) return "not Qt's own dialog";
    auto* files = qobject_cast<QFileSystemModel*>(details->model());
    if (!files) return "no file list";
    const QModelIndex entry = files->index(path);
    if (!KestTest::pumpUntil([&] { return files->lastModified(entry).isValid(); })) return "the folder never listed";
    if (files->type(entry).toStdString() != KestCore::L10n::t("common.folderKind"))
        return "a folder's kind in another language: " + files->type(entry).toStdString();
    auto* dates = dynamic_cast<InterfaceDates*>(details->itemDelegateForColumn(InterfaceDates::dateColumn));
    if (!dates) return "the system's locale";
    const QString drawn = dates->text(entry.siblingAtColumn(InterfaceDates::dateColumn));
    if (drawn != interfaceLocale().toString(files->lastModified(entry), QLocale::ShortFormat))
        return "other: " + drawn.toStdString();
    // The column holds the date whole, not cut with "…".
    QStyleOptionViewItem option;
    option.initFrom(details->viewport());
    const QModelIndex date = entry.siblingAtColumn(InterfaceDates::dateColumn);
    const int needed = dates->sizeHint(option, date).width();
    if (!KestTest::pumpUntil([&] { return details->columnWidth(InterfaceDates::dateColumn) >= needed; }))
        return "cut: " + std::to_string(details->columnWidth(InterfaceDates::dateColumn)) + " for " +
               std::to_string(needed);
    return "the interface's";
}

} // namespace

TEST(ChooserDates, EveryChooserWritesItsDatesAsTheInterfaceLanguageDoes) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const fs::path listed = folder / "보관";
    fs::create_directories(listed);
    AppDelegate delegate(nullptr, SessionKind::x11, AppDelegate::Slots{});
    const std::shared_ptr<FileChooser> studio = FileChooser::standard();
    const GeneralPage::Parts general = GeneralPage::Parts::standard();
    const auto nothing = [](std::optional<fs::path>) {};
    struct Case {
        const char* name;
        // Opens the chooser; returns once it is answered (a modal one) or shown.
        std::function<void()> open;
    };
    const Case cases[] = {
        {"the file picker", [] { FilePicker::open({}, [](const QStringList&) {}); }},
        {"the library's import", [&] { general.chooseImport(nullptr); }},
        {"the library's export", [&] { general.chooseExport(nullptr, "Kestrand.json"); }},
        {"the desktop-entry chooser",
         [&] { chooseDesktopEntry(nullptr, QStringLiteral("entry"), [](const fs::path&) {}); }},
        {"the studio's folder", [&] { studio->folder(nullptr, nothing); }},
        {"the studio's JSON to read", [&] { studio->openJSON(nullptr, nothing); }},
        {"the studio's JSON to write", [&] { studio->saveJSON(nullptr, "workflow.json", nothing); }},
        {"a preset's folder question",
         [&] { delegate.askFolder(KestCore::Preset{}, [](const std::optional<fs::path>&) {}); }},
        {"the PDF pages' import", [] { PDFPagesToolView::pickFromPanel(); }},
        {"a tool's music file", [] { chooseMusicFile(nullptr); }},
    };
    for (const char* language : {"ko", "ja", "en"}) {
        const KestTest::InterfaceLanguage speaking(language);
        followInterfaceLanguage();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.name);
            std::string found;
            // A modal chooser is read from inside its own loop.
            QTimer reader;
            QObject::connect(&reader, &QTimer::timeout, [&] {
                QFileDialog* chooser = shownChooser();
                if (!chooser || !found.empty()) return;
                reader.stop();
                found = datesOf(*chooser, listed);
                chooser->reject();
            });
            reader.start(10);
            c.open();
            ASSERT_TRUE(KestTest::pumpUntil([&] { return !found.empty() && !shownChooser(); })) << "no chooser showed";
            EXPECT_EQ(found, "the interface's");
        }
    }
    followInterfaceLanguage();
}
