#include "Kestrand/ViewKit/WholeWords.hpp"

#include "KestCore/Platform/Text/Graphemes.hpp"

#include <algorithm>
#include <string>

namespace Kestrand {

namespace {

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

constexpr std::string_view joiner = "\u2060";

// Japanese particles and verb endings are written in hiragana after the word they belong to:
// "入れて" and "ください" stay with what comes before them, as a phrase.
bool hiragana(std::string_view text) {
    const QString wide = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return !wide.isEmpty() &&
           std::all_of(wide.begin(), wide.end(), [](QChar c) { return c.unicode() >= 0x3041 && c.unicode() <= 0x309F; });
}

} // namespace

QString wholeWords(const QString& text) {
    const std::string utf8 = text.toStdString();
    const std::vector<KestCore::Graphemes::Word> pieces = KestCore::Graphemes::words(utf8);
    std::string joined;
    joined.reserve(utf8.size() * 2);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const KestCore::Graphemes::Word& piece = pieces[i];
        // A hyphen inside a compound ("Real-ESRGAN") is no place to break either.
        if (!piece.word && piece.text == "-" && i > 0 && i + 1 < pieces.size() && pieces[i - 1].word &&
            pieces[i + 1].word) {
            joined += piece.text;
            joined += joiner;
            continue;
        }
        // Words in the Latin script never break inside.
        if (!piece.word || ascii(piece.text)) {
            joined += piece.text;
            continue;
        }
        bool first = !(i > 0 && pieces[i - 1].word && hiragana(piece.text));
        for (std::string_view character : KestCore::Graphemes::split(piece.text)) {
            if (!first) joined += joiner;
            joined += character;
            first = false;
        }
    }
    return QString::fromStdString(joined);
}

} // namespace Kestrand
