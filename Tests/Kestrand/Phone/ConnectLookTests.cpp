// test-label: one-look
// The connect window's PIN row on screen: the label "PIN" stands on the digits' baseline, in
// each language and scheme; a failure to listen is said in the language of the moment, also after
// a switch. Pictures of the window go to build/test-artefacts/one-look/.
#include "Kestrand/Phone/ConnectWindowController.hpp"
#include "Kestrand/ViewKit/ApplicationLook.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/PhoneConnectBed.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <optional>

using Kestrand::ConnectView;
using Kestrand::ConnectWindowController;
using Kestrand::useApplicationLook;

namespace {

// The lowest line of a label where its text leaves ink: for letters and digits without
// descenders, the baseline. In the coordinates of `row`.
int inkBottom(QWidget* row, QLabel* label) {
    const QImage picture = label->grab().toImage();
    const QColor paper = row->palette().color(QPalette::Window);
    // The scan runs upwards from the bottom row, so its first hit is the lowest line with ink.
    for (int y = picture.height() - 1; y >= 0; --y)
        for (int x = 0; x < picture.width(); ++x) {
            if (std::abs(picture.pixelColor(x, y).lightness() - paper.lightness()) > 60)
                return label->mapTo(row, QPoint(0, int(y / picture.devicePixelRatio()))).y();
        }
    // A label without ink gives -1, which the caller must rule out: two blank labels would
    // otherwise agree perfectly.
    return -1;
}

} // namespace

TEST(ConnectLook, ThePinLabelStandsOnTheDigitsBaseline) {
    useApplicationLook();
    for (const char* language : KestTest::interfaceLanguages)
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(language) + (dark ? " dark" : " light"));
            const KestTest::InterfaceLanguage speaking(language);
            KestTest::Bed bed;
            KestCore::ThemeSettings theme;
            theme.mode = dark ? KestCore::ThemeMode::dark : KestCore::ThemeMode::light;
            ConnectWindowController controller(*bed.model, [theme] { return theme; }, {});
            controller.show(true);
            bed.emit(KestCore::PhoneEvents::Started{"192.168.1.20", 40123});
            bed.answerPIN("123456", 97, "Zk3cN2mVb9Qx-T1ypLs8WuEo4RaHdJfG");
            // Posted layout work has to run first, since the measuring below depends on where the
            // labels finally stand in the row.
            QApplication::processEvents();
            ConnectView& view = *controller.view();
            ASSERT_TRUE(view.pinRow()->isVisible());
            const int label = inkBottom(view.pinRow(), view.pinLabel());
            const int digits = inkBottom(view.pinRow(), view.pin());
            ASSERT_GE(label, 0);
            ASSERT_GE(digits, 0);
            // Both values are in the row's coordinates, so labels of different heights compare
            // directly. One pixel is allowed because each value is cut to a whole number.
            EXPECT_LE(std::abs(label - digits), 1) << "label ends at " << label << ", digits at " << digits;
            controller.window()->grab().save(QString::fromStdString(
                KestTest::artefact("one-look", std::string("connect-") + language + (dark ? "-dark" : "") + ".png")
                    .string()));
        }
}

TEST(ConnectLook, AFailureShownBeforeASwitchIsSaidInTheNewLanguage) {
    using Why = KestCore::PhoneEvents::Failed::Why;
    struct Case {
        Why why;
        const char* from;
        const char* to;
    };
    // The two languages of a case must differ, or the text could not change and the last check
    // would fail.
    const Case cases[] = {{Why::noNetwork, "ko", "en"}, {Why::inUse, "en", "ja"}, {Why::other, "ja", "ko"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // The optional lets the language change in mid-case while the model and the window live
        // on. Being declared before them, it also outlives them.
        std::optional<KestTest::InterfaceLanguage> speaking(std::in_place, c.from);
        Kestrand::followInterfaceLanguage();
        KestTest::Bed bed;
        ConnectWindowController controller(*bed.model, [] { return KestCore::ThemeSettings{}; }, {});
        controller.show(true);
        bed.emit(KestCore::PhoneEvents::Failed{c.why, 98});
        QApplication::processEvents();
        ConnectView& view = *controller.view();
        const std::string before = view.failedText()->text().toStdString();
        speaking.reset();
        speaking.emplace(c.to);
        Kestrand::followInterfaceLanguage();
        QApplication::processEvents();
        // The expected text is built now, after the switch, from the same reason and code as the
        // event.
        EXPECT_EQ(view.failedText()->text().toStdString(), (KestCore::PhoneEvents::Failed{c.why, 98}.text()));
        // Equality alone would also hold if the text were the same in both languages, so the
        // change itself is checked.
        EXPECT_NE(view.failedText()->text().toStdString(), before);
    }
    // The last case's language object is gone by now; following once more keeps its language from
    // staying with the application for later tests.
    Kestrand::followInterfaceLanguage();
}
