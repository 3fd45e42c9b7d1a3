#include "KestCore/Engines/Docs/Books/DocMIME.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Platform/Charset.hpp"
#include "KestCore/Platform/Unicode.hpp"

namespace KestCore::DocMIME {

std::optional<std::string> encoding(std::optional<std::string_view> charset) {
    if (!charset) return std::nullopt;
    std::string_view name = *charset;
    while (!name.empty() && (name.front() == '"' || name.front() == ' ')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == '"' || name.back() == ' ')) name.remove_suffix(1);
    const std::string lower = Unicode::lowercase(name);
    if (lower.empty()) return std::nullopt;
    if (lower == "ks_c_5601-1987" || lower == "ks_c_5601" || lower == "korean" || lower == "euc-kr")
        return std::string(DocFiles::koreanCharset);
    return Charset::canonical(lower);
}

std::string decodeText(std::string_view bytes, std::optional<std::string_view> charset) {
    if (auto name = encoding(charset))
        if (auto text = Charset::decode(bytes, *name)) return *text;
    return DocFiles::decode(bytes);
}

} // namespace KestCore::DocMIME
