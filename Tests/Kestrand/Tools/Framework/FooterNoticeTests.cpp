// test-label: one-look
// An error told in a tool window's footer (the clip editor's, the sheet studio's) takes the width
// the footer has free, instead of wrapping in a narrow column. Pictures under
// build/test-artefacts/one-look/.
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"

#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "Support/FakeToolWindow.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Kestrand;

// Builds a batch footer with an error notice in its leading widget, sets it in a scaffold 1000
// pixels wide, and measures the notice's label after layout. The text must spread sideways without
// pushing the primary button out of the footer bar.
TEST(FooterNotice, AnErrorTakesTheFootersFreeWidth) {
    auto context = std::make_shared<KestCore::ToolContext>(KestCore::ToolWindowKind::crop,
                                                           std::vector<KestCore::fs::path>{"/a.xlsx", "/b.xlsx"});
    auto window = std::make_shared<KestTest::FakeToolWindow>(*context);
    // The fake window is made from the context, so the context comes first and is given its window
    // afterwards.
    context->window = window;
    QWidget host;
    auto* leading = new QWidget(&host);
    // Installs itself as the layout of leading, which the next line and the notice rely on.
    new QVBoxLayout(leading);
    leading->layout()->setContentsMargins(0, 0, 0, 0);
    auto* footer = new ToolBatchFooter(context, std::nullopt, [] {}, leading, &host);
    std::optional<std::string> shown;
    ToolNotice::showIn(*leading, ToolNotice::Kind::error,
                       std::string("PDF를 만들지 못했어요. 인쇄 영역이 비어 있는 시트가 있어요."), shown);
    auto* scaffold = new ToolScaffold(260, {{}, new QWidget, {}, footer->items()}, &host);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    host.resize(1000, 400);
    host.show();
    // Sizes are read only after the pending layout work has run.
    QApplication::processEvents();
    auto* notice = leading->findChild<ToolNotice*>();
    ASSERT_TRUE(notice);
    QLabel* text = notice->textLabel();
    // The height limit follows the font: at 17 pixels a line the label may be 34 high, so two
    // lines pass and three do not.
    const int oneLine = text->fontMetrics().height();
    EXPECT_GT(text->width(), 500) << "the footer has some 700 pixels free";
    EXPECT_LE(text->height(), 2 * oneLine) << "not three lines in a column";
    EXPECT_LE(footer->primaryButton()->geometry().right(), scaffold->footerBar()->width())
        << "the buttons stay in the window";
    host.grab().save(QString::fromStdString(KestTest::artefact("one-look", "footer-error.png").string()));
}
