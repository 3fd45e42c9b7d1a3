#pragma once
// Data files between JSON, JSON Lines, YAML, TOML, XML and CSV; HAR logs,
// property lists, contacts, calendars and loose text tables as tables; no
// outside program.
#include "KestCore/Engines/Docs/Data/DocValue.hpp"
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

class DocDataEngine : public TableEngine {
public:
    using Rows = std::vector<std::vector<std::string>>;

    static constexpr const char* engineID = "doc.data";
    static constexpr const char* engineName = "데이터 변환";

    DocDataEngine() : TableEngine(engineID, engineName, &edgeList) {}
    static const std::vector<ConversionEdge>& edgeList();
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // The file as a tree by the reader of `format` ("json", "jsonl", "har",
    // "yaml", "toml", "xml", "csv", "plist"). Throws DocError.
    static DocValue read(const std::filesystem::path& file, std::string_view format);
    // The tree as the bytes of `format` ("json", "jsonl", "yaml", "toml",
    // "xml", "csv", "txt", "plist"). Throws DocError.
    static std::string write(const DocValue& value, std::string_view format);

    // The tree as property-list nodes; null becomes the empty string, as
    // property lists have none.
    static DocPlist foundation(const DocValue& value);
    // An indented outline, two spaces a level; an empty root gives "".
    static std::string treeText(const DocValue& value);
    // The request table of a HAR log under its 8-column header. Throws
    // DocError when there is no log.entries array.
    static Rows harTable(const DocValue& value);
    // The rows of a pasted table: delimited by tab, ",", ";" or "|", else
    // aligned by runs of two spaces, else one cell a line. Throws DocError
    // past the table cell budget.
    static Rows textTable(std::string_view text);
};

} // namespace KestCore
