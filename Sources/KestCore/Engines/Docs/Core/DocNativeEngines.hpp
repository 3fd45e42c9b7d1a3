#pragma once
// The two document engines that need nothing outside the application: they
// read a file into the document model through the hub and write it out again.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"

#include <filesystem>
#include <functional>
#include <set>

namespace KestCore {

// The read and write hub as the engines call it; tests may hand in their own.
struct DocHub {
    std::function<DocDocument(const std::filesystem::path&, const FormatID&, CancelToken&)> read;
    std::function<void(const DocDocument&, const std::filesystem::path&, const FormatID&, CancelToken&)> write;

    // DocIO's read and write, and the formats it can read and write today.
    static DocHub standard();
    std::set<FormatID> reads, writes;
};

class DocMarkdownEngine : public ConversionEngine {
public:
    static constexpr const char* engineID = "doc.markdown";
    static constexpr const char* engineName = "Markdown";

    explicit DocMarkdownEngine(DocHub hub = DocHub::standard()) : hub_(std::move(hub)) {}

    // Every edge the engine has once the hub reads and writes all formats.
    static std::vector<ConversionEdge> allEdges();

    std::string id() const override { return engineID; }
    std::string name() const override { return engineName; }
    // Those of allEdges whose two ends the hub can handle now.
    std::vector<ConversionEdge> edges() const override;
    EngineStatus status() const override { return EngineStatus::ready(); }
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

private:
    DocHub hub_;
};

class DocNativeDocumentEngine : public ConversionEngine {
public:
    static constexpr const char* engineID = "doc.native";
    static constexpr const char* engineName = "문서 변환(내장)";

    explicit DocNativeDocumentEngine(DocHub hub = DocHub::standard()) : hub_(std::move(hub)) {}

    static std::vector<ConversionEdge> allEdges();

    std::string id() const override { return engineID; }
    std::string name() const override { return engineName; }
    std::vector<ConversionEdge> edges() const override;
    EngineStatus status() const override { return EngineStatus::ready(); }
    // Drops top-level pictures when the document options ask for it.
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

private:
    DocHub hub_;
};

} // namespace KestCore
