/*
 * Turns the option records of six engines into values those engines can use: absent, blank or
 * out-of-range fields get a default or the nearest allowed value, and what cannot be repaired
 * throws UserError with a message for the user. The functions share no state and call one another
 * only within a namespace, so each rule can be changed on its own. Text is case-folded before it
 * is compared with names and patterns. The most involved path is the language name, which tries a
 * fixed table, then ICU, and finally hands back the code it was given.
 */
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Text/Utf16.hpp"

#include <unicode/uloc.h>

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace ArchiveRules {

// An absent level stays absent instead of becoming a number. 12 becomes 9, and 0 becomes 1 only
// when atLeastOne is set.
std::optional<int> level(std::optional<int> level, bool atLeastOne) {
    if (!level) return std::nullopt;
    return std::clamp(*level, atLeastOne ? 1 : 0, 9);
}

namespace {
// Characters outside the set are dropped, not replaced: "My Disk-1" gives "MYDISK1". Every byte of
// a multi-byte UTF-8 character fails the test too, so the cut at 32 cannot split a character.
std::string volumeText(const std::string& text) {
    std::string out;
    for (char c : Unicode::uppercase(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') out += c;
        if (out.size() == 32) break;
    }
    return out;
}
} // namespace

std::string volumeName(const std::optional<std::string>& label, const std::string& derivedName) {
    // The derived name stands in only for an absent or empty label. A label such as "--" is used,
    // loses all its characters and ends as the fixed name.
    std::string name = volumeText(label && !label->empty() ? *label : derivedName);
    return name.empty() ? "KESTRAND" : name;
}

// The order of the tests decides which message appears. ISO leaves first, so a saved record that
// needs its password does not fail there. The format is tested before the missing password, so
// nobody is asked to retype one that 7z would then refuse. An absent output skips the format test.
std::optional<std::string> password(const ArchiveOptions& options, std::optional<ArchiveFormat> output) {
    if (output == ArchiveFormat::iso) return std::nullopt;
    bool given = options.password && !options.password->empty();
    if (!given && !options.needsPassword) return std::nullopt;
    if (output && *output != ArchiveFormat::zip) throw UserError(zipOnlyMessage);
    if (!given) throw UserError(passwordAgainMessage);
    return options.password;
}

} // namespace ArchiveRules

namespace TraceRules {
int colors(std::optional<int> colors) { return colors ? std::clamp(*colors, 2, 64) : 8; }
double smoothing(std::optional<double> smoothing) {
    // NaN needs its own test because std::clamp would return it unchanged.
    if (!smoothing || std::isnan(*smoothing)) return 0.5;
    return std::clamp(*smoothing, 0.0, 1.0);
}
int workingLongSide(bool lineArt) { return lineArt ? 1600 : 1200; }
// With smoothing 0.5 this gives 1.1 for line art and 1.0 for colour.
double tolerance(bool lineArt, double smoothing) { return lineArt ? 0.6 + smoothing : 0.55 + 0.9 * smoothing; }
bool drawsCurves(double smoothing) { return smoothing > 0.05; }
} // namespace TraceRules

namespace CADRules {
std::optional<std::string> converterVersion(const std::optional<std::string>& version) {
    if (!version) return std::nullopt;
    std::string v = Unicode::lowercase(*version);
    // Counting starts behind the leading letter, which is checked on the next line. "R2018b"
    // passes as "r2018b" and "r14" passes, while "r2018x" stops at the x and is refused because
    // text is left over.
    std::size_t i = 1, digits = 0;
    if (v.empty() || v[0] != 'r') return std::nullopt;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
    if (digits < 2 || digits > 4) return std::nullopt;
    if (i < v.size() && v[i] == 'b') ++i;
    if (i != v.size()) return std::nullopt;
    return v;
}
} // namespace CADRules

namespace GCodeRules {
// Absent and unknown names both end at the top view, so this never fails.
GCodeView view(const std::optional<std::string>& view) {
    if (!view) return GCodeView::top;
    std::string v = Unicode::lowercase(*view);
    if (v == "front") return GCodeView::front;
    if (v == "side") return GCodeView::side;
    if (v == "iso") return GCodeView::iso;
    return GCodeView::top;
}
} // namespace GCodeRules

namespace TranslateRules {

std::string languageName(const std::string& code) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"ko", "Korean"},
        {"en", "English"},
        {"ja", "Japanese"},
        {"zh", "Simplified Chinese"},
        {"zh-hans", "Simplified Chinese"},
        {"zh-hant", "Traditional Chinese"},
        {"es", "Spanish"},
        {"fr", "French"},
        {"de", "German"},
        {"it", "Italian"},
        {"pt", "Portuguese"},
        {"ru", "Russian"},
        {"vi", "Vietnamese"},
        {"th", "Thai"},
        {"id", "Indonesian"},
        {"ar", "Arabic"},
        {"hi", "Hindi"},
        {"tr", "Turkish"},
        {"nl", "Dutch"},
        {"pl", "Polish"},
        {"uk", "Ukrainian"},
    };
    // The table is matched without regard to case, so "KO" finds Korean and ICU is not asked.
    std::string lower = Unicode::lowercase(code);
    for (const auto& [c, name] : names)
        if (c == lower) return std::string(name);
    UErrorCode status = U_ZERO_ERROR;
    // A tag read only in part is no tag.
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    int32_t parsed = 0;
    uloc_forLanguageTag(code.c_str(), locale, sizeof locale, &parsed, &status);
    // An unterminated result is only a warning to ICU, so U_FAILURE misses it. It must be caught
    // here because the calls below read locale as a C string.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || parsed != static_cast<int32_t>(code.size()))
        return code;
    char language[ULOC_LANG_CAPACITY] = {};
    uloc_getLanguage(locale, language, sizeof language, &status);
    if (U_FAILURE(status)) return code;
    // The display locale is fixed to "en", so the name does not depend on the language of the
    // machine.
    const auto display = Utf16::filled([&](UChar* buffer, int32_t capacity, UErrorCode& failure) {
        return uloc_getDisplayName(locale, "en", buffer, capacity, &failure);
    });
    const std::string name = display ? Utf16::toUTF8(*display) : std::string();
    // ICU echoes codes it does not know; those are handed on as written.
    if (name.empty() || Unicode::lowercase(name) == lower || std::string_view(language).empty() ||
        Unicode::lowercase(name) == Unicode::lowercase(language))
        return code;
    return name;
}

