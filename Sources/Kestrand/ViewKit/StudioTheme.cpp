/*
 * Derives the caption of a quick action from its recipe and looks up the symbol of its group. Both
 * depend on plain values alone, apart from the overload that asks the recipe whether it is
 * available.
 */
#include "Kestrand/ViewKit/StudioTheme.hpp"

#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <utility>

namespace Kestrand::StudioTheme {

RecipeMeta recipeMeta(const KestCore::Recipe& recipe) { return recipeMeta(recipe, recipe.available()); }

RecipeMeta recipeMeta(const KestCore::Recipe& recipe, bool available) {
    // Being unavailable outranks the result type: the caption names the required tool, or a
    // general engine when the tool is empty, and is marked as a warning.
    if (!available) return {(recipe.tool.empty() ? std::string("연결 엔진") : recipe.tool) + " 필요", true};
    // Extensions are ASCII; a folder result has none and is named by its group.
    return {recipe.ext.empty() ? recipe.group : KestCore::asciiUpper(recipe.ext), false};
}

std::string_view groupSymbol(std::string_view group) {
    // The views point at string literals, so a returned symbol outlives the call.
    static constexpr std::pair<std::string_view, std::string_view> symbols[] = {
        {"이미지", "photo"},
        {"PDF", "doc.richtext"},
        {"문서", "doc.text"},
        {"영상", "film"},
        {"오디오", "waveform"},
        {"압축", "archivebox"},
        {"한글", "character.book.closed"},
        {"벡터", "scribble.variable"},
        {"전자책", "book"},
        {"표", "tablecells"},
        {"슬라이드", "rectangle.on.rectangle"},
        {"텍스트", "text.alignleft"},
        {"마크업", "text.alignleft"},
    };
    for (const auto& [name, symbol] : symbols)
        if (name == group) return symbol;
    // A group missing from the table still gets a symbol.
    return "square.stack.3d.up";
}

} // namespace Kestrand::StudioTheme
