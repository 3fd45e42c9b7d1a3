#pragma once
// Metadata edits of a preset: JPEG, PNG, TIFF and HEIC through our own
// metadata layer (exiv2, exiftool for HEIC), every other format through the
// outside exiftool program. Both engines' facts need no image layer.
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KestCore {

inline constexpr const char* metadataNotSavedText = "메타데이터를 저장하지 못했어요.";

class ImageMetadataEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.metadata.imageio";
    static constexpr const char* engineName = "메타데이터 (Exiv2)";
    static std::shared_ptr<const ImageMetadataEngine> shared();
    static const std::vector<ConversionEdge>& edgeList();
    static EngineStatus engineStatus() { return EngineStatus::ready(); }

    // Where one edit goes. A property is an Exif or IPTC entry (exiv2 key,
    // "Exif.Image.Artist") written together with its XMP counterpart
    // ("Xmp.dc.creator"); a path is an XMP "prefix:name" used as it stands.
    struct Target {
        enum class Kind { property, path };
        Kind kind = Kind::path;
        std::string key;  // property: the Exif or IPTC key; path: the XMP path
        std::string xmp;  // property: the XMP counterpart's exiv2 key
        bool operator==(const Target&) const = default;
    };
    // Lower-case tag names without blanks → targets (28 names).
    static const std::map<std::string, Target>& aliases();
    // The XMP paths the location switch removes, in order.
    static const std::vector<std::string>& locationPaths();
    // Fails with VisualError("지원하지 않는 메타데이터 태그예요: " + tag).
    static Target target(const std::string& tag);
    // A keywords value as its list: cut at commas and semicolons, empty
    // pieces dropped, each piece trimmed (blanks only stay as "").
    static std::vector<std::string> keywordList(const std::string& value);

    // Writes request.output with the input's container type; the pixels are
    // never re-encoded but for HEIC without exiftool (one frame only).
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    static constexpr const char* unreadableText = "이미지를 읽을 수 없어요.";
    static constexpr const char* unknownTagText = "지원하지 않는 메타데이터 태그예요: ";
    static constexpr const char* unwritableTagText = "태그를 쓸 수 없어요: ";
    static constexpr const char* noDestinationText = "이 형식은 메타데이터를 쓸 수 없어요.";

    // Looks for exiftool (HEIC) where `locator` says.
    explicit ImageMetadataEngine(ProgramLocator locator)
        : TableEngine(engineID, engineName, &edgeList), locator_(std::move(locator)) {}

private:
    ProgramLocator locator_;
};

class ExifToolEngine : public TableEngine {
public:
    static constexpr const char* engineID = "visual.metadata.exiftool";
    static constexpr const char* engineName = "메타데이터 (ExifTool)";
    static constexpr const char* missingText = "설치 필요: ExifTool이 설치되어 있지 않아요.";
    static constexpr const char* badTagText = "태그 이름이 올바르지 않아요: ";
    static constexpr const char* label = "ExifTool";
    static constexpr Seconds runTimeout{1800};
    static std::shared_ptr<const ExifToolEngine> shared();
    // The 41 formats, in order ("xmp" and "indd" included).
    static const std::vector<FormatID>& formats();
    // One edge per format the registry knows.
    static const std::vector<ConversionEdge>& edgeList();
    static bool handles(const FormatID& format);

    static const std::vector<std::string>& leadingArguments();
    static const std::vector<std::string>& removeAllArguments();
    static const std::vector<std::string>& removeLocationArguments();
    // The option arguments; fails with VisualError(badTagText + tag) for a tag
    // outside the tag rule or one that names the file itself.
    static std::vector<std::string> arguments(const MetadataOptions& options);

    EngineStatus status() const override;
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    // Looks for exiftool where `locator` says (the shared engine: the usual places).
    explicit ExifToolEngine(ProgramLocator locator)
        : TableEngine(engineID, engineName, &edgeList, 2), locator_(std::move(locator)) {}

private:
    ProgramLocator locator_;
};

} // namespace KestCore
