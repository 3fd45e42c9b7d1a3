// test-label: texts
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Texts/L10nFormat.hpp"
#include "KestCore/Texts/TextTables.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

using namespace KestCore;

namespace {

// Holds the Korean, English and Japanese tables to one shape: the same keys in the same sections,
// the same placeholders, no empty text, and settled wording kept to the letter. The loops reach
// each table through function pointers. Korean is the reference for the key sets, English for the
// placeholders, and the equal key sets let other tests look a key up with at(), which throws when
// it is missing. Several totals are fixed numbers, so a new key changes its section's count and
// the overall 1063, and a new text with placeholders also changes the 170.
struct Language {
    const char* code;
    const TextTable& (*table)();
    const TextTable& (*section)(TextSection);
};
const Language languages[] = {
    {"ko", L10nKorean::table, L10nKorean::section},
    {"en", L10nEnglish::table, L10nEnglish::section},
    {"ja", L10nJapanese::table, L10nJapanese::section},
};

// Drops the texts, so that two tables can be compared by keys alone and a failure shows which key
// differs.
std::set<std::string> keysOf(const TextTable& table) {
    std::set<std::string> keys;
    for (const auto& [key, text] : table) keys.insert(key);
    return keys;
}

// Argument number → kind; a number used with two kinds is marked '?'.
std::map<std::size_t, char> signature(const std::string& text) {
    // Using the index as the map key makes the order in the text irrelevant: "%2$d of %1$d" and
    // "%d개 중 %d개" both give 0 and 1 with kind d, so a translation may turn its arguments round.
    std::map<std::size_t, char> kinds;
    for (const auto& p : L10nFormat::placeholders(text)) {
        // emplace leaves an existing entry alone, so a repeated "%1$@" adds nothing, while "%1$d"
        // followed by "%1$@" finds d already stored and turns it into '?'.
        auto [it, added] = kinds.emplace(p.index, p.kind);
        if (!added && it->second != p.kind) it->second = '?';
    }
    return kinds;
}

} // namespace

TEST(TextTables, EveryLanguageHasTheSameKeysInTheSameSections) {
    // The counts add up to the 1063 expected of the whole table; moving a key between sections
    // changes two of them and leaves the sum as it is.
    const std::pair<TextSection, std::size_t> counts[] = {
        {TextSection::common, 63},      {TextSection::cli, 36},     {TextSection::gesture, 16},
        {TextSection::settings, 14},    {TextSection::general, 42}, {TextSection::shortcuts, 28},
        {TextSection::theme, 18},       {TextSection::families, 2}, {TextSection::watch, 17},
        {TextSection::about, 8},        {TextSection::home, 17},    {TextSection::history, 25},
        {TextSection::toast, 17},       {TextSection::system, 42},  {TextSection::phone, 26},
        {TextSection::familyNames, 19}, {TextSection::phoneWeb, 31}, {TextSection::shell, 642}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.code);
        EXPECT_EQ(language.table().size(), 1063u);
        // A key defined in two sections counts twice in this sum but once in the table, so the two
        // totals part: one duplicate makes 1064 against 1063.
        std::size_t total = 0;
        for (const auto& [section, count] : counts) {
            SCOPED_TRACE(std::string(TextSections::name(section)));
            EXPECT_EQ(language.section(section).size(), count);
            // Equal counts would miss a key renamed in one language; comparing the sets finds it.
            EXPECT_EQ(keysOf(language.section(section)), keysOf(L10nKorean::section(section)));
            total += language.section(section).size();
        }
        EXPECT_EQ(total, 1063u) << "a key is defined in two sections";
    }
}

