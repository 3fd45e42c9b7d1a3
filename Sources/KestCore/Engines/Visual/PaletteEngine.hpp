#pragma once
// Colour palettes: GIMP (gpl), JASC-PAL or RIFF PAL (pal) and Adobe Color
// Table (act) files converted into each other, shown as a text list, a JSON
// document or an SVG swatch sheet, and palettes taken from pictures. Palette
// files need no image layer; a picture is reduced in the image module, with
// the trace engine's quantiser.
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

class PaletteEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.palette";
    static constexpr const char* engineName = "팔레트";
    // Every input, palette file or picture.
    static constexpr std::int64_t maxInputBytes = 64'000'000;
    // Pictures are reduced to this longer side before their colours are counted.
    static constexpr int extractionSide = 512;
    static constexpr int defaultColours = 16;

    static std::shared_ptr<const PaletteEngine> shared();
    // The 15 palette edges, then gpl and act from every common picture format.
    static const std::vector<ConversionEdge>& edgeList();

    // Writes request.output atomically; nothing is written on any failure.
    // VisualError, CancelledError, or the platform's FileError.
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // One colour; only GIMP palettes carry names.
    struct Swatch {
        int r = 0, g = 0, b = 0;
        std::optional<std::string> name;
        bool operator==(const Swatch&) const = default;
    };

    // Readers keep every component within 0…255. They fail with VisualError
    // on a file that is not of their kind; unreadable lines and entries are
    // skipped, and a file without colours is an empty list.
    static std::vector<Swatch> readGPL(std::string_view text);
    static std::vector<Swatch> readPAL(std::string_view bytes);
    static std::vector<Swatch> readACT(std::string_view bytes);

    static std::string gpl(const std::vector<Swatch>& swatches, std::string_view name);
    // JASC-PAL text, CR LF lines, every swatch.
    static std::string jasc(const std::vector<Swatch>& swatches);
    // Always 772 bytes: the first 256 swatches and their count.
    static std::string act(const std::vector<Swatch>& swatches);
    // Eight 64-unit squares a row, each labelled; never called with no swatches.
    static std::string svg(const std::vector<Swatch>& swatches);
    // One "#rrggbb[ name]" line per swatch.
    static std::string textList(const std::vector<Swatch>& swatches);
    // {"colors": [{"b", "g", "hex", "name"?, "r"}...], "name"}, keys sorted, pretty-printed.
    static std::string json(const std::vector<Swatch>& swatches, std::string_view name);
    // "#rrggbb", lower case.
    static std::string hex(const Swatch& swatch);

    // How many colours a picture gives: the trace options' count within
    // 2…256, else defaultColours.
    static int colourCount(const PresetOptions& options);
    // The colours of a premultiplied RGBA buffer (pixels of alpha 128 and
    // more, un-premultiplied), reduced to at most `colours` and sorted by
    // decreasing luma. VisualError when no pixel is opaque enough.
    static std::vector<Swatch> extract(const std::uint8_t* rgba, std::size_t pixels, int colours);

    static constexpr const char* notGPLText = "GIMP 팔레트(GPL)가 아니에요.";
    static constexpr const char* noRIFFDataText = "RIFF 팔레트에 색 데이터가 없어요.";
    static constexpr const char* unreadablePALText = "PAL을 읽을 수 없어요.";
    static constexpr const char* notPALText = "JASC/RIFF 팔레트가 아니에요.";
    static constexpr const char* actSizeText = "Adobe 색상표(ACT)는 768 또는 772바이트여야 해요.";
    static constexpr const char* unreadableTextText = "텍스트를 읽을 수 없어요.";
    static constexpr const char* noColoursText = "팔레트에 색이 없어요.";
    static constexpr const char* noOpaqueText = "색을 찾지 못했어요.";
    static constexpr const char* unknownFormText = "지원하지 않는 팔레트 형식이에요.";

    // What follows reading or extracting: the empty-palette and cancel checks,
    // the target form, the atomic write.
    static std::vector<std::filesystem::path> place(const ConvertRequest& request, const std::vector<Swatch>& swatches,
                                       const ProgressAction& progress, CancelToken& cancel);

    // The image module's half, which `convert` hands every picture to (the
    // module's lookup gives it out under engineID). Defined in the module.
    static const ConversionEngine& imageSide();

private:
    PaletteEngine() : TableEngine(engineID, engineName, &edgeList) {}
};

} // namespace KestCore
