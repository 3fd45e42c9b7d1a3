#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers as text, the same under every process locale: once the window
// system starts it sets one, and printf or std::to_string would then write
// "0,5" into files, arguments and paths.
namespace KestCore::Numbers {

std::string decimal(std::int64_t value);

// An optional "+" or "-" and then digits only, all of the text; nothing on
// anything else or when the value does not fit.
std::optional<std::int64_t> parseInteger(std::string_view text);
// The same in base 2 to 36 (letters of either case), without a prefix.
std::optional<std::int64_t> parseInteger(std::string_view text, int base);

// The value of one hexadecimal digit of either case, or -1.
int hexValue(char c);
// Two upper-case hexadecimal digits.
void appendHexByte(std::string& out, unsigned char byte);

// A decimal number in the C locale's syntax that spans the whole text (an
// optional sign, digits, point, exponent) and is finite; no blanks around it,
// no hexadecimal form, no "inf" or "nan".
std::optional<double> parseDouble(std::string_view text);

// The shortest text that reads back as the same double: plain digits for
// 1e-4 <= |x| < 1e15 and for whole numbers below 2^53, a signed exponent of
// at least two digits beyond; whole numbers have no ".0" ("1", "100000",
// "0.25", "1e+21", "-0").
// Not-a-number and infinities give "nan", "inf" and "-inf".
std::string text(double value);

// At most `decimals` digits after the point, trailing zeros and a bare
// point dropped; "0" for values that are no finite number, and never "-0".
std::string fixed(double value, int decimals);

// The integer a double holds exactly, when it fits in 64 bits.
std::optional<std::int64_t> exactInteger(double value);

// A decimal token of a data file read as a double. `lexeme` keeps the token
// when the double's shortest text does not give its value back (an integer
// beyond 64 bits, more significant digits than the double holds) or when the
// exponent is out of the double's range (the value is then an infinity or
// zero). Otherwise it is
// empty and the double's own text stands for the number.
struct Decimal {
    double value = 0;
    std::string lexeme;
};

// An optional sign ("+" too), digits with an optional point (".5" and "1."
// included) and an optional exponent, all of the text; nothing otherwise.
std::optional<Decimal> parseDecimal(std::string_view token);

// The text data files write for a finite double: whole numbers below 1e15
// with one decimal ("3.0", "-0.0"), else the shortest text that reads back,
// plain for 1e-4 <= |x| < 1e15 and with a signed exponent of at least two
// digits beyond ("1e+300", "2.5e-07").
std::string dataText(double value);

// Exactly `decimals` digits after the point, rounded as C's "%.*f" writes
// them (2 → "2.000", 29.97 → "29.970"); filter graphs and tool arguments
// expect this form.
std::string fixedDigits(double value, int decimals);

} // namespace KestCore::Numbers
