// test-label: speed3
#include "KestCore/Engines/Docs/Mail/DocEmailRender.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

// The cleaning runs left to right once: what an element taken out joins
// together is judged as it stands afterwards, as the patterns used to.
TEST(DocEmailOnePass, JoinsLeftByWhatIsTakenOut) {
    struct Case {
        std::string input, output;
    };
    const std::vector<Case> cases = {
        {"<img src=a <script>x</script>onerror=alert(1)>", "<img src=a>"},
        {"<a href=\"java<iframe></iframe>script:x\">a</a>", "<a href=\"blocked:x\">a</a>"},
        {"<p>JavaScript: a language</p>", "<p>blocked: a language</p>"},
        {"<EMBED src=x>after", "after"},
        {"<object data=x><param name=a></OBJECT \t>kept", "kept"},
        // A hyphen ends the name, as it did for the patterns.
        {"<script-like>kept</script-like>", "kept</script-like>"},
        {"<scripts>kept</scripts>", "<scripts>kept</scripts>"},
        {"<applet code=a>never closed", "never closed"},
        {"<p class=x onclick = 'a b' id=y>t</p>", "<p class=x id=y>t</p>"},
        {"<p>turn on=off</p>", "<p>turn on=off</p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(DocEmailRender::sanitize(c.input), c.output) << c.input;

    // A long page keeps every row.
    std::string page, rows;
    for (int i = 0; i < 20000; ++i) rows += "<tr><td>" + std::to_string(i) + "</td><td onmouseover=x>a</td></tr>";
    page = "<table>" + rows + "</table>";
    const std::string cleaned = DocEmailRender::sanitize(page);
    EXPECT_EQ(cleaned.find("onmouseover"), std::string::npos);
    EXPECT_NE(cleaned.find("<tr><td>19999</td><td>a</td></tr></table>"), std::string::npos);
}
