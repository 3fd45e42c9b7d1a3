// test-label: svg
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Opens the root element and leaves it open: each document built on it must add its own "</svg>".
// As a plain pointer it needs a std::string on one side of a plus.
const char* const head =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="100">)~";

// The scene, or the message it failed with.
struct Outcome {
    // Empty exactly when the constructor threw a VisualError, and then the message says why.
    std::optional<SVGScene> scene;
    std::string message;
};

// Catches VisualError alone. Any other exception leaves the function and fails the test that
// called it.
Outcome load(const std::string& data) {
    Outcome out;
    try {
        out.scene.emplace(data);
    } catch (const VisualError& e) {
        out.message = e.message();
    }
    return out;
}

// Joins the strings of the text items in scene order and skips the others, so a search finds
// leaked content wherever it was drawn.
std::string allText(const SVGScene& scene) {
    std::string out;
    for (const auto& item : scene.items)
        if (item.text) out += item.text->string;
    return out;
}

} // namespace

TEST(SVGHostile, EntityExpansionIsBoundedOrRefused) {
    std::string entities;
    entities += R"~(<!ENTITY a0 "lollollollollollollollollollol">)~";
    // Each entity names the one below ten times, so a9 stands for 10^9 copies of a0 although the
    // document itself stays short.
    for (int i = 1; i <= 9; ++i) {
        entities += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) entities += "&a" + std::to_string(i - 1) + ";";
        entities += "\">";
    }
    const std::string doctype = "<!DOCTYPE svg [" + entities + "]>";
    // The same entity is placed in text content, in a geometry attribute and in a font attribute,
    // as these are read in different ways.
    for (const std::string& body :
         {std::string("<text>&a9;</text>"), std::string(R"~(<rect width="&a9;" height="1"/>)~"),
          std::string(R"~(<text font-size="&a9;">x</text>)~")}) {
        const auto outcome = load(doctype + head + body + "</svg>");
        // Both outcomes are accepted: a scene whose text stays under a million characters, or a
        // refusal with the message for unreadable text.
        if (outcome.scene) {
            EXPECT_LT(allText(*outcome.scene).size(), 1'000'000u) << body;
        } else {
            EXPECT_EQ(outcome.message, SVGScene::unreadableText) << body;
        }
    }
}

TEST(SVGHostile, NothingOutsideTheDocumentIsRead) {
    KestTest::TempFolder temp;
    const fs::path secret = temp.path() / "secret.txt";
    const fs::path dtd = temp.path() / "local.dtd";
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // document refers to it.
    std::ofstream(secret) << "SECRET-CONTENT";
    std::ofstream(dtd) << "<!ENTITY leak \"SECRET-FROM-DTD\">";
    // The ways to reach a file are an entity with a file URL, one with a plain path, an external
    // document type, a parameter entity, and references from a stylesheet, a use and an image.
    const std::string cases[] = {
        "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]>" + head + "<text>&x;</text></svg>",
        "<!DOCTYPE svg [<!ENTITY x SYSTEM \"" + secret.string() + "\">]>" + head + "<text>a&x;</text></svg>",
        "<!DOCTYPE svg SYSTEM \"" + dtd.string() + "\">" + head + "<text>b&leak;</text></svg>",
        "<!DOCTYPE svg [<!ENTITY % p SYSTEM \"" + dtd.string() + "\"> %p;]>" + head + "<text>c&leak;</text></svg>",
        std::string(R"~(<?xml-stylesheet href="file:///etc/passwd"?>)~") + head +
            R"~(<use href="file:///etc/passwd#x"/><image href="file:///etc/passwd"/><text>d</text></svg>)~",
    };
    for (const auto& data : cases) {
        const auto outcome = load(data);
        if (outcome.scene) {
            // Both temporary files contain "SECRET", so one search covers them. The next one looks
            // for "root:", found in the password file of Unix systems.
            EXPECT_EQ(allText(*outcome.scene).find("SECRET"), std::string::npos) << data;
            EXPECT_EQ(allText(*outcome.scene).find("root:"), std::string::npos) << data;
        } else {
            EXPECT_EQ(outcome.message, SVGScene::unreadableText) << data;
        }
    }
}

TEST(SVGHostile, ADocumentTypeAtANetworkAddressIsNotFetched) {
    // Ordinary exports carry this line; the document reads without it being loaded.
    const auto outcome = load(R"~(<?xml version="1.0"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://198.51.100.1/svg11.dtd">)~" +
                              std::string(head) + R"~(<rect width="5" height="5"/></svg>)~");
    ASSERT_TRUE(outcome.scene) << outcome.message;
    EXPECT_EQ(outcome.scene->items.size(), 1u);
}

