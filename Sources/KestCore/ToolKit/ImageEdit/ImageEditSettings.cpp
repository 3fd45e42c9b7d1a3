/*
 * Keeps the image edit settings as one record under one key of the defaults file, and works out
 * the output size they ask for. Loading answers a standard exception with the default record,
 * while saving lets it reach the caller. The size calculation has no state: lengths become pixels,
 * the resize mode scales the turned source, and the sides are rounded and clamped last. The
 * warning is drawn from that same result, so it speaks of the size an export would use.
 */
#include "KestCore/ToolKit/ImageEdit/ImageEditSettings.hpp"

#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

KEST_DEFINE_OPTION_RECORD(ImageEditSettings)

ImageEditSettings ImageEditSettings::load(const std::filesystem::path& defaults) {
    try {
        auto stored = UserDefaults::value(defaultsKey, defaults);
        if (!stored) return {};
        // Older writers kept the record as a string of JSON.
        if (stored->is_string()) stored = Json::parse(stored->get_ref<const std::string&>());
        // Checked after a string has been parsed, so a string that holds a bare number or a list
        // also gives the defaults.
        if (!stored->is_object()) return {};
        return fromJson(*stored, std::string(defaultsKey));
    } catch (const std::exception&) {
        // Unreadable or undecodable: the defaults, and the stored item stays for the next save.
        return {};
    }
}

ImageEditSettings ImageEditSettings::load() { return load(UserDefaults::defaultPath()); }

void ImageEditSettings::save(const std::filesystem::path& defaults) const {
    UserDefaults::write(Json{{std::string(defaultsKey), toJson()}}, defaults);
}

void ImageEditSettings::save() const { save(UserDefaults::defaultPath()); }

namespace ImageEditMath {

bool isQuarterTurn(int degrees) {
    // The remainder keeps the sign of the dividend: -90 stays -90 and needs 180 added to reach 90,
    // while 270 gives 90 directly.
    int rest = degrees % 180;
    if (rest < 0) rest += 180;
    return rest == 90;
}

double pixels(double length, LengthUnit unit, int dpi) {
    // Keeps a zero or negative dpi from producing an empty or negative length. At 300 dpi, 10 cm
    // are 10 / 2.54 * 300, about 1181 pixels.
    const double d = std::max(dpi, 1);
    switch (unit) {
    case LengthUnit::px: return length;
    case LengthUnit::cm: return length / 2.54 * d;
    case LengthUnit::mm: return length / 25.4 * d;
    case LengthUnit::inch: return length * d;
    }
    return length;
}

namespace {

double side(double value) {
    // Comes before the clamp, which would let NaN through. Infinity also ends as 1, not as the
    // maximum.
    if (!std::isfinite(value)) return 1;
    return std::clamp(std::round(value), 1.0, maxSide); // std::round takes halves away from zero
}

} // namespace

Size target(Size source, const ImageEditSettings& s) {
    double w = source.width, h = source.height;
    // Swapped before any scaling, so the settings refer to the turned picture: 4000×3000 turned by
    // 90 is 3000×4000, and a long edge of 1920 makes it 1440×1920.
    if (isQuarterTurn(s.rotate)) std::swap(w, h);
    // Written as negations so that NaN is caught too; the divisions below rely on both sides being
    // positive.
    if (!(w > 0) || !(h > 0)) return {0, 0};
    double outW = w, outH = h;
    switch (s.resize) {
    case ResizeMode::none: break;
    case ResizeMode::percent: {
        const double f = s.percent / 100;
        outW = w * f, outH = h * f;
        break;
    }
    case ResizeMode::longEdge: {
        const double f = s.longEdge / std::max(w, h);
        outW = w * f, outH = h * f;
        break;
    }
    case ResizeMode::width: {
        const double W = pixels(s.width, s.unit, s.dpi);
        outW = W, outH = h * W / w;
        break;
    }
    case ResizeMode::exact: {
        const double W = pixels(s.width, s.unit, s.dpi), H = pixels(s.height, s.unit, s.dpi);
        if (s.keepAspect) {
            // The smaller factor makes the picture fit inside the box: 4000×3000 into 1200×800
            // takes 800 / 3000 and gives 1067×800.
            const double f = std::min(H / h, W / w);
            outW = w * f, outH = h * f;
        } else {
            outW = W, outH = H;
        }
        break;
    }
    }
    return {side(outW), side(outH)};
}

std::optional<std::string> sizeWarning(Size source, const ImageEditSettings& s) {
    if (!(source.width > 0) || !(source.height > 0) || s.resize == ResizeMode::none) return std::nullopt;
    const Size t = target(source, s);
    // Equality has to count, because target has already clamped the sides: 45000 arrives here as
    // 30000. This test comes first, so a 30000×5 result is reported as too large.
    if (t.width >= maxSide || t.height >= maxSide)
        return L10n::t("tool.imageEdit.tooLarge", static_cast<int>(maxSide));
    if (t.width < minUsefulSide || t.height < minUsefulSide)
        return L10n::t("tool.imageEdit.tooSmall", static_cast<int>(t.width), static_cast<int>(t.height));
    return std::nullopt;
}

} // namespace ImageEditMath

} // namespace KestCore
