// test-label: user-mends
// The metadata window's centred messages show whole: the clean's notice, set after the panel
// was made empty, and the install panel's line, in each language.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Metadata/MetadataToolView.hpp"

#include "KestCore/Engines/Visual/Raster/MetadataEngine.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using namespace Kestrand;

// Whether the label as laid out has room for all its lines: as wide as its longest line (or its
// widest allowed) and as tall as the text wrapped at the width it got.
::testing::AssertionResult showsWhole(const QLabel& label) {
    // Measures with the label's own font, so the result holds for whatever font the machine
    // provides.
    const QFontMetrics metrics(label.font());
    int widest = 0;
    for (const QString& line : label.text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // A label with a width limit is not expected to grow past it: a longest line of 700 px under a
    // limit of 520 gives 518, with 2 px of tolerance. Without a limit the maximum is huge and the
    // longest line decides.
    const int wanted = std::min(widest, label.maximumWidth() - 2);
    if (label.width() < wanted)
        return ::testing::AssertionFailure()
               << label.text().toStdString() << ": " << label.width() << " px wide of " << wanted;
    // Checked at the width the label really got, since a narrower label wraps into more lines and
    // needs more height.
    if (label.height() < label.heightForWidth(label.width()))
        return ::testing::AssertionFailure() << label.text().toStdString() << ": " << label.height() << " px tall of "
                                             << label.heightForWidth(label.width());
    return ::testing::AssertionSuccess();
}

// Opens the metadata view over made-up services, so no file is read and no ExifTool is run.
// Members are destroyed in reverse order: the window goes first and takes the view with it, while
// the context is still there.
struct Panel {
    std::shared_ptr<K::ToolContext> context;
    // Owned by the window as its Qt parent, so it must not be deleted here.
    MetadataToolView* view = nullptr;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    Panel(const std::string& name, K::MetadataFallback fallback, fs::path cleaned) {
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        context =
            std::make_shared<K::ToolContext>(K::ToolWindowKind::metadata, std::vector<fs::path>{"/photos/" + name});
        K::MetadataEditor::Services services;
        // Ignores the path and hands back the given fallback, so the photo path above need not
        // exist and the test picks which panel the view shows.
        services.read = [fallback](const fs::path&) {
            K::MetadataEditor::Loaded loaded;
            loaded.fallback = fallback;
            return loaded;
        };
        // An empty path asks for a failure. The message thrown is long on purpose, so that the
        // notice has to wrap.
        services.clean = [cleaned](const fs::path&, bool) {
            if (cleaned.empty())
                throw K::UserError(
                    "ExifTool이 이 파일을 정리하지 못했어요: Error: Not a valid PDF (looks more like a JPEG) - "
                    "/photos/a very long folder name/another one/report.pdf");
            return cleaned;
        };
        services.write = [](const K::MetadataDocument&, const fs::path&, const fs::path& to) { return to; };
        // Runs the work at once on the calling thread instead of another one. The tests still pump
        // events before they look at the outcome.
        services.background = [](std::function<void()> work) { work(); };
        view = new MetadataToolView(context, K::MetadataEditor::make(std::move(services)), window.get());
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(880, 660);
        // The view is a plain child and the window has no layout, so resizing the window alone
        // would not size it.
        view->resize(880, 660);
        window->show();
        // Returns from the constructor once the file counts as loaded, and the events after it let
        // the panel lay itself out. The tests can then click straight away.
        KestTest::pumpUntil([this] { return view->editor()->loaded().has_value(); });
        QApplication::processEvents();
    }
};

} // namespace

TEST(MetadataMessagesMends, TheCleanNoticeAndTheInstallLineShowWhole) {
    for (const char* language : {"ko", "en", "ja"}) {
        SCOPED_TRACE(language);
        // Comes before any panel is made, so that the view builds its texts in this language.
        K::L10n::setLanguage(language);
        {
            Panel panel("report.pdf", {K::MetadataFallback::Kind::exifTool, {}}, "/photos/report (3).pdf");
            ASSERT_TRUE(panel.view->cleanAllButton());
            panel.view->cleanAllButton()->click();
            ASSERT_TRUE(KestTest::pumpUntil([&] { return panel.view->editor()->notice().has_value(); }));
            // The editor has the notice first; the label's text and its new size follow as events
            // are handled, so measuring earlier could see the old layout.
            QApplication::processEvents();
            auto* notice = panel.view->findChild<QLabel*>("cleanNotice");
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->text().toStdString(), *panel.view->editor()->notice());
            // The new file name is the part that does not depend on the language.
            EXPECT_NE(notice->text().toStdString().find("report (3).pdf"), std::string::npos);
            EXPECT_TRUE(showsWhole(*notice));
            panel.window->grab().save(QString::fromStdString(
                KestTest::artefact("user-mends", std::string("metadata-clean-") + language + ".png").string()));
        }
        {
            // A failed clean's notice, long enough to wrap, shows every line too.
            Panel panel("report.pdf", {K::MetadataFallback::Kind::exifTool, {}}, {});
            // This panel was given an empty path, so the clean throws and the editor ends with an
            // error instead of a notice.
            panel.view->cleanAllButton()->click();
            ASSERT_TRUE(KestTest::pumpUntil([&] { return panel.view->editor()->error().has_value(); }));
            QApplication::processEvents();
            ToolNotice* failure = nullptr; // no meta-object of its own: found by its C++ type
            // Does not stop at the first match, so with several notices the last one in the tree
            // is taken.
            for (QWidget* child : panel.view->findChildren<QWidget*>())
                if (auto* notice = dynamic_cast<ToolNotice*>(child)) failure = notice;
            ASSERT_TRUE(failure);
            const QLabel& said = *failure->textLabel();
            EXPECT_GE(said.height(), said.heightForWidth(said.width())) << said.width() << " px wide";
            // The frame around the text has to grow with it, or the lower lines would be cut off
            // even though the label itself is tall enough.
            EXPECT_GE(failure->height(), said.height());
            panel.window->grab().save(QString::fromStdString(
                KestTest::artefact("user-mends", std::string("metadata-clean-failed-") + language + ".png").string()));
        }
        {
            // A line too long for one row of the panel wraps and shows every row.
            const std::string said = std::string(K::ExifToolEngine::missingText) +
                                     " sudo apt install libimage-exiftool-perl 로 설치한 뒤 다시 열어 주세요.";
            // The empty last argument plays no part here, as this case never presses the clean
            // button.
            Panel panel("d.pdf", {K::MetadataFallback::Kind::needsExifTool, said}, {});
            auto* status = panel.view->findChild<QLabel*>("installStatus");
            ASSERT_TRUE(status);
            // The line comes from the fallback and is shown as given, whatever the language.
            EXPECT_EQ(status->text().toStdString(), said);
            EXPECT_TRUE(showsWhole(*status));
            // With a line height of 17 px the limit is 2 × 17 - 2 = 32: one row of 17 fails and
            // two rows of 34 pass.
            EXPECT_GT(status->height(), 2 * status->fontMetrics().height() - 2) << "wrapped onto two lines";
        }
    }
    // The language is shared by the whole process, so it is put back for the tests that follow.
    K::L10n::setLanguage("ko");
}