TEST(TextTables, PlaceholdersMatchAcrossLanguagesAndEveryArgumentIsUsed) {
    // Counted so that the test can't pass with nothing compared: if placeholders() stopped finding
    // any, each signature would be empty and the checks on arguments would be skipped.
    std::size_t withPlaceholders = 0;
    for (const auto& [key, english] : L10nEnglish::table()) {
        SCOPED_TRACE(key);
        const auto expected = signature(english);
        if (!expected.empty()) ++withPlaceholders;
        // Arguments are numbered 1…n without gaps, each with one kind.
        std::size_t next = 0;
        // The walk relies on the map's ascending order. Indexes 0 and 1 pass, while 0 and 2 fail
        // at the second step, where 1 is expected.
        for (const auto& [index, kind] : expected) {
            EXPECT_EQ(index, next++);
            EXPECT_NE(kind, '?');
        }
        std::vector<TextArgument> samples;
        // Each argument gets a value of its own, 9001 for a number at index 0 and "<arg1>" for a
        // text at index 1, so that one argument can't be mistaken for another in the result. As
        // the indexes have no gaps, the position in `samples` is the argument's index.
        for (const auto& [index, kind] : expected) {
            if (kind == 'd') samples.emplace_back(static_cast<int>(9001 + index));
            else samples.emplace_back("<arg" + std::to_string(index) + ">");
        }
        for (const auto& language : languages) {
            SCOPED_TRACE(language.code);
            const std::string& text = language.table().at(key);
            EXPECT_EQ(signature(text), expected);
            if (expected.empty()) continue;
            const std::string formatted = L10nFormat::format(text, samples);
            // The signature shows that the texts ask for the same arguments; this shows that
            // format() really puts each one in.
            for (const auto& sample : samples)
                EXPECT_NE(formatted.find(sample.rendered()), std::string::npos) << formatted;
            // The samples contain no percent sign, so a placeholder found here was left over from
            // the text. "%d%%" becomes "9001%", which is not one.
            EXPECT_TRUE(L10nFormat::placeholders(formatted).empty()) << formatted;
        }
    }
    EXPECT_EQ(withPlaceholders, 170u);
}

TEST(TextTables, NoTextIsEmptyAndNoKoreanTextIsItsKey) {
    for (const auto& language : languages)
        for (const auto& [key, text] : language.table()) EXPECT_FALSE(text.empty()) << language.code << " " << key;
    // A lookup that finds nothing returns the key, so a Korean text equal to its key could not be
    // told from a missing one.
    for (const auto& [key, text] : L10nKorean::table()) EXPECT_NE(text, key);
}

