/*
 * Looks up the fixed strings of each annotate mode: its raw name, shortcut letters, title key and
 * symbol. Every accessor goes through one constant table, so a mode is described in a single row.
 * The shape of a mode is not stored but found by passing its raw name to annotateShape.
 */
#include "KestCore/ToolKit/Annotate/AnnotateMode.hpp"

#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

namespace {

struct Row {
    std::string_view raw, key, hangul, titleKey, symbol;
};

// Rows stand in enum order because row() indexes by the enum's value; a swapped row would give a
// mode another's key and title.
constexpr std::array<Row, annotateModes.size()> rows{{
    {"select", "V", "ㅍ", "tool.annotate.mode.select", "cursorarrow"},
    {"pen", "P", "ㅔ", "tool.annotate.mode.pen", "scribble"},
    {"arrow", "A", "ㅁ", "tool.annotate.mode.arrow", "arrow.up.right"},
    {"box", "B", "ㅠ", "tool.annotate.mode.box", "rectangle"},
    {"highlight", "H", "ㅗ", "tool.annotate.mode.highlight", "highlighter"},
    {"text", "T", "ㅅ", "tool.annotate.mode.text", "textformat"},
    {"marker", "N", "ㅜ", "tool.annotate.mode.marker", "1.circle"},
}};

// Unchecked index: mode must be one of the declared enumerators.
const Row& row(AnnotateMode mode) { return rows[std::size_t(mode)]; }

} // namespace

std::string_view annotateModeRaw(AnnotateMode mode) { return row(mode).raw; }

// Compares exactly, so "Pen" or an empty string gives none.
std::optional<AnnotateMode> annotateModeFromRaw(std::string_view raw) {
    for (AnnotateMode mode : annotateModes)
        if (row(mode).raw == raw) return mode;
    return std::nullopt;
}

std::string_view annotateModeKey(AnnotateMode mode) { return row(mode).key; }
std::string_view annotateModeHangulKey(AnnotateMode mode) { return row(mode).hangul; }
std::string annotateModeTitle(AnnotateMode mode) { return L10n::t(row(mode).titleKey); }
std::string_view annotateModeSymbol(AnnotateMode mode) { return row(mode).symbol; }
std::optional<AnnotateShape> annotateModeShape(AnnotateMode mode) { return annotateShape(row(mode).raw); }

} // namespace KestCore
