#pragma once
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace KestCore {

// Fonts between TTF, OTF, WOFF, WOFF2 and EOT with the built-in codecs; the
// woff2 package's programs take WOFF2 files with transformed tables, and
// WOFF2 output where no brotli encoder works.
class DocFontEngine : public TableEngine {
public:
    struct Hooks {
        std::function<bool()> brotliEncodeAvailable;
        std::function<std::optional<std::filesystem::path>(const std::string&)> findProgram;
    };
    static Hooks standardHooks();

    explicit DocFontEngine(Hooks hooks = standardHooks())
        : TableEngine("doc.font", "글꼴 변환", &edgeList), hooks_(std::move(hooks)) {}
    static const std::vector<ConversionEdge>& edgeList();

    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // The input as SFNT bytes, read by the edge's source format.
    std::string load(const ConvertRequest& request, CancelToken& cancel) const;

    static constexpr std::int64_t inputCap = 256LL << 20;

private:
    std::string runWoff2Tool(const char* program, const char* missing, const ConvertRequest& request,
                             const std::string& bytes, const char* inName, const char* outName,
                             CancelToken& cancel) const;

    Hooks hooks_;
};

} // namespace KestCore
