#include "Kestrand/ViewKit/WholeWords.hpp"

#include "KestCore/Platform/Text/Graphemes.hpp"

#include <algorithm>
#include <string>

namespace Kestrand {

QString wholeWords(const QString& text) {
    const std::string utf8 = text.toStdString();
    // Words in the Latin script never break inside.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
    std::string joined;
    joined.reserve(utf8.size() * 2);
    for (const KestCore::Graphemes::Word& piece : KestCore::Graphemes::words(utf8)) {
        if (!piece.word) {
            joined += piece.text;
            continue;
        }
        bool first = true;
        for (std::string_view character : KestCore::Graphemes::split(piece.text)) {
            if (!first) joined += "\u2060";
            joined += character;
            first = false;
        }
    }
    return QString::fromStdString(joined);
}

} // namespace Kestrand
