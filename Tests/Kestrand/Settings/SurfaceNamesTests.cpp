// test-label: one-look
// The surface page names each screen surface in the interface language, never by the raw
// value it is stored under ("Edge Sidebar", "Bottom Dock", "Drop Widget").
#include "Kestrand/Settings/InterfacePage.hpp"
#include "Kestrand/Settings/InterfaceSurfacesTab.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"

#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"

#include "QtSupport/InterfacePageBench.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::FixedSurface;

namespace {

struct Case {
    const char* language;
    FixedSurface surface;
    QString title;
};

} // namespace

TEST(SurfaceNames, TheSurfacePageNamesEachSurfaceInTheInterfaceLanguage) {
    const Case cases[] = {
        {"ko", FixedSurface::island, u"다이나믹 아일랜드"_qs}, {"ko", FixedSurface::edge, u"엣지 사이드바"_qs},
        {"ko", FixedSurface::bottom, u"하단 독"_qs},           {"ko", FixedSurface::widget, u"드롭 위젯"_qs},
        {"en", FixedSurface::edge, u"Edge Sidebar"_qs},       {"en", FixedSurface::bottom, u"Bottom Bar"_qs},
        {"ja", FixedSurface::edge, u"エッジサイドバー"_qs},   {"ja", FixedSurface::widget, u"ドロップウィジェット"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.title.toStdString());
        const KestTest::InterfaceLanguage speaking(c.language);
        KestTest::InterfacePageBench bench;
        bench.page->showTab("화면 고정");
        bench.settle();
        InterfaceSurfacesTab* tab = bench.page->surfacesTab();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->surfaceSwitch(c.surface)->accessibleName(), c.title);
        QStringList titles;
        for (QLabel* label : tab->findChildren<QLabel*>()) titles << label->text();
        EXPECT_TRUE(titles.contains(c.title));
        // No card shows a raw value unless the language says it so itself (English's "Edge Sidebar").
        const bool english = std::string(c.language) == "en";
        EXPECT_FALSE(titles.contains(u"Bottom Dock"_qs));
        if (!english)
            for (const char* raw : {"Edge Sidebar", "Drop Widget"}) EXPECT_FALSE(titles.contains(QString::fromUtf8(raw))) << raw;
    }
}
