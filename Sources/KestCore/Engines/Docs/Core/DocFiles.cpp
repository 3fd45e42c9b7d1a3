#include "KestCore/Engines/Docs/Core/DocFiles.hpp"

#include "KestCore/Platform/Charset.hpp"
#include "KestCore/Platform/Unicode.hpp"

namespace KestCore::DocFiles {

std::string decode(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return Unicode::repairedUTF8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        // The UTF-16 converter takes the byte order from the mark and drops it.
        if (auto text = Charset::decode(bytes, "UTF-16")) return *text;
    }
    if (Unicode::isValidUTF8(bytes)) return std::string(bytes);
    if (auto text = Charset::decode(bytes, koreanCharset)) return *text;
    if (auto text = Charset::decode(bytes, "ISO-8859-1")) return *text;
    return Unicode::repairedUTF8(bytes);
}

} // namespace KestCore::DocFiles
