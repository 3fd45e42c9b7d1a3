#pragma once
// Which resources a page's content names, read straight off its bytes.
// qpdf finds them by building an object for every operand of every
// operator, which for a text page is most of what a split costs; here the
// bytes are only walked. Only content the walk follows exactly is answered:
// anything else is left to qpdf, so a page keeps what qpdf would keep.
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace KestCore::PdfContentNames {

// Names with their slash ("/F1"), as dictionary keys are.
struct Names {
    // Each name an operator taking a resource (Tf, Do, gs, cs, CS, scn, SCN,
    // sh, BDC, DP) was given: the last name seen outside any array before it.
    std::set<std::string> all;
    std::set<std::string> fonts;    // those given to Tf
    std::set<std::string> xobjects; // those given to Do
};

// nullopt where the walk would guess: an inline image, a dictionary operand,
// a name with an escape or a stray byte, a word other than a number, true,
// false or null inside an array, a number too long for qpdf to read, and any
// token qpdf would warn about (an unclosed string or array, a stray closing
// bracket, brace or parenthesis, a bad hexadecimal string).
std::optional<Names> find(std::string_view content);

} // namespace KestCore::PdfContentNames
