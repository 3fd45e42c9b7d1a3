// test-label: texts
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/PreferredLanguages.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace KestCore;

namespace {
// Follows a language from the user's choice and the environment to a displayed text: environment
// variables become language tags, the choice and the tags are resolved to one code, the code and a
// key select a text, and the arguments fill its placeholders. Korean stands in for a missing
// language or text, and the key itself when Korean has none. The current language and the
// registered tables are shared by the whole process, so the tests that change the language put it
// back to "ko" at the end.
const std::vector<std::string> builtIn{"ko", "en", "ja"};
}

TEST(L10n, ResolveChoosesTheFirstAvailablePrimaryLanguage) {
    // Only a tag's first part counts, without regard to case: "EN_us" gives en, and so does "-en",
    // as leading separators are skipped. "zh-Hant-TW" has no table, so the next tag, "ja-JP",
    // decides. A fixed choice ignores the tags: en without an English table gives ko, although ja
    // is preferred and available.
    const struct {
        AppLanguage choice;
        std::vector<std::string> preferred;
        std::vector<std::string> available;
        const char* expected;
    } cases[] = {
        {AppLanguage::auto_, {"zh-Hant-TW", "ja-JP"}, builtIn, "ja"},
        {AppLanguage::auto_, {"pt-BR"}, builtIn, "ko"},
        {AppLanguage::auto_, {}, builtIn, "ko"},
        {AppLanguage::auto_, {"EN_us"}, builtIn, "en"},
        {AppLanguage::auto_, {"-en"}, builtIn, "en"},
        {AppLanguage::auto_, {"", "_-", "C", "ja"}, builtIn, "ja"},
        {AppLanguage::auto_, {"ja"}, {"ko", "en"}, "ko"},
        {AppLanguage::en, {"ja"}, {"ko", "ja"}, "ko"},
        {AppLanguage::ja, {"en"}, builtIn, "ja"},
        {AppLanguage::ko, {"en"}, {"en", "ja"}, "ko"},
    };
    for (const auto& c : cases) {
        std::string tags;
        for (const auto& tag : c.preferred) tags += "[" + tag + "]";
        EXPECT_EQ(L10n::resolve(c.choice, c.preferred, c.available), c.expected) << rawValue(c.choice) << " " << tags;
    }
}

