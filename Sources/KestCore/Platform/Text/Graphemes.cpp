/*
 * Cuts UTF-8 text at the character or word boundaries that ICU finds. withIterator opens the
 * iterator over the text, hands it to the caller's walk and closes it again; the public functions
 * supply the walks and choose what to answer when ICU cannot be used. The views they return point
 * into the caller's text, which must outlive them.
 */
#include "KestCore/Platform/Text/Graphemes.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace KestCore::Graphemes {

namespace {

// The calls the walks below make, over one open iterator.
class Iterator {
public:
    // Borrows the iterator; withIterator keeps ownership and closes it.
    explicit Iterator(UBreakIterator* it) : it_(it) {}
    int32_t first() { return ubrk_first(it_); }
    int32_t next() { return ubrk_next(it_); }
    int32_t ruleStatus() { return ubrk_getRuleStatus(it_); }
    static constexpr int32_t done = UBRK_DONE;

private:
    UBreakIterator* it_;
};

struct Close {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// Boundaries are byte offsets because the iterator walks the UTF-8 text itself.
template <class Visit> bool withIterator(std::string_view text, Visit visit, bool byWord = false) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale's rules.
    std::unique_ptr<UBreakIterator, Close> it(ubrk_open(byWord ? UBRK_WORD : UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status) || !it) return false;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // A failed open leaves no text handle to close, and the iterator closes itself.
    if (U_FAILURE(status)) return false;
    ubrk_setUText(it.get(), utext, &status);
    bool ok = U_SUCCESS(status);
    Iterator walk(it.get());
    if (ok) visit(walk);
    it.reset();
    // No smart pointer holds the text handle, so every path after its successful open has to reach
    // this call.
    utext_close(utext);
    // False means that the visit never ran, and the caller's result is still what it was set to
    // beforehand.
    return ok;
}

} // namespace

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> out;
    bool ok = withIterator(text, [&](Iterator& it) {
        int32_t start = it.first();
        for (int32_t end = it.next(); end != Iterator::done; start = end, end = it.next())
            out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    });
    // Without ICU each byte stands as its own piece, so the pieces still add up to the whole text.
    if (!ok) {
        out.clear();
        for (size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
    }
    return out;
}

std::size_t count(std::string_view text) {
    // In ASCII only CR LF joins two bytes into one character.
    bool ascii = true;
    // A carriage return sends the text to ICU: "a\r\n" is three bytes but two characters.
    for (unsigned char c : text) ascii = ascii && c < 0x80 && c != '\r';
    if (ascii) return text.size();
    std::size_t n = 0;
    const bool ok = withIterator(text, [&](Iterator& it) {
        it.first();
        while (it.next() != Iterator::done) ++n;
    });
    return ok ? n : text.size();
}

std::size_t prefixLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    // Stays 0 when the first character alone is too long: "€" takes three bytes, so a limit of 2
    // gives 0, not half a character. It is also the answer when ICU fails.
    std::size_t result = 0;
    withIterator(text, [&](Iterator& it) {
        // Walk forward: asking about an offset inside a multi-byte character
        // would snap it to that character's start.
        for (int32_t boundary = it.first(); boundary != Iterator::done; boundary = it.next()) {
            if (static_cast<std::size_t>(boundary) > maxBytes) break;
            result = static_cast<std::size_t>(boundary);
        }
    });
    return result;
}

std::string_view first(std::string_view text, std::size_t characters) {
    // A character takes at least one byte, so a text with no more bytes than characters asked for
    // is returned whole, without opening an iterator.
    if (text.size() <= characters) return text;
    if (characters == 0) return {};
    // Holds when the walk ends before reaching the wanted count, or when ICU fails: the whole text
    // is returned.
    std::size_t end = text.size();
    withIterator(text, [&](Iterator& it) {
        // Moves to offset 0, which closes no character; the first next() then ends character one.
        it.first();
        std::size_t n = 0;
        for (int32_t boundary = it.next(); boundary != Iterator::done; boundary = it.next())
            if (++n == characters) {
                end = static_cast<std::size_t>(boundary);
                break;
            }
    });
    return text.substr(0, end);
}

std::vector<Word> words(std::string_view text) {
    std::vector<Word> out;
    const bool ok = withIterator(
        text,
        [&](Iterator& it) {
            int32_t start = it.first();
            // ruleStatus describes the piece that ends at the boundary just returned, so it must
            // be read before the next call to next().
            for (int32_t end = it.next(); end != Iterator::done; start = end, end = it.next())
                out.push_back({text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)),
                               it.ruleStatus() != UBRK_WORD_NONE});
        },
        true);
    // Without ICU the whole text is a single piece that does not count as a word.
    if (!ok) return {{text, false}};
    return out;
}

} // namespace KestCore::Graphemes
