// test-label: options
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"

#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace KestCore;

using KestTest::errorMessage;

// Pins the option rules for archives, tracing, CAD, G-code, translation, upscaling and merging,
// together with the natural name order that sorting relies on. Each test feeds literal values to
// static rule functions and compares what comes back, mostly through tables of input and expected
// output. Refusals go through errorMessage, which runs a callable and hands back the text of what
// it threw, so the exact wording is part of the contract. No fixture or state is shared, so the
// tests can run in any order.
TEST(ArchiveRules, LevelsVolumesAndPasswords) {
    EXPECT_EQ(ArchiveRules::level(12), 9);
    EXPECT_EQ(ArchiveRules::level(-1), 0);
    EXPECT_EQ(ArchiveRules::level(0, true), 1);
    EXPECT_EQ(ArchiveRules::level(std::nullopt), std::nullopt);

    // Letters are upper-cased, digits stay, other characters drop out and the result is cut to 32.
    // A missing or empty label falls back to the second argument, where the underscore survives. A
    // label that has text but nothing usable gives KESTRAND directly and does not try the fallback
    // name.
    const std::pair<std::optional<std::string>, std::string> labels[] = {
        {"My Files (2024)", "MYFILES2024"}, {std::string(40, 'a'), std::string(32, 'A')},
        {"사진 모음", "KESTRAND"},          {"", "HOLIDAY_PHOTOS"},
        {std::nullopt, "HOLIDAY_PHOTOS"},
    };
    for (const auto& [label, name] : labels) EXPECT_EQ(ArchiveRules::volumeName(label, "holiday_photos"), name);
    // The fallback name goes through the same filter, so a name with no usable character also ends
    // as KESTRAND.
    EXPECT_EQ(ArchiveRules::volumeName(std::nullopt, "사진"), "KESTRAND");

    ArchiveOptions o;
    o.password = "pw";
    EXPECT_EQ(ArchiveRules::password(o, ArchiveFormat::zip), "pw");
    // ISO drops the password silently, while 7z and tgz refuse it with a message. A caller that
    // treats these alike would either lose an error or raise a needless one.
    EXPECT_EQ(ArchiveRules::password(o, ArchiveFormat::iso), std::nullopt);
    EXPECT_EQ(errorMessage([&] { ArchiveRules::password(o, ArchiveFormat::sevenZip); }),
              "암호는 ZIP 형식에서만 지원해요.");
    EXPECT_EQ(errorMessage([&] { ArchiveRules::password(o, ArchiveFormat::tgz); }), "암호는 ZIP 형식에서만 지원해요.");
    // Writing the options leaves the password out and keeps only a marker, so the copy read back
    // knows that one is needed but does not hold it.
    ArchiveOptions saved = ArchiveOptions::fromJson(o.toJson(), "");
    EXPECT_EQ(errorMessage([&] { ArchiveRules::password(saved, ArchiveFormat::zip); }),
              ArchiveRules::passwordAgainMessage);
    // The request to type the password again must also work while no format is chosen yet.
    EXPECT_EQ(errorMessage([&] { ArchiveRules::password(saved, std::nullopt); }), ArchiveRules::passwordAgainMessage);
}

