#pragma once
#include <QString>

namespace Kestrand {

// The text with a word joiner (U+2060) between the characters of each word. Qt breaks lines
// between any two ideographs, kana or Hangul syllables, so "矢印" could end one line with "矢";
// joined, a wrapped label breaks only between words, in every language.
QString wholeWords(const QString& text);

} // namespace Kestrand
