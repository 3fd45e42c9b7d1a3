// test-label: one-look
// Qt's own dialogs speak the interface language: the buttons of a message box, the application's
// file picker and folder chooser, and the dates of the picker's list, after the language is
// followed and again after a switch; a language without Qt's translation stays English.
#include "Kestrand/ViewKit/FilePicker.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>

using namespace Kestrand;

namespace {

// The Korean file stands for the whole set: the test is skipped when it is absent, and the
// Japanese one is not looked for separately.
bool qtTranslations() {
    return std::filesystem::exists(
        std::filesystem::path(QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()) / "qtbase_ko.qm");
}

// A text as it reads: without its shortcut mark, the "&" or Korean and Japanese's "(&O)".
QString reading(QString text) {
    // Takes out a bracketed letter with or without its "&", then any "&" left over: "열기(&O)"
    // becomes "열기" and "&Open" becomes "Open". The text is a copy, so the widget keeps its own.
    static const QRegularExpression mark(QStringLiteral("\\(&?[A-Za-z]\\)"));
    return text.remove(mark).remove(QLatin1Char('&'));
}

// A missing box or button gives an empty text, so the comparison fails with a readable message
// instead of a crash.
QString buttonText(QDialogButtonBox* box, QDialogButtonBox::StandardButton which) {
    QPushButton* button = box ? box->button(which) : nullptr;
    return button ? reading(button->text()) : QString();
}

// Finds the label by its object name, the one Qt gives it in its own file dialog; a missing label
// reads as empty.
QString labelText(QWidget* dialog, const char* name) {
    auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    return label ? reading(label->text()) : QString();
}

struct Case {
    const char* language;
    QString ok, cancel, open, choose, fileName;
};

} // namespace

TEST(QtTranslation, MessageBoxesAndChoosersSpeakTheInterfaceLanguage) {
    if (!qtTranslations()) GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n)";
    const Case cases[] = {
        {"ko", u"확인"_qs, u"취소"_qs, u"열기"_qs, u"선택"_qs, u"파일 이름:"_qs},
        {"en", u"OK"_qs, u"Cancel"_qs, u"Open"_qs, u"Choose"_qs, u"File name:"_qs},
        {"ja", u"OK"_qs, u"キャンセル"_qs, u"開く"_qs, u"選択"_qs, u"ファイル名:"_qs},
        // Back again: the Japanese translation goes, the Korean one comes.
        {"ko", u"확인"_qs, u"취소"_qs, u"열기"_qs, u"선택"_qs, u"파일 이름:"_qs},
    };
    const KestTest::InterfaceLanguage kept("ko");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The order matters: the language is set first, then Qt is made to follow it, and only
        // then are the dialogs built, since they take their words as they are made.
        KestCore::L10n::setLanguage(c.language);
        followInterfaceLanguage();

        QMessageBox alert(QMessageBox::Warning, u"Kestrand"_qs, u"text"_qs, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(reading(alert.button(QMessageBox::Ok)->text()), c.ok);
        EXPECT_EQ(reading(alert.button(QMessageBox::Cancel)->text()), c.cancel);

        FilePicker picker(nullptr, false);
        auto* buttons = picker.findChild<QDialogButtonBox*>();
        EXPECT_EQ(buttonText(buttons, QDialogButtonBox::Open), c.open);
        EXPECT_EQ(buttonText(buttons, QDialogButtonBox::Cancel), c.cancel);
        EXPECT_EQ(labelText(&picker, "fileNameLabel"), c.fileName);

        // The folder chooser, closed as soon as it shows: what it said then.
        QString title, accept;
        // chooseFolder does not return until its dialog closes, so the timer is set beforehand and
        // fires once the dialog's own loop turns. It writes to locals that are read after the
        // call.
        QTimer::singleShot(0, [&] {
            // The chooser is made inside chooseFolder, so it can only be found among the open
            // windows. `picker` is a file dialog too and still alive, but it was never shown, and
            // the visibility check leaves it out.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) {
                    title = dialog->windowTitle();
                    auto* box = dialog->findChild<QDialogButtonBox*>();
                    // The button is found by its role because its words are what the test wants to
                    // learn.
                    for (QAbstractButton* button : box->buttons())
                        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
                            accept = reading(button->text());
                    // Ends the dialog's loop. Without it the call below would wait forever; with
                    // it the call returns no folder, as expected there.
                    dialog->reject();
                }
        });
        const KestTest::TempFolder start;
        EXPECT_FALSE(FilePicker::chooseFolder(nullptr, {}, QString::fromStdString(start.path().string())));
        EXPECT_EQ(accept, c.choose);
        EXPECT_FALSE(title.isEmpty());
    }
}

// Qt's list writes its dates in the system's locale, whatever the interface speaks.
TEST(QtTranslation, ThePickersDatesAreWrittenAsTheInterfaceLanguageWritesThem) {
    KestTest::TempFolder folder;
    folder.write("a.txt", "a");
    for (const char* language : KestTest::interfaceLanguages) {
        SCOPED_TRACE(language);
        const KestTest::InterfaceLanguage speaking(language);
        followInterfaceLanguage();
        // A default-made QLocale must speak the same language as the interface, as Qt's own code
        // falls back on it.
        EXPECT_EQ(QLocale().language(), interfaceLocale().language());
        FilePicker picker(nullptr, false);
        picker.setDirectory(QString::fromStdString(folder.path().string()));
        auto* details = picker.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(details, nullptr);
        auto* files = qobject_cast<QFileSystemModel*>(details->model());
        ASSERT_NE(files, nullptr);
        const QModelIndex file = files->index(QString::fromStdString((folder / "a.txt").string()));
        // The model reads the folder in the background, so the file has no valid time until the
        // loop has turned for a while.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return files->lastModified(file).isValid(); }));
        auto* dates = dynamic_cast<InterfaceDates*>(details->itemDelegateForColumn(InterfaceDates::dateColumn));
        ASSERT_NE(dates, nullptr) << "the list's dates are drawn by the system's locale";
        // Both sides start from the time the model holds, so no date is written into the test.
        // index() gives the first column, hence the step to the date column before the delegate is
        // asked.
        EXPECT_EQ(dates->text(file.siblingAtColumn(InterfaceDates::dateColumn)),
                  interfaceLocale().toString(files->lastModified(file), QLocale::ShortFormat));
    }
    // The last language of the loop has gone out of scope by now; Qt is brought in line with the
    // one that is set again.
    followInterfaceLanguage();
}
