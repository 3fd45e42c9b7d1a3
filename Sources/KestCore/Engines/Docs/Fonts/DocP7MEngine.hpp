#pragma once
#include "KestCore/Kernel/Model/TableEngine.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace KestCore {

// The document inside a signed .p7m file (CMS signed data as DER, BER or
// Base64 text, signed data nested up to five deep). Each layer's content is
// checked against its signature and refused when they differ; whether the
// signer is who they claim, or trusted, is never judged. A name such as
// "Contract.pdf.p7m" gives the document's type; without one the document's
// bytes must fit the target, else nothing is written.
class DocP7MEngine : public TableEngine {
public:
    DocP7MEngine() : TableEngine("doc.p7m", "서명 파일(p7m) 꺼내기", &edgeList) {}
    static const std::vector<ConversionEdge>& edgeList();
    std::vector<std::filesystem::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const override;

    // The innermost content; the file's bytes are released once parsed.
    static std::string unwrap(std::string bytes);
    // The same, handed to `use` while the decoded message holds it.
    static void unwrap(std::string bytes, const std::function<void(std::string_view)>& use);
    // The document type a name such as "Contract.PDF.p7m" gives ("pdf"), or
    // empty.
    static std::string innerType(const std::filesystem::path& input);
};

} // namespace KestCore
