// test-label: one-look
// A settings picker with a long option: at its own width where the row has room, narrower with
// the choice cut where it has not, never wider than the row; its list shows the option whole.
#include "Kestrand/Settings/SettingsKit.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

using namespace Kestrand;

TEST(PickerFit, ALongOptionIsCutToTheRowAndShownWholeInTheList) {
    const std::string longest =
        "出張先で撮った写真を小さくして共有フォルダへ送る（高画質・位置情報なし・日付順に並べ替え）";
    struct Case {
        const char* name;
        int row;
        bool fits;
    };
    const Case cases[] = {{"a wide row", 1400, true}, {"a narrow row", 420, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PickerRow row("プリセット", {"プリセットなし", longest}, 1);
        row.resize(c.row, row.sizeHint().height());
        row.show();
        QApplication::processEvents();
        QComboBox* picker = row.picker();
        const int whole = picker->sizeHint().width();
        EXPECT_LE(row.minimumSizeHint().width(), c.row) << "the row asks for more than it has";
        EXPECT_LE(picker->geometry().right(), c.row - 1);
        if (c.fits) EXPECT_EQ(picker->width(), whole);
        else EXPECT_LT(picker->width(), whole);

        picker->showPopup();
        QApplication::processEvents();
        EXPECT_GE(picker->view()->viewport()->width(),
                  picker->view()->fontMetrics().horizontalAdvance(QString::fromStdString(longest)))
            << "the list cuts the option";
        picker->hidePopup();
    }
}
