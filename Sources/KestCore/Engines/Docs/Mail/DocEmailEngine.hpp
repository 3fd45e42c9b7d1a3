#pragma once
// E-mail files as pages, text, an Internet message or a ZIP of their
// attachments, and saved web pages as one page; all in our own code.
#include "KestCore/Engines/Docs/Mail/DocEmailMessage.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <string>
#include <utility>
#include <vector>

namespace KestCore {

namespace DocEmailZip {
// (entry name, attachment index) for the ZIP target: inline pictures that the
// HTML shows are left out; names are unique ignoring case ("name (2).ext").
// Throws DocError when nothing is left.
std::vector<std::pair<std::string, std::size_t>> entries(const DocEmailMessage& message);
} // namespace DocEmailZip

class DocEmailEngine : public TableEngine {
public:
    static constexpr const char* engineID = "doc.email";
    static constexpr const char* engineName = "이메일";

    DocEmailEngine() : TableEngine(engineID, engineName, &edgeList) {}
    static const std::vector<ConversionEdge>& edgeList();
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;
};

} // namespace KestCore
