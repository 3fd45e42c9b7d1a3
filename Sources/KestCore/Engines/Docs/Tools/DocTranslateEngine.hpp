#pragma once
#include "KestCore/Engines/Docs/Tools/DocOllama.hpp"
#include "KestCore/Engines/Docs/Tools/DocTranslator.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace KestCore {

// Translates a document into a file of the same format: plain text,
// Markdown, SRT and WebVTT, HTML, DOCX, HWPX and EPUB. Structure and markup
// stay; only the readable text is replaced.
class DocTranslateEngine : public TableEngine {
public:
    using Relay = std::function<void(double)>;

    static constexpr const char* noBodyMessage = "번역할 본문을 찾지 못했어요.";
    static constexpr const char* unknownFormatMessage = "번역할 수 없는 형식이에요.";

    // Without a translator, each conversion makes one bound to the server
    // that `link` names.
    explicit DocTranslateEngine(std::optional<DocTranslator> translator = std::nullopt,
                                DocOllama::Link link = DocOllama::Link::local());
    static const std::vector<ConversionEdge>& edgeList();

    EngineStatus status() const override;
    EngineStatus listedStatus() const override;
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // The elements that hold one text block in HTML and XHTML.
    static const std::set<std::string>& htmlBlocks();

    // Each block's text goes out as one segment and comes back into its
    // first text node; the block's other text nodes are emptied. `relay`
    // hears the translation's share times 0.9.
    static void translateXML(Xml::Document& document, const std::set<std::string>& blocks,
                             const std::optional<std::string>& textTag, const DocTranslator& translator,
                             CancelToken& cancel, const Relay& relay);
    // The members whose names `parts` finds a match in, translated; every
    // other member copied as it was. Fails with DocError (noBodyMessage) when
    // no member matches; nothing is written then, nor on any failure.
    static void translatePackage(const std::filesystem::path& input, const std::filesystem::path& output,
                                 std::string_view parts, const std::set<std::string>& blocks,
                                 const std::optional<std::string>& textTag, const DocTranslator& translator,
                                 CancelToken& cancel, const Relay& relay);
    static std::string translateMarkdown(std::string_view text, const DocTranslator& translator, CancelToken& cancel,
                                         const Relay& relay);
    // Output has line feeds only.
    static std::string translateSubtitles(std::string_view text, const DocTranslator& translator, CancelToken& cancel,
                                          const Relay& relay);

private:
    std::optional<DocTranslator> translator_;
    DocOllama::Link link_;
};

} // namespace KestCore
