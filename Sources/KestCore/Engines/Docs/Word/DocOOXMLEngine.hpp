#pragma once
// Office packages turned into another member of their family (document,
// template, macro-enabled or not) by rewriting the main part's content type,
// and presentations read as Markdown, one section per slide.
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace KestCore {

class DocOOXMLEngine : public TableEngine {
public:
    static constexpr const char* engineID = "doc.ooxml";
    static constexpr const char* engineName = "Office 내부 변환";

    DocOOXMLEngine() : TableEngine(engineID, engineName, &edgeList) {}
    static const std::vector<ConversionEdge>& edgeList();
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // Target extension to the content type of its main part.
    static const std::map<std::string, std::string>& mainTypes();

    // Writes the package as `target` to "swap.<target>" in `work`, then puts it
    // on `output`. A target that is not macro-enabled loses the VBA project,
    // its signatures, their relationship parts and every reference to them.
    // Throws DocError, or the ZIP writer's and placing's errors.
    static void swapFamily(const DocZipReader& package, const std::string& target, const std::filesystem::path& output,
                           const std::filesystem::path& work);

    // The words of a presentation as Markdown: a heading per slide, its text
    // boxes as lines or indented bullets, its tables, and its speaker notes
    // (PresentationML only). Throw DocError.
    static std::string slidesMarkdown(const DocZipReader& package);
    static std::string odpMarkdown(const DocZipReader& package);
};

} // namespace KestCore
