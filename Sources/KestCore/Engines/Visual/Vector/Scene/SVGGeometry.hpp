#pragma once
#include "KestCore/Engines/Visual/Vector/Scene/VectorPath.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Geometry read from SVG attribute text: numbers, lengths, transforms, path
// data and the basic shapes. Nothing here fails: what does not read is absent.
namespace KestCore::SVG {

// An element's attributes by local name, `style` declarations folded in.
class Properties {
public:
    const std::string* find(std::string_view name) const;
    // Replaces an entry of that name, or adds one.
    void set(std::string_view name, std::string value);
    bool has(std::string_view name) const { return find(name) != nullptr; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Numbers in attribute text, scanned over its bytes and converted the same
// way whatever the process locale.
class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : text_(text) {}
    // The next number after separators; nothing (the position kept at the
    // number's start) when none stands there.
    std::optional<double> next();
    void skipSeparators();
    bool atEnd() const { return at_ >= text_.size(); }
    std::size_t position() const { return at_; }
    void setPosition(std::size_t at) { at_ = at; }
    // The byte at the position; 0 at the end.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void advance() { ++at_; }

    static bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

std::vector<double> numbers(std::string_view text);
// All of the text is one number: sign, digits, fraction, exponent, no blanks.
std::optional<double> completeNumber(std::string_view text);
// A length with an optional unit, or a percentage of `relative`.
std::optional<double> length(const std::string* text, double relative);
std::optional<double> length(std::string_view text, double relative);
Affine transform(std::string_view text);
// Appends the path data to `path`, up to the first command that goes wrong.
void parsePath(std::string_view data, VectorPath& path);
inline constexpr std::size_t maxPathCommands = 10'000'000;
// The outline of a basic shape or path in the element's own user space;
// nothing for other names or invalid geometry.
std::optional<VectorPath> shape(std::string_view name, const Properties& properties, const Rect& viewBox);

// Trimmed of spaces and tabs.
std::string_view trimmed(std::string_view text);

} // namespace KestCore::SVG