TEST(TextTables, TextsKeepTheirExactCharacters) {
    // The rows cover characters that are easily swapped for a look-alike or lost in escaping:
    // curly quotes, the arrow, the ellipsis, straight quotes, line breaks and the doubled percent
    // sign, which format() turns into a single one.
    const struct {
        const TextTable& table;
        const char* key;
        const char* text;
    } cases[] = {
        {L10nEnglish::table(), "toast.running", "%d%%"},
        {L10nKorean::table(), "toast.running", "%d%%"},
        {L10nJapanese::table(), "toast.running", "%d%%"},
        {L10nEnglish::table(), "preset.removeTitle", "Delete the preset \u201c%@\u201d?"},
        {L10nKorean::table(), "preset.removeTitle", "\u2018%@\u2019 프리셋을 삭제할까요?"},
        {L10nEnglish::table(), "theme.preview.title", "3 PNG \u2192 JPG"},
        {L10nEnglish::table(), "common.choose", "Choose\u2026"},
        {L10nEnglish::table(), "general.contextMenu",
         "Show \"Convert with Kestrand\" in the file manager's context menu"},
        {L10nEnglish::table(), "history.state.completedWithErrors", "%2$d of %1$d failed"},
        {L10nJapanese::table(), "toast.failed", "%1$d個中%2$d個失敗"},
        {L10nEnglish::table(), "cli.help.presets",
         "Usage: Kestrand presets [--json]\nLists preset ids, names and output formats."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table.at(c.key), c.text) << c.key;

    const std::string convert = L10nEnglish::table().at("cli.help.convert");
    // The line breaks at both ends of the needle tie it to a whole line, so a change to the
    // indentation or the column spacing fails too.
    EXPECT_NE(convert.find("\n      --include <filter>   e.g. \"png,*.heic\"\n"), std::string::npos);
    EXPECT_NE(convert.find("\n  -o, --output <folder>    Output folder (default: next to the original)\n"),
              std::string::npos);
}

// Korean and Japanese wording that windows and messages elsewhere show word for word.
TEST(TextTables, SettledKoreanAndJapaneseTextsAreKeptWordForWord) {
    struct Case {
        const char* language;
        const char* key;
        const char* text;
    };
    // Numbered and plain placeholders mean the same when the order agrees: "%d개 중 %d개 실패" and
    // "%1$d個中%2$d個失敗" both take the total first. cli.err.engineMissing needs the numbers because
    // it shows one argument twice; a second plain "%@" would ask for another argument and stay
    // unfilled. A key listed for a single language is not pinned here in the other.
    const Case cases[] = {
        {"ko", "about.version", "버전 %@"},
        {"ja", "about.version", "バージョン %@"},
        {"ko", "browser.badScheme", "http·https 링크만 내려받을 수 있어요."},
        {"ko", "browser.blockedLocal", "로컬 네트워크 주소는 설정에서 허용해야 내려받을 수 있어요: %@"},
        {"ja", "browser.blockedLocal", "ローカルネットワークのアドレスは設定で許可が必要です: %@"},
        {"ko", "browser.failed", "내려받지 못했어요: %@"},
        {"ja", "browser.failed", "ダウンロードできませんでした: %@"},
        {"ko", "browser.tooLarge", "파일이 너무 커요 (최대 %@)."},
        {"ja", "browser.tooLarge", "ファイルが大きすぎます（最大 %@）。"},
        {"ko", "cli.err.conflict", "--on-conflict 값은 rename, overwrite, skip 중 하나예요: %@"},
        {"ja", "cli.err.conflict", "--on-conflict は rename、overwrite、skip のいずれかです: %@"},
        {"ko", "cli.err.engineMissing", "필요한 엔진이 설치되지 않았어요: %1$@ (Kestrand engines --install %1$@)"},
        {"ja", "cli.err.engineMissing",
         "必要なエンジンがインストールされていません: %1$@（Kestrand engines --install %1$@）"},
        {"ko", "cli.err.interval", "--interval 은 0.5~3600초 사이여야 해요: %@"},
        {"ja", "cli.err.interval", "--interval は0.5〜3600秒で指定してください: %@"},
        {"ko", "cli.err.missingFile", "파일이 없어요: %@"},
        {"ja", "cli.err.missingFile", "ファイルがありません: %@"},
        {"ko", "cli.err.needsValue", "%@ 옵션에 값이 필요해요."},
        {"ja", "cli.err.needsValue", "%@ オプションには値が必要です。"},
        {"ko", "cli.err.noFolder", "폴더가 없어요: %@"},
        {"ja", "cli.err.noFolder", "フォルダがありません: %@"},
        {"ko", "cli.err.quality", "품질은 1~100 사이 숫자여야 해요: %@"},
        {"ja", "cli.err.quality", "品質は1〜100の数値で指定してください: %@"},
        {"ko", "cli.err.recursiveFolder", "폴더를 변환하려면 --recursive를 지정하세요: %@"},
        {"ja", "cli.err.recursiveFolder", "フォルダを変換するには --recursive を指定してください: %@"},
        {"ko", "cli.err.unexpected", "필요 없는 인자예요: %@"},
        {"ja", "cli.err.unexpected", "不要な引数です: %@"},
        {"ko", "cli.err.unknownCommand", "알 수 없는 명령이에요: %@"},
        {"ja", "cli.err.unknownCommand", "不明なコマンドです: %@"},
        {"ko", "cli.err.unknownOption", "알 수 없는 옵션이에요: %@"},
        {"ja", "cli.err.unknownOption", "不明なオプションです: %@"},
        {"ko", "cli.err.unknownTarget", "지원하지 않는 형식 또는 프리셋이에요: %@"},
        {"ja", "cli.err.unknownTarget", "対応していない形式またはプリセットです: %@"},
        {"ko", "cli.installed", "설치했어요: %@"},
        {"ja", "cli.installed", "インストールしました: %@"},
        {"ko", "cli.watching", "폴더를 감시하고 있어요: %@ (Ctrl+C로 끝내기)"},
        {"ja", "cli.watching", "フォルダを監視しています: %@（Ctrl+Cで終了）"},
        {"ko", "clipboard.empty", "클립보드에 변환할 파일이나 이미지가 없어요."},
        {"ko", "clipboard.folder", "클립보드"},
        {"ko", "clipboard.text", "클립보드 텍스트"},
        {"ko", "common.cancel", "취소"},
        {"ja", "common.cancel", "キャンセル"},
        {"ko", "common.files", "%d개 파일"},
        {"ja", "common.files", "%d個のファイル"},
        {"ko", "general.historyLimit", "기록 보관 개수: %d개"},
        {"ja", "general.historyLimit", "履歴を%d件保持"},
        {"ko", "general.login.error", "로그인 항목을 바꾸지 못했어요: %@"},
        {"ja", "general.login.error", "ログイン項目を変更できませんでした: %@"},
        {"ko", "gesture.problem.bareClick", "수정 키 없는 왼쪽 클릭은 쓸 수 없어요."},
        {"ja", "gesture.problem.bareClick", "修飾キーなしの左クリックは使えません。"},
        {"ja", "gesture.problem.bareDrag", "通常のドラッグでファイルを移動できるよう、修飾キーを選んでください。"},
        {"ko", "gesture.problem.bareKey", "수정 키 없이 키 하나만 쓰면 입력할 때마다 열려요."},
        {"ja", "gesture.problem.bareKey", "修飾キーなしのキーだけだと、入力のたびに開いてしまいます。"},
        {"ko", "gesture.problem.noKey", "키를 지정하세요."},
        {"ja", "gesture.problem.noKey", "キーを指定してください。"},
        {"ko", "history.outputs", "결과 %d개"},
        {"ja", "history.outputs", "結果 %d個"},
        {"ko", "history.state.completedWithErrors", "%d개 중 %d개 실패"},
        {"ja", "history.state.completedWithErrors", "%1$d個中%2$d個失敗"},
        {"ko", "history.undo.changed", "%d개는 변환 뒤 바뀌어서 남겨 뒀어요."},
        {"ja", "history.undo.changed", "変換後に変更された%d個は残しました。"},
        {"ko", "history.undo.done", "%d개를 휴지통으로 옮겼어요."},
        {"ja", "history.undo.done", "%d個をゴミ箱に移動しました。"},
        {"ko", "history.undo.failed", "%d개를 휴지통으로 옮기지 못했어요 (권한 또는 잠김):"},
        {"ja", "history.undo.failed", "%d個をゴミ箱に移動できませんでした（権限またはロック）:"},
        {"ko", "history.undo.missing", "%d개는 이미 없어요."},
        {"ja", "history.undo.missing", "%d個はすでにありません。"},
        {"ko", "lang.auto", "자동 (시스템)"},
        {"ja", "lang.auto", "自動（システム）"},
        {"ko", "menubar.clipboard", "클립보드 변환…"},
        {"ko", "menubar.open", "Kestrand 열기"},
        {"ko", "menubar.pause", "제스처 일시정지"},
        {"ko", "menubar.phone", "폰 연결…"},
        {"ko", "menubar.quit", "Kestrand 종료"},
        {"ko", "menubar.resume", "제스처 다시 시작"},
        {"ko", "menubar.settings", "설정…"},
        {"ko", "menubar.update", "업데이트 확인…"},
        {"ko", "phone.devices", "연결된 기기 (%d/5)"},
        {"ja", "phone.devices", "接続中のデバイス（%d/5）"},
        {"ko", "phone.error", "서버를 시작하지 못했어요: %@"},
        {"ja", "phone.error", "サーバを開始できませんでした: %@"},
        {"ko", "phone.folder.usage", "%d개 · %@ / 2 GB"},
        {"ja", "phone.folder.usage", "%d個 · %@ / 2 GB"},
        {"ko", "phone.lastSeen", "마지막 접속 %@"},
        {"ja", "phone.lastSeen", "最終接続 %@"},
        {"ko", "phone.pin.expires", "%d초 뒤 바뀜"},
        {"ja", "phone.pin.expires", "%d秒後に更新"},
        {"ko", "phone.web.pinLocked", "시도가 너무 많아요. %d초 뒤에 다시 해 주세요."},
        {"ja", "phone.web.pinLocked", "試行回数が多すぎます。%d 秒後にもう一度お試しください。"},
        {"ko", "phone.web.pinWrong", "PIN이 맞지 않아요. 남은 시도 %d번"},
        {"ja", "phone.web.pinWrong", "PIN が違います。残り %d 回"},
        {"ko", "phone.web.usage", "%d개 · %@ 사용 중"},
        {"ja", "phone.web.usage", "%d 個・%@ 使用中"},
        {"ko", "preset.builtin", "기본 프리셋은 삭제할 수 없어요."},
        {"ko", "preset.conflict", "라이브러리가 변경됐어요. 창을 닫고 다시 열어 주세요."},
        {"ko", "preset.copyName", "%@ 사본"},
        {"ja", "preset.copyName", "%@ のコピー"},
        {"ko", "preset.referenced", "원형 메뉴·그룹·폴더 감시에서 이 프리셋을 먼저 빼 주세요."},
        {"ko", "preset.removeTitle", "‘%@’ 프리셋을 삭제할까요?"},
        {"ja", "preset.removeTitle", "「%@」を削除しますか？"},
        {"ko", "preset.watchUnsupported", "이 감시 규칙의 변환 프리셋을 다시 선택해 주세요."},
        {"ja", "preset.watchUnsupported", "監視ルールに変換プリセットを指定してください。"},
        {"ko", "settings.donut", "도넛 편집"},
        {"ko", "shortcuts.hold", "누르는 시간 %@초"},
        {"ja", "shortcuts.hold", "長押し時間 %@秒"},
        {"ko", "shortcuts.threshold", "움직임 임계값 %@pt"},
        {"ja", "shortcuts.threshold", "移動しきい値 %@pt"},
        {"ko", "theme.corner", "모서리 둥글기 %dpt"},
        {"ja", "theme.corner", "角の丸み %dpt"},
        {"ko", "theme.zoom", "창 확대 %d%%"},
        {"ja", "theme.zoom", "ウインドウ拡大 %d%%"},
        {"ko", "toast.failed", "%d개 중 %d개 실패"},
        {"ja", "toast.failed", "%1$d個中%2$d個失敗"},
        {"ko", "toast.missingFonts", "글꼴이 없어요: %@"},
        {"ja", "toast.missingFonts", "フォントがありません: %@"},
        {"ko", "toast.running", "%d%%"},
        {"ja", "toast.running", "%d%%"},
        {"ko", "toast.stalled", "응답 없음 · %@ · 멈췄다면 취소하세요"},
        {"ja", "toast.stalled", "応答なし · %@ · 止まっていればキャンセル"},
        // Quoted for the Mac desktop; these name the file manager instead.
        {"ko", "finder.error.notRunning", "파일 관리자가 실행 중이 아니에요."},
        {"ko", "finder.error.other", "파일 관리자 선택 항목을 읽지 못했어요: %@"},
        {"ja", "finder.error.other", "ファイルマネージャの選択項目を読めませんでした: %@"},
        {"ko", "finder.error.permission",
         "파일 관리자에서 선택한 파일을 쓰려면 먼저 파일 관리자에서 복사하세요 (Ctrl+C)."},
        {"ko", "gesture.problem.bareDrag", "파일 관리자에서 파일을 옮길 수 있도록 수정 키를 하나 선택하세요."},
        {"ko", "services.disabled", "파일 관리자 메뉴 항목이 설정에서 꺼져 있어요."},
    };
    for (const auto& c : cases) {
        // The comparison is by content, not by pointer. A code other than "ja" selects Korean, so
        // rows for a further language need a branch here.
        const TextTable& table = std::string_view(c.language) == "ja" ? L10nJapanese::table() : L10nKorean::table();
        const auto found = table.find(c.key);
        // Ends the test here, since reading through the end iterator below would be undefined.
        ASSERT_NE(found, table.end()) << c.key;
        EXPECT_EQ(found->second, c.text) << c.language << " " << c.key;
    }
}

TEST(TextTables, NoTextNamesTheMacDesktop) {
    // The word boundaries keep ordinary words out: "Machine" doesn't match Mac, nor "Docker" Dock.
    // The match is case-sensitive and runs over the texts alone, so keys such as
    // finder.error.other may stay.
    const std::regex mac(R"(\bMac\b|macOS|Finder|Dock\b|System Settings|⌘)");
    for (const auto& language : languages)
        for (const auto& [key, text] : language.table())
            EXPECT_FALSE(std::regex_search(text, mac)) << language.code << " " << key << ": " << text;
}

TEST(TextTables, HelpTextsHaveTheirLinesInEveryLanguage) {
    const std::pair<const char*, std::size_t> lines[] = {{"cli.help.main", 11},   {"cli.help.convert", 11},
                                                         {"cli.help.watch", 8},   {"cli.help.formats", 2},
                                                         {"cli.help.presets", 2}, {"cli.help.engines", 2}};
    for (const auto& language : languages)
        for (const auto& [key, count] : lines) {
            const std::string& text = language.table().at(key);
            // Line breaks separate lines, so n of them make n + 1 lines: cli.help.presets has one
            // and counts as 2. That holds only without a trailing line break, which the next check
            // rules out.
            EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, count)
                << language.code << " " << key;
            EXPECT_EQ(text.back() == '\n' || text.back() == ' ', false) << language.code << " " << key;
        }
}

