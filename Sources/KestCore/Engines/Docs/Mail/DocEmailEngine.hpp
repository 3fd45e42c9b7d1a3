#pragma once
// E-mail files as pages, text, an Internet message or a ZIP of their
// attachments, and saved web pages as one page; all in our own code.
#include "KestCore/Engines/Docs/Mail/DocEmailMessage.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KestCore {

namespace DocEmailZip {
// The ZIP target's entry name of each attachment in turn: nothing for an
// inline picture that the HTML shows; names unique ignoring case ("name (2).ext").
class Names {
public:
    std::optional<std::string> next(const DocEmailMessage::Attachment& attachment, bool hasHTML);

private:
    std::set<std::string> used_;
};
// (entry name, attachment index) for the whole message. Throws DocError when nothing is left.
std::vector<std::pair<std::string, std::size_t>> entries(const DocEmailMessage& message);
// Thrown when a message has nothing to put in the archive.
inline constexpr const char* nothingAttached = "첨부 파일이 없는 메일이에요.";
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