// A given name is returned without a look at the installed list. The family loop is the outer one,
// so family order beats listing order: with "llama3" before "qwen2.5" the result is "qwen2.5". If
// no family matches, the first installed model is taken.
std::string chooseModel(const std::optional<std::string>& model, const std::vector<std::string>& installed) {
    if (model && !model->empty()) return *model;
    for (std::string_view family : {"qwen", "gemma", "exaone", "llama", "mistral"})
        for (const std::string& name : installed)
            if (Unicode::lowercase(name).find(family) != std::string::npos) return name;
    if (installed.empty()) throw UserError(noModelMessage);
    return installed.front();
}

} // namespace TranslateRules

namespace UpscaleRules {

int builtInScale(int scale) { return std::clamp(scale, 1, 4); }
// 1 becomes 2, 3 stays 3 and 7 becomes 4.
int esrganScale(int scale) { return scale < 2 ? 2 : scale > 3 ? 4 : scale; }

bool validModel(std::string_view model) {
    const auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // The empty test must come before front(). The rule for the first character also refuses "..",
    // hidden names and names that would read as a command-line switch.
    if (model.empty() || model.size() > 64 || !plain(model.front())) return false;
    return std::all_of(model.begin() + 1, model.end(),
                       [&](char c) { return plain(c) || c == '.' || c == '_' || c == '-'; });
}

std::string chooseModel(const std::optional<std::string>& model, std::vector<std::string> installed) {
    if (model && !model->empty()) {
        // The name becomes a file name in the models folder: it must not reach outside it.
        if (!validModel(*model)) throw UserError(badModelMessage + *model);
        return *model;
    }
    for (const std::string& name : installed)
        if (name.find("x4plus") != std::string::npos && name.find("anime") == std::string::npos) return name;
    // Taking the smallest name keeps the choice independent of the order in which the folder was
    // listed.
    if (!installed.empty()) return *std::min_element(installed.begin(), installed.end());
    return "realesrgan-x4plus";
}

} // namespace UpscaleRules

} // namespace KestCore

namespace KestCore {

// One line for each struct of the header that carries KEST_OPTION_RECORD.
KEST_DEFINE_OPTION_RECORD(ArchiveOptions)
KEST_DEFINE_OPTION_RECORD(TraceOptions)
KEST_DEFINE_OPTION_RECORD(CADOptions)
KEST_DEFINE_OPTION_RECORD(GCodeOptions)
KEST_DEFINE_OPTION_RECORD(TranslateOptions)
KEST_DEFINE_OPTION_RECORD(UpscaleOptions)

} // namespace KestCore
