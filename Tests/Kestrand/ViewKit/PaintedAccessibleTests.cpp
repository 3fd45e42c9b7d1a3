// test-label: tool-frame
// The shared pieces behind painted views' screen-reader elements, on their own: an element
// outliving its widget, and a group's elements replaced while one of them is still in use.
#include "Kestrand/ViewKit/PaintedAccessible.hpp"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Kestrand::PaintedElementAccessible;
using Kestrand::PaintedElements;

class Element final : public PaintedElementAccessible {
public:
    using PaintedElementAccessible::PaintedElementAccessible;
    QString text(QAccessible::Text) const override { return QStringLiteral("x"); }
    QRect rect() const override { return {}; }
    QAccessible::State state() const override { return {}; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString&) override {}
};

TEST(PaintedAccessible, AnElementAnswersAsInvalidOnceItsWidgetIsGone) {
    auto host = std::make_unique<QWidget>();
    host->show();
    Element element(host.get());
    EXPECT_TRUE(element.isValid());
    EXPECT_NE(element.parent(), nullptr);
    EXPECT_EQ(element.actionInterface(), static_cast<QAccessibleActionInterface*>(&element));
    host.reset();
    EXPECT_FALSE(element.isValid());
    EXPECT_EQ(element.window(), nullptr);
    EXPECT_EQ(element.parent(), nullptr);
}

TEST(PaintedAccessible, ReplacedElementsAreInvalidAtOnceAndGoWhenTheLoopTurns) {
    QWidget host;
    PaintedElements<Element> elements;
    elements.add(new Element(&host));
    elements.add(new Element(&host));
    Element* first = elements.at(0);
    const QAccessible::Id id = QAccessible::uniqueId(first);
    EXPECT_EQ(elements.indexOf(elements.at(1)), 1);
    EXPECT_EQ(elements.at(2), nullptr);

    elements.retireAll();
    EXPECT_EQ(elements.size(), 0);
    // Still there for a press that is running, but no longer valid.
    ASSERT_EQ(QAccessible::accessibleInterface(id), first);
    EXPECT_FALSE(first->isValid());
    QApplication::processEvents();
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

TEST(PaintedAccessible, ElementsStillHeldGoWithTheirList) {
    QWidget host;
    QAccessible::Id id = 0;
    {
        PaintedElements<Element> elements;
        elements.add(new Element(&host));
        id = QAccessible::uniqueId(elements.at(0));
        ASSERT_NE(QAccessible::accessibleInterface(id), nullptr);
    }
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

} // namespace
