// test-label: annotateeditor
// The annotate tool's modes: their keys in both input modes, titles, symbols and shapes.
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Annotate/AnnotateMode.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

TEST(AnnotateMode, TableOfKeysTitlesSymbolsAndShapes) {
    L10n::setLanguage("ko");
    struct Case {
        AnnotateMode mode;
        const char *raw, *key, *hangul, *title, *symbol;
        std::optional<AnnotateShape> shape;
    } cases[] = {
        {AnnotateMode::select, "select", "V", "ㅍ", "선택", "cursorarrow", std::nullopt},
        {AnnotateMode::pen, "pen", "P", "ㅔ", "펜", "scribble", AnnotateShape::pen},
        {AnnotateMode::arrow, "arrow", "A", "ㅁ", "화살표", "arrow.up.right", AnnotateShape::arrow},
        {AnnotateMode::box, "box", "B", "ㅠ", "상자", "rectangle", AnnotateShape::box},
        {AnnotateMode::highlight, "highlight", "H", "ㅗ", "형광펜", "highlighter", AnnotateShape::highlight},
        {AnnotateMode::text, "text", "T", "ㅅ", "글자", "textformat", AnnotateShape::text},
        {AnnotateMode::marker, "marker", "N", "ㅜ", "번호 표식", "1.circle", AnnotateShape::marker},
    };
    ASSERT_EQ(std::size(cases), annotateModes.size());
    for (std::size_t i = 0; i < annotateModes.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(annotateModes[i], c.mode);
        EXPECT_EQ(annotateModeRaw(c.mode), c.raw);
        EXPECT_EQ(annotateModeFromRaw(c.raw), c.mode);
        EXPECT_EQ(annotateModeKey(c.mode), c.key);
        EXPECT_EQ(annotateModeHangulKey(c.mode), c.hangul);
        EXPECT_EQ(annotateModeTitle(c.mode), c.title);
        EXPECT_EQ(annotateModeSymbol(c.mode), c.symbol);
        EXPECT_EQ(annotateModeShape(c.mode), c.shape);
    }
    EXPECT_EQ(annotateModeFromRaw("circle"), std::nullopt);
}
