// test-label: one-look
// "지금 업데이트" is the bordered prominent button: the window's accent under white text, beside
// the plain "나중에". Picture under build/test-artefacts/one-look/.
#include "Kestrand/Shell/UpdateWindow.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::Updater;

// Builds an updater whose transport and install do nothing, puts it straight into the available
// phase and shows its window. The window's palette then gets a distinctive highlight colour, and
// both buttons are grabbed as images. Single pixels decide the result: the update button must show
// that exact colour and the postponing button must not.
TEST(UpdateNowLook, UpdateNowIsFilledWithTheAccent) {
    KestTest::TempFolder home;
    Updater::Setup setup;
    setup.clock = std::make_shared<KestCore::ManualClock>();
    setup.wallNow = [] { return 2e9; };
    setup.defaults = home / "defaults.json";
    setup.configured = true;
    setup.downloadPage = "https://example.org/download";
    // Drops the request without answering, so no reply can replace the phase that the test sets by
    // hand.
    setup.transport = [](const Updater::Request&, std::function<void(Updater::Answer)>) {};
    setup.install = [](Updater&, const KestCore::DesktopRelease&) {};
    Updater updater(std::move(setup));
    UpdateWindow window(updater);
    KestCore::DesktopRelease release;
    release.version = "9.0";
    release.url = "https://example.org/k.zip";
    release.notes = {"변환이 더 빨라졌어요"};
    updater.setPhase(Updater::Phase::with(Updater::Phase::Kind::available, release));
    window.show();
    // Given after the buttons were made: the fill is read when it paints.
    const QColor accent(230, 110, 20);
    QPalette palette = window.window()->palette();
    palette.setColor(QPalette::Highlight, accent);
    window.window()->setPalette(palette);
    // Lets the palette change reach the buttons before they are looked up and grabbed.
    QApplication::processEvents();
    QPushButton* now = nullptr;
    QPushButton* later = nullptr;
    for (QPushButton* button : window.window()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("지금 업데이트")) now = button;
        if (button->text() == QStringLiteral("나중에")) later = button;
    }
    ASSERT_TRUE(now && later);
    EXPECT_TRUE(now->isDefault()) << "Return updates";
    const QImage filled = now->grab().toImage();
    // Sampled at half the width but only two pixels down, near the top edge, to keep clear of the
    // caption's white glyphs in the middle.
    EXPECT_EQ(filled.pixelColor(filled.width() / 2, 2), accent);
    const QImage plain = later->grab().toImage();
    EXPECT_NE(plain.pixelColor(plain.width() / 2, 3), accent);
    window.window()->grab().save(QString::fromStdString(KestTest::artefact("one-look", "update-now.png").string()));
}
