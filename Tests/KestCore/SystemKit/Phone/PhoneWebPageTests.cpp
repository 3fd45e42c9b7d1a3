// test-label: phone-http
// The phone page as built for one response: its texts table, document and policy.
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Phone/PhoneWebPage.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

namespace {

// Restores the language and the English table however the test ends.
struct LanguageGuard {
    // Both values are saved when the guard is built, so it has to be declared before a test
    // changes the language or the table.
    std::string language = L10n::language();
    TextTable english = L10n::table("en");
    ~LanguageGuard() {
        L10n::register_("en", english);
        L10n::setLanguage(language);
    }
};

// Returns what stands between the first from and the next to: the rest of the text if to is
// missing, nothing if from is missing.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return {};
    // The search starts behind from, because from may itself contain to. In the call for the page
    // language, from ends in the same quote that closes the value.
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start + from.size(), end == std::string::npos ? std::string::npos : end - start - from.size());
}

} // namespace

TEST(PhoneWebPage, EveryTextTheScriptReadsExistsInEveryLanguage) {
    LanguageGuard guard;
    // The number is fixed on purpose: adding or removing a key means changing it here too.
    // Together with the size check and the lookups below, it shows that the table has these keys
    // and no others.
    ASSERT_EQ(PhoneWebPage::keys().size(), 31u);
    for (const char* language : {"ko", "en", "ja"}) {
        L10n::setLanguage(language);
        const Json table = JsonText::parse(PhoneWebPage::strings());
        ASSERT_EQ(table.size(), 31u) << language;
        for (std::string_view name : PhoneWebPage::keys()) {
            const std::string key = "phone.web." + std::string(name);
            ASSERT_TRUE(table.contains(std::string(name))) << name;
            // A value equal to its own full key is taken as a text the language lacks.
            EXPECT_NE(table[std::string(name)].get<std::string>(), key) << language << " lacks " << key;
        }
        EXPECT_EQ(between(PhoneWebPage::html("n"), "<html lang=\"", "\""), language);
    }
    L10n::setLanguage("en");
    // The placeholder is still in the table, so the number has to be filled in later.
    EXPECT_EQ(JsonText::parse(PhoneWebPage::strings())["pinWrong"], "Wrong PIN. %d tries left.");
}

TEST(PhoneWebPage, NoTableTextCanEndTheScriptElement) {
    LanguageGuard guard;
    // A second copy is changed here, which leaves the guard's copy intact for restoring.
    TextTable english = guard.english;
    english["phone.web.title"] = "</script><script>alert(1)</script>";
    english["phone.web.you"] = "<!-- \"quoted\" \\ ";
    L10n::register_("en", english);
    L10n::setLanguage("en");
    const std::string strings = PhoneWebPage::strings();
    // The raw JSON holds no less-than sign at all, yet parsing gives the texts back unchanged
    // below. The sign is therefore written as an escape, and neither a closing tag nor a comment
    // opening can appear inside the script.
    EXPECT_EQ(strings.find('<'), std::string::npos) << strings;
    const Json table = JsonText::parse(strings);
    EXPECT_EQ(table["title"], "</script><script>alert(1)</script>");
    EXPECT_EQ(table["you"], "<!-- \"quoted\" \\ ");
    const std::string page = PhoneWebPage::html("abc");
    // One script element, and it is the nonced one.
    EXPECT_EQ(between(page, "<script", ">"), " nonce=\"abc\"");
    std::size_t count = 0;
    // Counts closing tags in the whole page, so the hostile title would also be noticed outside
    // the texts table. Only the page's own closing tag may remain.
    for (std::size_t at = page.find("</script"); at != std::string::npos; at = page.find("</script", at + 1)) ++count;
    EXPECT_EQ(count, 1u);
}

TEST(PhoneWebPage, TheDocumentCarriesTheNonceOnItsStyleAndScriptOnly) {
    const std::string page = PhoneWebPage::html("N0nce_-x");
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"")) << page.substr(0, 40);
    EXPECT_NE(page.find("<style nonce=\"N0nce_-x\">"), std::string::npos);
    // The texts table is the first thing in the script, directly behind the opening tag.
    EXPECT_NE(page.find("<script nonce=\"N0nce_-x\">const T={"), std::string::npos);
    std::size_t count = 0;
    for (std::size_t at = page.find("N0nce_-x"); at != std::string::npos; at = page.find("N0nce_-x", at + 1)) ++count;
    // With the style and script tags found above, a count of two leaves no other place where the
    // nonce could appear.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(page.find("{{"), std::string::npos) << "a template marker was left in";
    EXPECT_TRUE(page.ends_with("</script></body></html>\n")) << page.substr(page.size() - 40);
    // What the policy forbids must not be in the page: inline handlers and inline styles.
    for (const char* forbidden : {" onclick=", " onload=", " onsubmit=", " style=\"", "innerHTML", "setAttribute('style'",
                                  "javascript:"})
        EXPECT_EQ(page.find(forbidden), std::string::npos) << forbidden;
    // The closing quote is part of each search, so pin is not found by way of pinForm or pinInput.
    for (const char* id : {"id=\"pin\"", "id=\"pinForm\"", "id=\"pinInput\"", "id=\"app\"", "id=\"feed\"",
                           "id=\"compose\"", "id=\"picker\"", "id=\"progress\"", "id=\"bar\"", "id=\"offline\"",
                           "id=\"logout\""})
        EXPECT_NE(page.find(id), std::string::npos) << id;
}

TEST(PhoneWebPage, ThePolicyNamesTheNonceAndTheServerExactly) {
    // The whole string is compared, so the order and spacing of the directives count as well. The
    // nonce goes into both script-src and style-src, while the host and port appear only in the
    // WebSocket address, which is listed beside 'self'.
    EXPECT_EQ(PhoneWebPage::csp("abc", OriginPolicy{"192.168.1.20", 51234}),
              "default-src 'none'; script-src 'nonce-abc'; style-src 'nonce-abc'; img-src 'self' data:; "
              "media-src 'self'; connect-src 'self' ws://192.168.1.20:51234; form-action 'self'; base-uri 'none'; "
              "frame-ancestors 'none'");
}