TEST(TextTables, KeysFormedFromRawValuesExist) {
    std::vector<std::string> keys;
    // Families come from the registry, so a new one without a name fails here by itself. The lists
    // below are written out by hand and must grow along with the values they repeat.
    for (const auto& family : FormatFamilies::all()) keys.push_back("family." + std::string(family.raw));
    const std::pair<const char*, std::vector<const char*>> formed[] = {
        {"preset.kind.", {"convert", "group", "tool", "copyToFolder"}},
        {"preset.tool.",
         {"crop", "clip", "imageEdit", "hide", "annotate", "background", "metadata", "upscale", "pdfPages",
          "sheetPrint", "rename"}},
        {"settings.",
         {"home", "history", "general", "shortcuts", "dragModes", "donut", "presets", "families", "watch", "theme",
          "engines", "about"}},
        {"gesture.kind.", {"drag", "hold", "keyChord", "click"}},
        {"gesture.button.", {"left", "right", "other"}},
        {"gesture.scope.", {"fileManagerOnly", "anywhere"}},
        {"gesture.face.", {"front", "back"}},
    };
    for (const auto& [prefix, values] : formed)
        for (const char* value : values) keys.push_back(prefix + std::string(value));
    // The first 19 are the families, the same number as the familyNames section holds, and the
    // rest are the lengths of the lists above: 57 in all. A new value means a new number here.
    EXPECT_EQ(keys.size(), 19u + 4 + 11 + 12 + 4 + 3 + 2 + 2);
    // Korean alone is enough, since the first test compares the key sets across the languages.
    for (const auto& key : keys) EXPECT_TRUE(L10nKorean::table().contains(key)) << key;
    for (const auto& family : FormatFamilies::all())
        EXPECT_TRUE(L10nKorean::section(TextSection::familyNames).contains("family." + std::string(family.raw)));
}

TEST(TextTables, MergeKeepsTheFirstDefinition) {
    // For "a" the value 1 from the first table wins over 2, and "b" is added from the second. A
    // duplicate key is therefore dropped without an error.
    EXPECT_EQ(L10nTable::merge({{{"a", "1"}}, {{"a", "2"}, {"b", "3"}}}), (TextTable{{"a", "1"}, {"b", "3"}}));
    EXPECT_TRUE(L10nTable::merge({}).empty());
}
