#include "KestCore/Platform/Xml/XmlText.hpp"

namespace KestCore::XmlText {

std::string escape(std::string_view text, bool quotes, bool dropNonCharacters) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += quotes ? "&quot;" : "\""; continue;
        case '\'': out += quotes ? "&apos;" : "'"; continue;
        case '\t':
        case '\n':
        case '\r': out.push_back(c); continue;
        default: break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) continue;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8.
        if (dropNonCharacters && byte == 0xEF && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            i += 2;
            continue;
        }
        // Continuation bytes are all 0x80 or more, so copying bytes keeps every
        // other scalar whole.
        out.push_back(c);
    }
    return out;
}

} // namespace KestCore::XmlText