TEST(EngineRules, TraceCadGcode) {
    // Colour counts are held to 2 through 64 and default to 8; smoothing is held to 0 through 1
    // and defaults to 0.5.
    EXPECT_EQ(TraceRules::colors(1), 2);
    EXPECT_EQ(TraceRules::colors(100), 64);
    EXPECT_EQ(TraceRules::colors(std::nullopt), 8);
    EXPECT_EQ(TraceRules::smoothing(2.0), 1);
    EXPECT_EQ(TraceRules::smoothing(-1.0), 0);
    EXPECT_EQ(TraceRules::smoothing(std::nullopt), 0.5);
    EXPECT_DOUBLE_EQ(TraceRules::tolerance(false, 0.5), 1.0);
    // With smoothing fixed at 0.5, the flag alone moves the tolerance from 1.0 to 1.1.
    EXPECT_DOUBLE_EQ(TraceRules::tolerance(true, 0.5), 1.1);

    // A version is an r in either case, then digits, then at most one letter, and comes back in
    // lower case. The match covers the whole text: one digit, five digits, a second letter or a
    // trailing space each give no value.
    const std::pair<const char*, std::optional<std::string>> versions[] = {
        {"R2000", "r2000"},       {"r14", "r14"},       {"R2004b", "r2004b"},     {"2000", std::nullopt},
        {"r20000", std::nullopt}, {"r1", std::nullopt}, {"r2000 ", std::nullopt}, {"r2000bb", std::nullopt},
    };
    for (const auto& [in, out] : versions) EXPECT_EQ(CADRules::converterVersion(std::string(in)), out) << in;

    EXPECT_EQ(GCodeRules::view(std::string("ISO")), GCodeView::iso);
    // An unknown view name is not an error; it gives the same top view as a missing one.
    EXPECT_EQ(GCodeRules::view(std::string("left")), GCodeView::top);
    EXPECT_EQ(GCodeRules::view(std::nullopt), GCodeView::top);
}

TEST(EngineRules, TranslationNamesAndModels) {
    // Codes match without regard to case. Plain zh means Simplified Chinese, and only the script
    // part turns it into Traditional. Text that is not a known code comes back unchanged, so the
    // caller always has a name to use.
    const std::pair<const char*, const char*> names[] = {
        {"zh-HaNt", "Traditional Chinese"},
        {"zh", "Simplified Chinese"},
        {"KO", "Korean"},
        {"sv", "Swedish"},
        {"qqq", "qqq"},
        {"not a code", "not a code"},
    };
    for (auto [code, name] : names) EXPECT_EQ(TranslateRules::languageName(code), name) << code;

    // A named model is taken as it stands, even when the list is empty.
    EXPECT_EQ(TranslateRules::chooseModel(std::string("mine"), {}), "mine");
    // gemma2 wins from the last place, so the position in the list does not decide. In the next
    // line an empty name counts as not set.
    EXPECT_EQ(TranslateRules::chooseModel(std::nullopt, {"mistral:7b", "Llama3", "gemma2"}), "gemma2");
    EXPECT_EQ(TranslateRules::chooseModel(std::string(""), {"phi3", "tiny"}), "phi3");
    EXPECT_EQ(errorMessage([] { TranslateRules::chooseModel(std::nullopt, {}); }), TranslateRules::noModelMessage);
}

TEST(EngineRules, UpscaleScalesAndModels) {
    // Columns are the input, the built-in scale and the ESRGAN scale. Both stop at 4, but the
    // lower limits differ: an input of 1 stays 1 for the built-in scaler and becomes 2 for ESRGAN.
    const std::tuple<int, int, int> scales[] = {{8, 4, 4}, {1, 1, 2}, {3, 3, 3}, {2, 2, 2}, {-5, 1, 2}};
    for (auto [in, builtIn, esrgan] : scales) {
        EXPECT_EQ(UpscaleRules::builtInScale(in), builtIn) << in;
        EXPECT_EQ(UpscaleRules::esrganScale(in), esrgan) << in;
    }
    // The plain x4plus model wins although the anime variant, which also contains x4plus, stands
    // before it.
    EXPECT_EQ(UpscaleRules::chooseModel(std::nullopt,
                                        {"realesr-animevideov3", "realesrgan-x4plus-anime", "realesrgan-x4plus"}),
              "realesrgan-x4plus");
    // With no fitting name, the alphabetically first one is taken, not the first listed. An empty
    // list still yields the default name and does not throw.
    EXPECT_EQ(UpscaleRules::chooseModel(std::nullopt, {"b-model", "a-model"}), "a-model");
    EXPECT_EQ(UpscaleRules::chooseModel(std::nullopt, {}), "realesrgan-x4plus");
    EXPECT_EQ(UpscaleRules::chooseModel(std::string("custom-x2"), {}), "custom-x2");
    // The first fitting name as listed, not as sorted.
    EXPECT_EQ(UpscaleRules::chooseModel(std::nullopt, {"zeta-x4plus", "alpha-x4plus"}), "zeta-x4plus");
    EXPECT_EQ(UpscaleRules::chooseModel(std::string("a.b_c-9"), {}), "a.b_c-9");
    // 64 characters is the longest accepted name; the list below holds one of 65 that fails.
    EXPECT_EQ(UpscaleRules::chooseModel(std::string(64, 'm'), {}), std::string(64, 'm'));
    // Refused are path separators of both kinds, a leading dot or hyphen, spaces and non-ASCII
    // letters. Dots and hyphens inside a name are fine, as a.b_c-9 shows. The message ends with
    // the refused name.
    for (const std::string& bad : std::vector<std::string>{"../x", "dir/model", "..", ".hidden", "-n", "a b", "m\\x",
                                                           std::string(65, 'm'), "모델"})
        EXPECT_EQ(errorMessage([&] { UpscaleRules::chooseModel(bad, {}); }), UpscaleRules::badModelMessage + bad)
            << bad;
    // The explicit length of 3 keeps the NUL inside the string. Without it the string would end at
    // "m", which is a valid name.
    EXPECT_THROW(UpscaleRules::chooseModel(std::string("m\0x", 3), {}), UserError);
}

