// test-label: one-look
// The families page shows each family with the symbol of its table.
#include "Kestrand/Settings/FamiliesPage.hpp"

#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::FormatFamily;

// Compares the symbol name the families page gives for a family with a fixed table of pairs, so
// that a changed or swapped symbol shows up as a failure.
TEST(FamilySymbols, EachTileShowsItsFamilysSymbol) {
    struct Case {
        FormatFamily family;
        std::string_view symbol;
    };
    const Case cases[] = {
        {FormatFamily::image, "photo"},
        {FormatFamily::vector, "scribble.variable"},
        {FormatFamily::pdf, "doc.richtext"},
        {FormatFamily::document, "doc.text"},
        {FormatFamily::hwp, "character.book.closed"},
        {FormatFamily::spreadsheet, "tablecells"},
        {FormatFamily::presentation, "rectangle.on.rectangle"},
        {FormatFamily::text, "text.alignleft"},
        {FormatFamily::ebook, "book"},
        {FormatFamily::video, "film"},
        {FormatFamily::audio, "waveform"},
        {FormatFamily::archive, "archivebox"},
        {FormatFamily::cad, "ruler"},
        {FormatFamily::font, "textformat"},
        {FormatFamily::subtitle, "captions.bubble"},
        {FormatFamily::data, "curlybraces"},
    };
    // The lookup is static, so no page is built and no application is needed. The symbol is added
    // to the message to tell which row failed.
    for (const Case& c : cases) EXPECT_EQ(FamiliesPage::symbol(c.family), c.symbol) << c.symbol;
}
