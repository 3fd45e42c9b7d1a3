#pragma once
// Option records of the archive, trace, CAD, G-code, translation and upscale engines.
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace KestCore {

enum class ArchiveFormat { zip, sevenZip, tar, tgz, tbz2, txz, iso };

template <> struct RawEnum<ArchiveFormat> {
    static constexpr auto cases = rawCases<ArchiveFormat>({
        {ArchiveFormat::zip, "zip"},
        {ArchiveFormat::sevenZip, "7z"},
        {ArchiveFormat::tar, "tar"},
        {ArchiveFormat::tgz, "tgz"},
        {ArchiveFormat::tbz2, "tbz2"},
        {ArchiveFormat::txz, "txz"},
        {ArchiveFormat::iso, "iso"},
    });
};

struct ArchiveOptions {
    std::optional<int> level;
    std::optional<std::string> volumeLabel;
    // Lives only in memory; files hold "needsPassword" instead.
    std::optional<std::string> password;
    // Read from files whose record had a password: the run must get it again.
    bool needsPassword = false;

    static constexpr auto fields() {
        using R = ArchiveOptions;
        using namespace Record;
        return std::tuple{
            optional("level", &R::level),
            optional("volumeLabel", &R::volumeLabel),
            secret("password", &R::password, "needsPassword"),
            marker("needsPassword", &R::needsPassword),
        };
    }
    KEST_OPTION_RECORD(ArchiveOptions)
};

struct TraceOptions {
    bool lineArt = false;
    std::optional<int> colors;
    std::optional<double> smoothing;

    static constexpr auto fields() {
        using R = TraceOptions;
        using namespace Record;
        return std::tuple{
            required("lineArt", &R::lineArt),
            optional("colors", &R::colors),
            optional("smoothing", &R::smoothing),
        };
    }
    KEST_OPTION_RECORD(TraceOptions)
};

struct CADOptions {
    std::optional<std::string> version;
    bool monochrome = false;

    static constexpr auto fields() {
        using R = CADOptions;
        using namespace Record;
        return std::tuple{
            optional("version", &R::version),
            required("monochrome", &R::monochrome),
        };
    }
    KEST_OPTION_RECORD(CADOptions)
};

struct GCodeOptions {
    std::optional<std::string> view;

    static constexpr auto fields() {
        using namespace Record;
        return std::tuple{optional("view", &GCodeOptions::view)};
    }
    KEST_OPTION_RECORD(GCodeOptions)
};

struct TranslateOptions {
    std::string target = "en";
    std::optional<std::string> source;
    std::optional<std::string> model;

    static constexpr auto fields() {
        using R = TranslateOptions;
        using namespace Record;
        return std::tuple{
            required("target", &R::target),
            optional("source", &R::source),
            optional("model", &R::model),
        };
    }
    KEST_OPTION_RECORD(TranslateOptions)
};

struct UpscaleOptions {
    std::optional<std::string> model;
    int scale = 4;

    static constexpr auto fields() {
        using R = UpscaleOptions;
        using namespace Record;
        return std::tuple{
            optional("model", &R::model),
            required("scale", &R::scale),
        };
    }
    KEST_OPTION_RECORD(UpscaleOptions)
};

enum class GCodeView { top, front, side, iso };

namespace ArchiveRules {

inline constexpr const char* zipOnlyMessage = "암호는 ZIP 형식에서만 지원해요.";
inline constexpr const char* passwordAgainMessage =
    "저장된 설정에는 암호가 남지 않아요. 압축 파일 암호를 다시 입력하세요.";

// Compression level within 0…9 (at least 1 where bzip2 or a re-compressed single file needs it);
// nothing leaves the library's default.
std::optional<int> level(std::optional<int> level, bool atLeastOne = false);
// ISO volume name: upper case, A–Z, 0–9 and "_" only, at most 32 characters; "KESTRAND" when nothing is left.
std::string volumeName(const std::optional<std::string>& label, const std::string& derivedName);
// The password a packing uses: nothing when absent or empty. Fails with zipOnlyMessage for
// 7z and TAR output, and with passwordAgainMessage when a saved record lost its password.
std::optional<std::string> password(const ArchiveOptions& options, std::optional<ArchiveFormat> output);

} // namespace ArchiveRules

namespace TraceRules {
int colors(std::optional<int> colors);             // 8 when absent, within 2…64
double smoothing(std::optional<double> smoothing); // 0.5 when absent, within 0…1
int workingLongSide(bool lineArt);                 // 1600 line art, 1200 colour
double tolerance(bool lineArt, double smoothing);  // pixels of the working copy
bool drawsCurves(double smoothing);                // colour traces only
} // namespace TraceRules

namespace CADRules {
// Lower-cased version when it reads r, 2–4 digits and an optional b; otherwise nothing.
std::optional<std::string> converterVersion(const std::optional<std::string>& version);
} // namespace CADRules

namespace GCodeRules {
GCodeView view(const std::optional<std::string>& view);
} // namespace GCodeRules

namespace TranslateRules {

inline constexpr const char* noModelMessage =
    "Ollama에 번역 모델이 없어요. 터미널에서 ollama pull qwen2.5 를 실행하세요.";

// English name of a language code, as the model is told.
std::string languageName(const std::string& code);
// The model to ask: the given one, else the preferred installed one; fails with noModelMessage.
std::string chooseModel(const std::optional<std::string>& model, const std::vector<std::string>& installed);

} // namespace TranslateRules

namespace UpscaleRules {

// Followed by the refused name.
inline constexpr const char* badModelMessage = "모델 이름이 올바르지 않아요: ";

int builtInScale(int scale); // 1…4
int esrganScale(int scale);  // 2, 3 or 4
// Whether a model name is a bare file stem: an ASCII letter or digit, then up
// to 63 more of letters, digits, ".", "_" and "-".
bool validModel(std::string_view model);
// The model name handed to the upscaler. A given name passes unchanged when
// validModel accepts it, else fails with badModelMessage and the name. Absent
// or empty: the first installed name (in listing order) with "x4plus" and
// without "anime", else the first in ascending order, else "realesrgan-x4plus".
std::string chooseModel(const std::optional<std::string>& model, std::vector<std::string> installed);

} // namespace UpscaleRules

} // namespace KestCore