TEST(MergeRules, PaperByTerritory) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string territory;
        PaperSize paper;
    };
    // LC_ALL beats LC_PAPER, which beats LANG, and an empty variable is skipped. The first one
    // with text decides even if it names no territory: LC_PAPER=C.UTF-8 gives an empty territory
    // and A4, although LANG names PH. The territory is the part after the underscore, up to a dot
    // or an at sign.
    const Case cases[] = {
        {{{"LANG", "en_US.UTF-8"}}, "US", MergeRules::letter},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, "DE", MergeRules::a4},
        {{{"LC_PAPER", "es_MX"}, {"LC_ALL", "de_DE.UTF-8"}}, "DE", MergeRules::a4},
        {{{"LC_PAPER", "es_MX"}, {"LANG", "de_DE.UTF-8"}}, "MX", MergeRules::letter},
        {{{"LC_PAPER", "C.UTF-8"}, {"LANG", "fil_PH.UTF-8"}}, "", MergeRules::a4},
        {{{"LC_ALL", ""}, {"LANG", "fil_PH.UTF-8"}}, "PH", MergeRules::letter},
        {{{"LANG", "fr_CA@euro"}}, "CA", MergeRules::letter},
        {{{"LANG", "ko_KR.UTF-8"}}, "KR", MergeRules::a4},
        {{}, "", MergeRules::a4},
    };
    for (const Case& c : cases) {
        // Stands in for getenv: null means unset, which differs from set but empty. The returned
        // pointer belongs to the map in c, which outlives the call.
        auto env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        std::string territory = MergeRules::paperTerritory(env);
        EXPECT_EQ(territory, c.territory);
        EXPECT_EQ(MergeRules::paperSize(territory), c.paper) << c.territory;
    }
}

