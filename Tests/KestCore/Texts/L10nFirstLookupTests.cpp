// test-label: fixed-start
// The built-in text tables are read at their first lookup; each language still answers with its
// own text, an added table falls back to Korean for what it lacks, and an added table may replace
// a built-in one before that one was ever read.
#include "KestCore/Texts/L10n.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

TEST(L10nFirstLookup, EachLanguageAnswersFromItsOwnTableOrTheKoreanOne) {
    const std::string before = L10n::language();
    L10n::register_("xx", TextTable{{"lang.auto", "auto xx"}});
    L10n::register_("ja", TextTable{{"lang.auto", "自動だけ"}});
    const struct {
        const char* language;
        const char* key;
        const char* expected;
    } cases[] = {
        {"en", "lang.auto", "Automatic (System)"},
        {"ko", "lang.auto", "자동 (시스템)"},
        {"xx", "lang.auto", "auto xx"},
        // Missing from the added table: the Korean one, read now.
        {"xx", "shell.noDisplay",
         "화면을 찾지 못해 앱을 시작할 수 없어요 (DISPLAY도 WAYLAND_DISPLAY도 없어요). 파일 변환은 `Kestrand convert`로 할 수 "
         "있어요."},
        // The replacement, never the built-in table it replaced.
        {"ja", "lang.auto", "自動だけ"},
        {"ja", "shell.noDisplay",
         "화면을 찾지 못해 앱을 시작할 수 없어요 (DISPLAY도 WAYLAND_DISPLAY도 없어요). 파일 변환은 `Kestrand convert`로 할 수 "
         "있어요."},
        {"en", "no.such.key", "no.such.key"},
    };
    for (const auto& c : cases) {
        L10n::setLanguage(c.language);
        EXPECT_EQ(L10n::language(), c.language);
        EXPECT_EQ(L10n::t(c.key), c.expected) << c.language << " " << c.key;
    }
    EXPECT_EQ(L10n::table("en").at("lang.auto"), "Automatic (System)");
    EXPECT_EQ(L10n::table("ja").size(), 1u);
    L10n::setLanguage(before);
}
