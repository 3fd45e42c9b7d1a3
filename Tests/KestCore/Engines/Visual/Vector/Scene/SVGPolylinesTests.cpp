// test-label: svg
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

namespace {

std::vector<SVGScene::Polyline> flatten(const std::string& body, double tolerance = 0.25) {
    const SVGScene scene(std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="100">)~") + body +
                         "</svg>");
    return scene.polylines(tolerance);
}

// "4c" for a closed list of 4 points, "2o" for an open one of 2.
std::string shapeOf(const std::vector<SVGScene::Polyline>& lists) {
    std::string out;
    for (const auto& list : lists) {
        if (!out.empty()) out += ' ';
        out += std::to_string(list.points.size()) + (list.closed ? "c" : "o");
    }
    return out;
}

} // namespace

TEST(SVGPolylines, CountsOfPointsAndClosedFlags) {
    struct Case {
        const char* body;
        double tolerance;
        const char* expected;
    };
    const Case cases[] = {
        {R"~(<line x1="1" y1="2" x2="3" y2="4"/>)~", 0.25, "2o"},
        {R"~(<rect width="10" height="10"/>)~", 0.25, "4c"},
        {R"~(<path d="M5 5"/>)~", 0.25, ""},
        {R"~(<path d="M5 5 Z"/>)~", 0.25, ""},
        // Step 2: a quadratic over 100 gets 50 pieces, a cubic over 1000 the most, 96.
        {R"~(<path d="M0 0 Q50 50 100 0"/>)~", 0.25, "51o"},
        {R"~(<path d="M0 0 C1 1 2 2 1000 0"/>)~", 0.25, "97o"},
        {R"~(<path d="M0 0 C1 1 2 2 2 0"/>)~", 0.25, "7o"},
        {R"~(<path d="M0 0 Q50 50 1000 0"/>)~", 0.25, "65o"},
        {R"~(<path d="M0 0 Q50 50 0 0"/>)~", 0.25, "5o"},
        // A tolerance of 0.01 gives the step 0.5, not 0.08.
        {R"~(<path d="M0 0 Q0 1 10 0"/>)~", 0.01, "21o"},
        {R"~(<path d="M0 0 H10 M20 0 H30"/>)~", 0.25, "2o 2o"},
        {R"~(<path d="M0 0 H10 V10 Z M20 0 H30"/>)~", 0.25, "3c 2o"},
        {R"~(<circle r="10"/>)~", 0.25, "28c"},
        {R"~(<path d="M0 0 H10 V10 H0 V0 Z"/>)~", 0.25, "4c"},
        {R"~(<text>only text</text>)~", 0.25, ""},
        {R"~(<rect width="5" height="5" fill="none"/><text>t</text><line x2="1"/>)~", 0.25, "4c 2o"},
        {R"~(<path d="M0 0 L1e308 0 Q1e308 1e308 -1e308 0 L5 5"/>)~", 0.25, "3o"},
    };
    for (const auto& c : cases) EXPECT_EQ(shapeOf(flatten(c.body, c.tolerance)), c.expected) << c.body;
}

TEST(SVGPolylines, PointsLieOnTheCurveInViewBoxCoordinates) {
    const SVGScene scene(
        R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 50 50">)~"
        R"~(<path transform="translate(10 0)" d="M0 0 Q10 20 20 0"/><path d="M0 0 L4 0 Z L0 4"/></svg>)~");
    const auto lists = scene.polylines(0.25);
    ASSERT_EQ(lists.size(), 3u);
    const auto& q = lists[0].points;
    ASSERT_EQ(q.size(), 11u);
    EXPECT_EQ(q.front(), (Point{10, 0}));
    // The middle of a quadratic lies halfway to its control.
    EXPECT_NEAR(q[5].x, 20, 1e-9);
    EXPECT_NEAR(q[5].y, 10, 1e-9);
    EXPECT_EQ(q.back(), (Point{30, 0}));
    // After a close, a line starts from nothing but its own end.
    EXPECT_TRUE(lists[1].closed);
    EXPECT_FALSE(lists[2].closed);
    EXPECT_EQ(lists[2].points.size(), 2u);
}
