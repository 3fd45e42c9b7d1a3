// test-label: email
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Data/DocSheetEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "Support/TestSupport.hpp"

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Writes small saved web pages to a temporary folder and checks what comes out of them: one
// self-contained HTML page, an error when there is no HTML part, or CSV sheets. archive() joins
// part strings, which must already hold their own headers, blank line and body, under the boundary
// sep. The converted page carries a policy tag, so the resource test strips it with
// withoutPolicy() before comparing, while the placement test compares the full page and so pins
// the tag's position.
std::string archive(const std::vector<std::string>& parts) {
    std::string out = "Content-Type: multipart/related; boundary=\"sep\"\r\n\r\n";
    for (const auto& part : parts) out += "--sep\r\n" + part + "\r\n";
    return out + "--sep--\r\n";
}

// Erases the first policy tag only. A page without one comes back unchanged, so a comparison
// through this helper cannot show whether the tag was present.
std::string withoutPolicy(std::string page) {
    const auto at = page.find(DocMIME::contentPolicyMeta);
    if (at != std::string::npos) page.erase(at, DocMIME::contentPolicyMeta.size());
    return page;
}

} // namespace

TEST(DocMHTML, InlinesResourcesIntoThePage) {
    struct Case {
        std::string name, file, page;
    };
    const std::string png = "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n";
    const std::vector<Case> cases = {
        {"both references",
         archive({"Content-Type: text/html\r\n\r\n<img src=\"http://e/a.png\"><img src=\"cid:a\"><img src=\"a.png\">"
                  "<img src=\"http://e/a.png?x\">",
                  png + "Content-Location: http://e/a.png\r\nContent-ID: <a>\r\n\r\nAAEC"}),
         "<img src=\"data:image/png;base64,AAEC\"><img src=\"data:image/png;base64,AAEC\"><img src=\"a.png\">"
         "<img src=\"data:image/png;base64,AAEC?x\">"},
        {"a frame is neither the page nor inlined",
         archive({"Content-Type: text/html\r\n\r\n<frame-like src=\"f.html\">",
                  "Content-Type: text/html\r\nContent-Location: f.html\r\n\r\n<p>frame</p>"}),
         "<frame-like src=\"f.html\">"},
        {"empty and blank references are skipped",
         archive({"Content-Type: text/html\r\n\r\n<p>cid: and text</p>",
                  png + "Content-Location:\r\nContent-ID: <>\r\n\r\nAAEC",
                  "Content-Type: image/gif\r\nContent-Location: x\r\n\r\n"}),
         "<p>cid: and text</p>"},
        {"single part", "Content-Type: text/html; charset=utf-8\r\n\r\n<p onclick=\"x\">한</p><script>1</script>",
         "<p>한</p>"},
        {"page charset", "Content-Type: text/html; charset=euc-kr\r\n\r\n<p>\xC7\xD1</p>", "<p>한</p>"},
    };
    const KestTest::TempFolder temp;
    for (const Case& c : cases) {
        const auto file = temp.write("page.mhtml", c.file);
        EXPECT_EQ(withoutPolicy(DocMIME::mhtmlToHTML(file)), c.page) << c.name;
    }
}

TEST(DocMHTML, PolicyGoesAtTheStartOfTheHead) {
    struct Case {
        std::string html, page;
    };
    const std::string meta(DocMIME::contentPolicyMeta);
    // Tag names match in any case and the tag goes after the complete opening tag, attributes
    // included. The second page has a header element but no head, so the tag must follow html
    // instead. Without either it follows the doctype, and failing that it starts the page.
    const std::vector<Case> cases = {
        {"<!DOCTYPE html><HTML><Head lang=x><title>t</title></head></HTML>",
         "<!DOCTYPE html><HTML><Head lang=x>" + meta + "<title>t</title></head></HTML>"},
        {"<html><header>h</header></html>", "<html>" + meta + "<header>h</header></html>"},
        {"<!doctype html><p>x</p>", "<!doctype html>" + meta + "<p>x</p>"},
        {"<p>x</p>", meta + "<p>x</p>"},
    };
    const KestTest::TempFolder temp;
    for (const Case& c : cases) {
        const auto file = temp.write("page.mht", "Content-Type: text/html\r\n\r\n" + c.html);
        EXPECT_EQ(DocMIME::mhtmlToHTML(file), c.page) << c.html;
    }
}

TEST(DocMHTML, ArchiveWithoutAPageFails) {
    const KestTest::TempFolder temp;
    // Both elements have to be std::string, because the loop deduces one element type for the
    // braced list.
    for (const std::string& bytes : {archive({"Content-Type: image/png\r\n\r\nx"}), std::string("just text")}) {
        const auto file = temp.write("page.mhtml", bytes);
        try {
            DocMIME::mhtmlToHTML(file);
            // Records the failure without leaving the test, so the second input is still tried.
            ADD_FAILURE() << bytes;
        } catch (const DocError& error) {
            EXPECT_EQ(error.message(), "MHTML 안에서 HTML 본문을 찾지 못했어요.");
        }
    }
}

TEST(DocMHTML, SavedPageTablesBecomeSheets) {
    const KestTest::TempFolder temp;
    const auto file = temp.write(
        "page.mhtml", archive({"Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable"
                               "\r\n\r\n<table><tr><td>=ED=92=88=EB=AA=A9</td><td>2</td></tr></table>"
                               "<script>x</script><table><tr><td>b</td></tr></table>",
                               "Content-Type: image/png\r\nContent-Location: http://e/a.png\r\n\r\nx"}));
    ConvertRequest request;
    request.input = file;
    request.output = temp / "out" / "page.csv";
    request.work = temp / "work";
    request.edge.from = FormatID("mhtml");
    request.edge.to = FormatID("csv");
    CancelToken cancel;
    const auto written = DocSheetEngine().convert(request, {}, cancel);
    // Each table gives its own file although the request names a single output. The assertion
    // stops the test before written[0] and written[1] are read from a shorter list.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(KestTest::readText(written[0]), "\xEF\xBB\xBF품목,2\r\n");
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, \xBF and b would be read as one escape.
    EXPECT_EQ(KestTest::readText(written[1]), "\xEF\xBB\xBF"
                                              "b\r\n");
}
