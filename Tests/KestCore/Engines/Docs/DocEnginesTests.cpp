// test-label: docs
#include "KestCore/Engines/Docs/DocEngines.hpp"

#include "KestCore/Catalog/EngineCatalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KestCore;

namespace {

// The places of the list; engines that are not built yet are missing, the
// others keep this order.
const std::vector<std::string> places{
    "doc.markdown", "doc.native", "doc.libreoffice", "doc.pandoc",  "doc.ghostscript", "doc.ooxml",
    "doc.sheet",    "doc.email",  "doc.p7m",         "doc.archive", "doc.data",        "doc.sequence",
    "doc.font",     "doc.ebook",  "doc.calibre",     "doc.hwpx",    "doc.rhwp",        "doc.translate",
};

std::vector<std::string> ids(const std::vector<ConversionEngineRef>& engines) {
    std::vector<std::string> out;
    for (const auto& engine : engines) out.push_back(engine->id() + "|" + engine->name());
    return out;
}

} // namespace

TEST(DocEngines, KeepTheirPlacesAndFollowTheOtherEngines) {
    const auto engines = DocEngines::all();
    ASSERT_GE(engines.size(), 2u);
    EXPECT_EQ(engines[0]->id(), "doc.markdown");
    EXPECT_EQ(engines[1]->id(), "doc.native");
    std::size_t place = 0;
    for (const auto& engine : engines) {
        const auto found = std::find(places.begin() + static_cast<std::ptrdiff_t>(place), places.end(), engine->id());
        ASSERT_NE(found, places.end()) << engine->id() << " is out of place or unknown";
        place = static_cast<std::size_t>(found - places.begin()) + 1;
    }
    // Every read yields the same engines; the preference swaps the office
    // suite's engine alone.
    EXPECT_EQ(DocEngines::all(), engines);
    EXPECT_EQ(DocEngines::all(false), engines);
    const auto preferring = DocEngines::all(true);
    EXPECT_EQ(ids(preferring), ids(engines));
    for (std::size_t i = 0; i < engines.size(); ++i) {
        if (engines[i]->id() != "doc.libreoffice") {
            EXPECT_EQ(preferring[i], engines[i]) << engines[i]->id();
        }
    }

    // The catalogue puts the document engines after the visual and media ones.
    const auto catalogue = EngineCatalog::conversion();
    ASSERT_GE(catalogue.size(), engines.size());
    const std::vector<ConversionEngineRef> tail(catalogue.end() - static_cast<std::ptrdiff_t>(engines.size()),
                                                catalogue.end());
    EXPECT_EQ(ids(tail), ids(engines));

    for (const auto& batch : DocEngines::batch()) EXPECT_EQ(batch->kind(), BatchKind::archive);
    EXPECT_LE(DocEngines::batch().size(), 1u);
}
