// test-label: one-look
// The home page's collect control is the settings pages' switch: its title, then a capsule in
// the accent with the knob at its end when on, a faint one with the knob at its start when off.
#include "Kestrand/ViewKit/ToggleSwitch.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>

#include <gtest/gtest.h>

using namespace Kestrand;

TEST(ToggleSwitchLook, OnIsTheAccentWithTheKnobAtTheEnd) {
    const QColor accent(13, 148, 136);
    QWidget host;
    QPalette palette = host.palette();
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(palette);
    auto* toggle = new ToggleSwitch(QStringLiteral("모으기"), QIcon(), &host);
    toggle->resize(toggle->sizeHint());
    host.show();
    QApplication::processEvents();
    const QSizeF track = toggleTrackSize(1);
    const auto at = [&](double across) {
        const QImage picture = toggle->grab().toImage();
        return picture.pixelColor(int(picture.width() - track.width() + across * track.width()), picture.height() / 2);
    };
    toggle->setChecked(true);
    EXPECT_EQ(at(0.2), accent) << "the track is the accent";
    EXPECT_EQ(at(0.75), QColor(Qt::white)) << "the knob at the end";
    toggle->grab().save(QString::fromStdString(KestTest::artefact("one-look", "collect-switch-on.png").string()));
    toggle->setChecked(false);
    EXPECT_EQ(at(0.25), QColor(Qt::white)) << "the knob at the start";
    EXPECT_GT(qGray(at(0.8).rgb()), 200) << "a faint track";
    EXPECT_LT(qGray(at(0.8).rgb()), 250);
    toggle->click();
    EXPECT_TRUE(toggle->isChecked()) << "the whole control toggles";
}
