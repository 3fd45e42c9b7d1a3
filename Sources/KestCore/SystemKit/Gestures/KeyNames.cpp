/*
 * Turns a numeric key code into display text by looking it up in a fixed table, falling back to
 * the number itself when the table has no entry. The table is built on the first lookup and shared
 * by later ones; nothing changes it afterwards, so calls need no particular order.
 */
#include "KestCore/SystemKit/Gestures/KeyNames.hpp"

#include <unordered_map>

namespace KestCore::KeyNames {

namespace {

const std::unordered_map<std::uint16_t, std::string>& table() {
    // Code 0 is a real key here, "A", so zero cannot stand for "no key".
    static const std::unordered_map<std::uint16_t, std::string> names{
        {0, "A"},        {11, "B"},       {8, "C"},        {2, "D"},        {14, "E"},        {3, "F"},
        {5, "G"},        {4, "H"},        {34, "I"},       {38, "J"},       {40, "K"},        {37, "L"},
        {46, "M"},       {45, "N"},       {31, "O"},       {35, "P"},       {12, "Q"},        {15, "R"},
        {1, "S"},        {17, "T"},       {32, "U"},       {9, "V"},        {13, "W"},        {7, "X"},
        {16, "Y"},       {6, "Z"},        {29, "0"},       {18, "1"},       {19, "2"},        {20, "3"},
        {21, "4"},       {23, "5"},       {22, "6"},       {26, "7"},       {28, "8"},        {25, "9"},
        {49, "Space"},   {48, "Tab"},     {36, "Return"},  {53, "Esc"},     {51, "Delete"},   {117, "\u2326"},
        {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"}, {122, "F1"},      {120, "F2"},
        {99, "F3"},      {118, "F4"},     {96, "F5"},      {97, "F6"},      {98, "F7"},       {100, "F8"},
        {101, "F9"},     {109, "F10"},    {103, "F11"},    {111, "F12"},    {27, "-"},        {24, "="},
        {33, "["},       {30, "]"},       {41, ";"},       {39, "'"},       {43, ","},        {47, "."},
        {44, "/"},       {42, "\\"},      {50, "`"},
    };
    return names;
}

} // namespace

std::string name(std::uint16_t code) {
    const auto& names = table();
    if (auto found = names.find(code); found != names.end()) return found->second;
    std::string other(1, '#');
    // Appending the bare integer would add one character instead of its digits. Code 10, which has
    // no entry, gives "#10".
    other += std::to_string(code);
    return other;
}

} // namespace KestCore::KeyNames