TEST(MergeRules, ColoursGapsAndCanvas) {
    EXPECT_EQ(MergeRules::parseColor("#FF8000"), (RGBColor{255, 128, 0}));
    // In the short form each digit is doubled, so 0f0 reads as 00ff00.
    EXPECT_EQ(MergeRules::parseColor("#0f0"), (RGBColor{0, 255, 0}));
    for (const char* bad : {"FF8000", "#FF80", "#GG0000", "", "#"})
        EXPECT_EQ(MergeRules::parseColor(bad), std::nullopt);
    // A colour that cannot be parsed gives the default colour instead of an error.
    EXPECT_EQ(MergeRules::background(std::string("red")), RGBColor{});
    EXPECT_EQ(MergeRules::gap(-3), 0);

    MergeOptions o;
    o.gap = 10;
    // Equal widths are on by default, so the 100x50 picture grows to the widest, 200, and becomes
    // 200x100. The height is then 100 + 50 plus the gap of 10, which is 160.
    auto stacked = MergeRules::canvas(o, {{100, 50}, {200, 50}});
    EXPECT_EQ(stacked.canvas, (PixelSize{200, 100 + 50 + 10}));
    EXPECT_EQ(stacked.sizes[0], (PixelSize{200, 100}));
    o.layout = MergeLayout::horizontal;
    o.sameWidth = false;
    o.gap = -5;
    // Side by side without scaling, the widths add up to 300 and the taller picture sets the
    // height of 50. The negative gap counts as 0.
    EXPECT_EQ(MergeRules::canvas(o, {{100, 50}, {200, 40}}).canvas, (PixelSize{300, 50}));

    o.gap = 2'000'000'000;
    // The width would be 2,000,000,020, which still fits in 32 bits, so the size limit itself has
    // to refuse it.
    EXPECT_EQ(errorMessage([&] { MergeRules::canvas(o, {{10, 10}, {10, 10}}); }), "결과 이미지가 너무 커요.");
    o.gap = 0;
    o.layout = MergeLayout::vertical;
    // A thousand pictures of 20,000 pixels stack to a height of 20,000,000, so the sum of many
    // ordinary inputs is checked too.
    std::vector<PixelSize> many(1000, PixelSize{20000, 20000});
    EXPECT_EQ(errorMessage([&] { MergeRules::canvas(o, many); }), "결과 이미지가 너무 커요.");
}

TEST(MergeRules, InputOrder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs{"/b/Scan 10.pdf", "/a/scan 2.pdf", "/c/Scan 1.pdf"};
    EXPECT_EQ(MergeRules::order(MergeSort::asGiven, inputs), inputs);
    // Only the file name counts, not the folder: /c/Scan 1.pdf comes first. Case is ignored and 2
    // sorts before 10.
    EXPECT_EQ(MergeRules::order(MergeSort::name, inputs),
              (std::vector<fs::path>{"/c/Scan 1.pdf", "/a/scan 2.pdf", "/b/Scan 10.pdf"}));

    using Clock = fs::file_time_type::clock;
    std::map<fs::path, fs::file_time_type> dates{{"/b/Scan 10.pdf", Clock::time_point{} + std::chrono::hours(2)},
                                                 {"/c/Scan 1.pdf", Clock::time_point{} + std::chrono::hours(1)}};
    // Gives no value for a path without a known date, as "/a/scan 2.pdf" has here. Such a file
    // sorts before the dated ones.
    auto modified = [&](const fs::path& p) -> std::optional<fs::file_time_type> {
        auto it = dates.find(p);
        if (it == dates.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_EQ(MergeRules::order(MergeSort::date, inputs, modified),
              (std::vector<fs::path>{"/a/scan 2.pdf", "/c/Scan 1.pdf", "/b/Scan 10.pdf"}));
}

TEST(NaturalOrder, NumbersByValue) {
    // Digit runs compare by value, so 9 precedes 10 and 001 precedes 2. A name that is the start
    // of another comes first, and case does not put Banana before apple.
    const std::pair<const char*, const char*> ordered[] = {
        {"Scan 2", "Scan 10"}, {"a9b", "a10a"}, {"file", "file1"}, {"img_001", "img_2"}, {"apple", "Banana"},
    };
    for (auto [a, b] : ordered) {
        EXPECT_TRUE(NaturalOrder::less(a, b)) << a << " < " << b;
        // Checking the reverse as well proves a strict order, which std::sort requires of its
        // comparison.
        EXPECT_FALSE(NaturalOrder::less(b, a)) << b << " < " << a;
    }
    EXPECT_EQ(NaturalOrder::compare("same", "same"), 0);
    // Names that differ only in case are still not equal, so their order stays fixed.
    EXPECT_NE(NaturalOrder::compare("a", "A"), 0);
}
