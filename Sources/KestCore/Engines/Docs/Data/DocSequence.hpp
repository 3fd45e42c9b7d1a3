#pragma once
// Multiple sequence alignments between FASTA, PHYLIP and NEXUS, read whole
// into named records and written again; no outside program.
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

struct DocSequenceRecord {
    std::string name;
    std::string seq;
    bool operator==(const DocSequenceRecord&) const = default;
};

namespace DocSequence {

// The biggest PHYLIP or NEXUS text written: every sequence is padded to the
// longest, which a few huge records can blow up far beyond the input.
inline constexpr std::int64_t maxOutputBytes = 1LL << 30;

// Records in order of first appearance. Throws DocError.
std::vector<DocSequenceRecord> read(std::string_view text, std::string_view format);
// "fasta", "phy", anything else NEXUS. Throws DocError when a padded
// alignment would pass maxOutputBytes.
std::string write(const std::vector<DocSequenceRecord>& records, std::string_view format);

} // namespace DocSequence

class DocSequenceEngine : public TableEngine {
public:
    static constexpr const char* engineID = "doc.sequence";
    static constexpr const char* engineName = "서열 변환";

    DocSequenceEngine() : TableEngine(engineID, engineName, &edgeList) {}
    static const std::vector<ConversionEdge>& edgeList();
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;
};

} // namespace KestCore