TEST(L10n, PreferredLanguagesComeFromTheEnvironment) {
    using Env = std::map<std::string, std::string>;
    // LANGUAGE is a colon-separated list and comes first; after it comes one locale, from the
    // first non-empty of LC_ALL, LC_MESSAGES and LANG. The charset and modifier are cut off, so
    // "en_US.UTF-8@euro" becomes "en_US", and the empty entry in "fr::de_DE@euro" is dropped.
    const struct {
        Env env;
        std::vector<std::string> tags;
        const char* resolved;
    } cases[] = {
        {{{"LANGUAGE", "zh_TW:ja"}, {"LANG", "ko_KR.UTF-8"}}, {"zh_TW", "ja", "ko_KR"}, "ja"},
        {{{"LANG", "C.UTF-8"}}, {"C"}, "ko"},
        {{{"LC_ALL", "en_US.UTF-8@euro"}, {"LC_MESSAGES", "ja_JP"}, {"LANG", "ko_KR"}}, {"en_US"}, "en"},
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP.eucJP"}}, {"ja_JP"}, "ja"},
        {{{"LANGUAGE", "fr::de_DE@euro"}}, {"fr", "de_DE"}, "ko"},
        {{}, {}, "ko"},
    };
    for (const auto& c : cases) {
        // The lookup reads the case's map instead of the process environment; nullptr means unset,
        // which differs from a variable set to an empty text.
        const auto tags = PreferredLanguages::fromEnvironment([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(tags, c.tags);
        EXPECT_EQ(L10n::resolve(AppLanguage::auto_, tags, builtIn), c.resolved);
    }
}

TEST(L10n, TextsFollowTheLanguageAndFallBackToKoreanThenTheKey) {
    L10n::setLanguage("en");
    EXPECT_EQ(L10n::t("common.cancel"), "Cancel");
    EXPECT_EQ(AppLanguages::nativeName(AppLanguage::auto_), "Automatic (System)");
    L10n::apply(AppLanguage::ko);
    EXPECT_EQ(L10n::language(), "ko");
    EXPECT_EQ(L10n::t("common.cancel"), "취소");
    L10n::apply(AppLanguage::ja);
    EXPECT_EQ(L10n::t("common.cancel"), "キャンセル");
    EXPECT_EQ(AppLanguages::nativeName(AppLanguage::auto_), "自動（システム）");
    // Unlike the name of auto_, these stay in their own language whatever the current one is; here
    // it is Japanese.
    const std::pair<AppLanguage, const char*> names[] = {
        {AppLanguage::ko, "한국어"}, {AppLanguage::en, "English"}, {AppLanguage::ja, "日本語"}};
    for (const auto& [language, name] : names) EXPECT_EQ(AppLanguages::nativeName(language), name);

    for (const char* code : {"fr", ""}) {
        // Starting from ja shows that an unknown code really switches to Korean instead of leaving
        // the language as it was. "fr" is unknown only until it is registered below.
        L10n::setLanguage("ja");
        L10n::setLanguage(code);
        EXPECT_EQ(L10n::language(), "ko") << code;
    }
    EXPECT_EQ(L10n::text("no.such.key", "en", std::vector<TextArgument>{1, "x"}), "no.such.key");
    EXPECT_EQ(L10n::text("common.ok", "xx"), "확인");

    // The only test that registers tables, so the built-in set is seen first.
    EXPECT_EQ(L10n::available(), builtIn);
    EXPECT_TRUE(L10n::table("de").empty());
    L10n::register_("de", {{"common.cancel", "Abbrechen"}});
    L10n::register_("fr", {{"common.cancel", "Annuler"}, {"common.ok", "D'accord"}});
    L10n::register_("fr", {{"common.cancel", "Annuler"}});
    EXPECT_EQ(L10n::available(), (std::vector<std::string>{"ko", "de", "en", "fr", "ja"}));
    EXPECT_EQ(L10n::table("fr"), (TextTable{{"common.cancel", "Annuler"}}));
    L10n::setLanguage("fr");
    EXPECT_EQ(L10n::language(), "fr");
    EXPECT_EQ(L10n::t("common.cancel"), "Annuler");
    EXPECT_EQ(L10n::t("common.ok"), "확인") << "a replaced table is not merged";
    // A text taken from Korean is still formatted.
    EXPECT_EQ(L10n::t("toast.failed", 10, 3), "10개 중 3개 실패");
    L10n::setLanguage("ko");
}

TEST(L10n, PlaceholdersTakeTheirArguments) {
    // toast.failed takes the total first and the failures second, so {10, 3} must read "3 of 10"
    // in English. An empty argument list skips formatting altogether, which keeps "%%" doubled in
    // "%d%%"; with 42 it becomes "42%".
    const struct {
        const char* key;
        const char* language;
        std::vector<TextArgument> arguments;
        const char* expected;
    } cases[] = {
        {"toast.failed", "en", {10, 3}, "3 of 10 failed"},
        {"toast.failed", "ko", {10, 3}, "10개 중 3개 실패"},
        {"toast.failed", "ja", {10, 3}, "10個中3個失敗"},
        {"toast.failed", "zh", {10, 3}, "10개 중 3개 실패"},
        {"toast.running", "en", {}, "%d%%"},
        {"toast.running", "ja", {42}, "42%"},
        {"cli.err.engineMissing",
         "en",
         {"ffmpeg"},
         "A required engine isn't installed: ffmpeg (Kestrand engines --install ffmpeg)"},
        {"phone.folder.usage", "ko", {12, "1.5 GB"}, "12개 · 1.5 GB / 2 GB"},
        {"common.files", "en", {}, "%d files"},
    };
    for (const auto& c : cases) EXPECT_EQ(L10n::text(c.key, c.language, c.arguments), c.expected) << c.key;
}

TEST(L10nFormat, MismatchesNeverFail) {
    // A placeholder whose argument is missing stays in the text as written, surplus arguments are
    // ignored, and the letter does not restrict the argument's type, so "%d" accepts "many". In
    // "%2$d/%1$d" with only 7, the second number is left and the first is filled: "%2$d/7".
    const struct {
        const char* text;
        std::vector<TextArgument> arguments;
        const char* expected;
    } cases[] = {
        {"%@ and %d", {"a", 5}, "a and 5"},
        {"%d of %d", {1}, "1 of %d"},
        {"%2$d/%1$d", {7}, "%2$d/7"},
        {"%d files", {"many"}, "many files"},
        {"%@ pt", {4}, "4 pt"},
        {"%@ s", {0.45}, "0.45 s"},
        {"%d", {-1234567890123LL}, "-1234567890123"},
        {"%d", {1, 2, 3}, "1"},
        {"%1$@+%1$@", {"x"}, "x+x"},
        {"100%% %d%%", {5}, "100% 5%"},
        {"%s %0$d %x 100%", {1}, "%s %0$d %x 100%"},
        {"%", {1}, "%"},
        {"%12$", {1}, "%12$"},
        {"%3$d", {1, 2, 3}, "3"},
    };
    for (const auto& c : cases) EXPECT_EQ(L10nFormat::format(c.text, c.arguments), c.expected) << c.text;

    using P = L10nFormat::Placeholder;
    // Indexes count from zero and come in the order of the text, so "%2$d" yields 1.
    EXPECT_EQ(L10nFormat::placeholders("%2$d of %1$d"), (std::vector<P>{{1, 'd'}, {0, 'd'}}));
    EXPECT_EQ(L10nFormat::placeholders("%d개 중 %d개 %@ %%"), (std::vector<P>{{0, 'd'}, {1, 'd'}, {2, '@'}}));
    EXPECT_TRUE(L10nFormat::placeholders("100%% %s").empty());
}

TEST(AppLanguage, RawValuesAndJson) {
    std::vector<std::string> raws;
    for (auto language : allCases<AppLanguage>()) raws.emplace_back(rawValue(language));
    EXPECT_EQ(raws, (std::vector<std::string>{"auto", "ko", "en", "ja"}));
    EXPECT_EQ(rawValueJson(AppLanguage::ja), Json("ja"));
    for (auto language : allCases<AppLanguage>())
        EXPECT_EQ(decodeRawValue<AppLanguage>(rawValueJson(language), "language"), language);
    for (const Json& bad : {Json("fr"), Json("KO"), Json(1), Json()})
        EXPECT_THROW(decodeRawValue<AppLanguage>(bad, "language"), JsonError) << bad.dump();
}

TEST(L10n, ConcurrentLookupsAndLanguageChanges) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([i] {
            for (int n = 0; n < 500; ++n) {
                // Only the first thread changes the language; the others can still see Korean
                // until its first change.
                if (i == 0) L10n::setLanguage(n % 2 ? "en" : "ja");
                const std::string text = L10n::t("toast.failed", 2, 1);
                EXPECT_TRUE(text == "1 of 2 failed" || text == "2個中1個失敗" || text == "2개 중 1개 실패") << text;
            }
        });
    // Joining comes first, because a thread still running could change the language again after it
    // is set to "ko".
    for (auto& thread : threads) thread.join();
    L10n::setLanguage("ko");
}
