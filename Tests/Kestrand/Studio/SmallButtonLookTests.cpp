// test-label: one-look
// The studio's small buttons (the queue's "파일 관리자에서 보기", the recent results' "열기" and
// "파일 관리자") keep room between their text and their border, in both schemes. Pictures under
// build/test-artefacts/one-look/.
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Kestrand;

TEST(SmallButtonLook, TextKeepsItsPaddingInsideTheBorder) {
    for (const char* theme : {"라이트", "다크"}) {
        const bool dark = theme == std::string("다크");
        QWidget host;
        host.setPalette(ColorScheme::palette(ColorScheme::resolve(theme)));
        auto* row = new QHBoxLayout(&host);
        std::vector<QPushButton*> buttons;
        for (const char* text : {"열기", "파일 관리자", "파일 관리자에서 보기", "다시 실행"})
            buttons.push_back(StudioControls::smallButton(QString::fromUtf8(text), &host)), row->addWidget(buttons.back());
        row->addStretch(1);
        host.resize(600, 60);
        host.show();
        QApplication::processEvents();
        for (QPushButton* button : buttons) {
            SCOPED_TRACE(std::string(theme) + " " + button->text().toStdString());
            const QImage picture = button->grab().toImage();
            const QColor plain = picture.pixelColor(picture.width() / 2, 2);
            // The text's ink: far from the fill in lightness, along the middle rows.
            int left = picture.width(), right = -1;
            for (int y = picture.height() / 2 - 3; y <= picture.height() / 2 + 3; ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (std::abs(qGray(picture.pixel(x, y)) - qGray(plain.rgb())) > 90) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            ASSERT_GE(right, left) << "no text drawn";
            EXPECT_GE(left, 6) << "text at the left border";
            EXPECT_GE(picture.width() - 1 - right, 6) << "text at the right border";
        }
        host.grab().save(QString::fromStdString(
            KestTest::artefact("one-look", std::string("small-buttons-") + (dark ? "dark" : "light") + ".png").string()));
    }
}
