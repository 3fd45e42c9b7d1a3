#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace KestCore::Graphemes {

// The user-perceived characters (extended grapheme clusters) of UTF-8 text,
// as views into it that together give back every byte. Bytes that are not
// UTF-8 stand for U+FFFD, one per ill-formed sequence, and are kept as they
// are: names and patterns are cut and compared, never repaired.
std::vector<std::string_view> split(std::string_view text);

// How many user-perceived characters split would give.
std::size_t count(std::string_view text);
// The first `characters` user-perceived characters (all of a shorter text).
std::string_view first(std::string_view text, std::size_t characters);
// The longest prefix of at most `maxBytes` bytes that ends on a character
// boundary, as a byte count.
std::size_t prefixLength(std::string_view text, std::size_t maxBytes);

// The text cut at its word boundaries (ICU's, with its dictionaries for Chinese and Japanese,
// which write no spaces), as views that together give back every byte; `word` tells a word
// of letters, digits or ideographs from the spaces and punctuation between words.
struct Word {
    std::string_view text;
    bool word = false;
};
std::vector<Word> words(std::string_view text);

} // namespace KestCore::Graphemes
