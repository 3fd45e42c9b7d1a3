#pragma once
#include <QString>

namespace Kestrand {

// The text with a word joiner (U+2060) between the characters of each word and after a hyphen
// inside a compound. Qt breaks lines between any two ideographs or kana, so "矢印" could end one
// line with "矢", and after every hyphen; joined, a wrapped label breaks only between words.
QString wholeWords(const QString& text);

} // namespace Kestrand
