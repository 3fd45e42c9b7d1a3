#pragma once
// The two document engines that need nothing outside the application: they
// read a file into the document model through the hub and write it out again.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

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

// An engine on the hub: its edges are those of allEdges whose two ends the
// hub handles.
class DocHubEngine : public TableEngine {
protected:
    DocHubEngine(std::string id, std::string name, DocHub hub)
        : TableEngine(std::move(id), std::move(name)), hub_(std::move(hub)) {}
    std::vector<ConversionEdge> runnable(const std::vector<ConversionEdge>& all) const;

    DocHub hub_;
};

class DocMarkdownEngine : public DocHubEngine {
public:
    static constexpr const char* engineID = "doc.markdown";
    static constexpr const char* engineName = "Markdown";

    explicit DocMarkdownEngine(DocHub hub = DocHub::standard()) : DocHubEngine(engineID, engineName, std::move(hub)) {}

    // Every edge the engine has once the hub reads and writes all formats.
    static std::vector<ConversionEdge> allEdges();

    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

protected:
    std::vector<ConversionEdge> edgeTable() const override { return runnable(allEdges()); }
};

class DocNativeDocumentEngine : public DocHubEngine {
public:
    static constexpr const char* engineID = "doc.native";
    static constexpr const char* engineName = "문서 변환(내장)";

    explicit DocNativeDocumentEngine(DocHub hub = DocHub::standard())
        : DocHubEngine(engineID, engineName, std::move(hub)) {}

    static std::vector<ConversionEdge> allEdges();

    // Drops top-level pictures when the document options ask for it.
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

protected:
    std::vector<ConversionEdge> edgeTable() const override { return runnable(allEdges()); }
};

} // namespace KestCore