TEST(SVGHostile, AUseFanOutEndsAtTheVisitBudgetAndKeepsWhatItRead) {
    // Twenty levels of groups of three references each: 3^20 visits without a budget.
    std::string defs = "<defs><g id=\"l0\"/>";
    // The lowest group is empty, so this tree draws nothing however often it is walked. A limit on
    // items alone would never stop it.
    for (int i = 1; i <= 20; ++i) {
        const std::string below = "#l" + std::to_string(i - 1);
        defs += "<g id=\"l" + std::to_string(i) + "\">";
        for (int k = 0; k < 3; ++k) defs += "<use href=\"" + below + "\"/>";
        defs += "</g>";
    }
    defs += "</defs>";
    const auto outcome =
        load(std::string(head) + R"~(<rect width="5" height="5"/>)~" + defs + R"~(<use href="#l20"/></svg>)~");
    ASSERT_TRUE(outcome.scene);
    EXPECT_TRUE(outcome.scene->cutShort);
    // The rectangle comes before the references and is kept when the walk is cut short.
    EXPECT_EQ(outcome.scene->items.size(), 1u);
}

TEST(SVGHostile, CopiesThroughUseAreBoundedByTheDocumentsSize) {
    // Levels of groups of `fan` references to the level below, the last level
    // drawn once: fan^levels circles from a few hundred bytes.
    struct Case {
        int fan, levels;
        bool cut;
    };
    // 4^12 is 16,777,216 and 3^11 is 177,147, both cut. 10^4 is 10,000 and 2^14 is 16,384, and
    // these must be drawn in full.
    const Case cases[] = {{4, 12, true}, {3, 11, true}, {10, 4, false}, {2, 14, false}};
    for (const auto& c : cases) {
        std::string defs = R"~(<defs><circle id="l0" r="3"/>)~";
        for (int i = 1; i <= c.levels; ++i) {
            defs += "<g id=\"l" + std::to_string(i) + "\">";
            for (int k = 0; k < c.fan; ++k) defs += "<use href=\"#l" + std::to_string(i - 1) + "\"/>";
            defs += "</g>";
        }
        const std::string data =
            std::string(head) + defs + "</defs><use href=\"#l" + std::to_string(c.levels) + "\"/></svg>";
        const auto outcome = load(data);
        ASSERT_TRUE(outcome.scene) << outcome.message;
        const double all = std::pow(c.fan, c.levels);
        EXPECT_EQ(outcome.scene->cutShort, c.cut) << c.fan << "^" << c.levels;
        // The budget is computed from the length of the data, so the same fan-out may go further
        // in a longer document. A cut scene must hold fewer items than a sixth of it.
        if (c.cut) EXPECT_LT(outcome.scene->items.size(), SVGScene::workBudget(data.size()) / 6);
        else EXPECT_EQ(outcome.scene->items.size(), static_cast<std::size_t>(all));
    }
}

TEST(SVGHostile, NestingDeeperThanTheLimitIsLeftOut) {
    struct Case {
        int groups; // around the rectangle, below the root
        std::size_t items;
    };
    // The root is level 1: a rectangle inside 61 groups stands at 63.
    const Case cases[] = {{61, 1}, {62, 0}, {300, 0}};
    for (const auto& c : cases) {
        std::string body;
        for (int i = 0; i < c.groups; ++i) body += "<g>";
        body += R"~(<rect width="5" height="5"/>)~";
        for (int i = 0; i < c.groups; ++i) body += "</g>";
        // The circle follows the closed groups at level 2. It must appear each time, which shows
        // that leaving out a deep branch does not end the reading, and it is the 1 added to the
        // expected count below.
        const auto outcome = load(std::string(head) + body + R"~(<circle r="1"/></svg>)~");
        ASSERT_TRUE(outcome.scene) << c.groups;
        EXPECT_EQ(outcome.scene->items.size(), c.items + 1) << c.groups;
    }
}

TEST(SVGHostile, ItemsStopAtTheLimit) {
    std::string data = head;
    // One rectangle takes 28 characters, so 32 for each avoids regrowing the string.
    data.reserve(600'000 * 32);
    for (int i = 0; i < 600'000; ++i) data += R"~(<rect width="1" height="1"/>)~";
    data += "</svg>";
    const auto outcome = load(data);
    ASSERT_TRUE(outcome.scene);
    // The check needs maxItems to be no more than the 600,000 rectangles written. If the limit is
    // raised beyond that, the loop must grow too.
    EXPECT_EQ(outcome.scene->items.size(), SVGScene::maxItems);
}

TEST(SVGHostile, APathPastTheCommandLimitKeepsItsFirstTenMillion) {
    std::string path = R"~(<path d="M0 0)~";
    path.reserve(2 * 10'000'001 + 16);
    // With the leading move this makes 10,000,001 commands, one too many, so the last line is
    // dropped.
    for (int i = 0; i < 10'000'000; ++i) path += "h1";
    path += R"~("/><rect width="1" height="1"/></svg>)~";
    const auto outcome = load(head + path);
    ASSERT_TRUE(outcome.scene) << outcome.message;
    // The second item is the rectangle after the path: reaching the command limit ends that path
    // but not the document.
    ASSERT_EQ(outcome.scene->items.size(), 2u);
    EXPECT_EQ(outcome.scene->items[0].path.size(), 10'000'000u);
    // Values that long are read only from a document that declares no entities.
    const auto declared = load(R"~(<!DOCTYPE svg [<!ENTITY a "b">]>)~" + std::string(head) + path);
    // The entity is never used. Declaring it is enough for the same document to be refused.
    EXPECT_EQ(declared.message, SVGScene::unreadableText);
}
