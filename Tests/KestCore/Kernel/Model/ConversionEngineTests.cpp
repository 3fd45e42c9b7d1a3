// test-label: engines
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <unordered_set>

using namespace KestCore;

namespace {
// Tests the basic pieces engines are described with: conversion edges, the text names of modes and
// batch kinds, and the status that explains a missing tool. Edges are built as a matrix of sources
// and targets, compared and hashed field by field, and then stripped of repeats, which depends on
// that equality and hash agreeing. The helper shortens edges to "from>to" text so order and gaps
// are easy to read. The status test checks how a reason and an install guide are joined.
std::vector<std::string> pairs(const std::vector<ConversionEdge>& edges) {
    std::vector<std::string> list;
    for (const auto& edge : edges) list.push_back(edge.from.raw + ">" + edge.to.raw);
    return list;
}
} // namespace

TEST(ConversionEdge, MatrixKeepsListOrderAndDropsOnlyConvertSelfPairs) {
    struct Case {
        std::vector<FormatID> sources, targets;
        EdgeMode mode;
        std::vector<std::string> expected;
    };
    // Sources form the outer loop and targets the inner one. jpg>jpg is dropped for convert but
    // kept for metadata, where the same format is real work, and a source listed twice gives its
    // edges twice.
    const Case cases[] = {
        {{"png", "jpg"}, {"jpg", "webp"}, EdgeMode::convert, {"png>jpg", "png>webp", "jpg>webp"}},
        {{"png", "jpg"}, {"jpg", "webp"}, EdgeMode::metadata, {"png>jpg", "png>webp", "jpg>jpg", "jpg>webp"}},
        {{}, {"jpg", "webp"}, EdgeMode::convert, {}},
        {{"png"}, {}, EdgeMode::ocr, {}},
        {{"png", "png"}, {"gif"}, EdgeMode::convert, {"png>gif", "png>gif"}},
    };
    for (const auto& c : cases) {
        auto edges = ConversionEdge::matrix(c.sources, c.targets, 4, c.mode, true, false);
        EXPECT_EQ(pairs(edges), c.expected);
        for (const auto& edge : edges) {
            EXPECT_EQ(edge.cost, 4);
            EXPECT_EQ(edge.mode, c.mode);
            EXPECT_TRUE(edge.directOnly);
            // The field is optional, so this passes only if false was really stored; an unset
            // value would not equal it.
            EXPECT_EQ(edge.imageSources, false);
            EXPECT_FALSE(edge.originals);
        }
    }
}

TEST(ConversionEdge, EqualityAndHashTakeEveryField) {
    const ConversionEdge base{"png", "jpg", 1, EdgeMode::convert, false, std::nullopt, std::nullopt};
    // Each variant differs from the base in a single field, so leaving that field out of the
    // comparison makes its check fail.
    std::vector<ConversionEdge> variants(6, base);
    variants[0].to = "webp";
    variants[1].cost = 2;
    variants[2].mode = EdgeMode::ocr;
    variants[3].directOnly = true;
    variants[4].imageSources = true;
    // An empty set of originals is not the same as no set.
    variants[5].originals = std::set<FormatID>{};
    std::unordered_set<ConversionEdge> set{base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        EXPECT_FALSE(set.count(variant));
    }
    // Equal edges must also hash alike, or this separate copy would not be found.
    EXPECT_TRUE(set.count(ConversionEdge(base)));
}

TEST(ConversionEdge, DistinctKeepsTheFirstOfEachInOrder) {
    const ConversionEdge plain{"png", "jpg", 1, EdgeMode::convert, false, std::nullopt, std::nullopt};
    ConversionEdge dearer = plain, limited = plain, webp = plain;
    dearer.cost = 2;
    limited.originals = std::set<FormatID>{"png"};
    webp.to = "webp";
    struct Case {
        std::vector<ConversionEdge> edges, expected;
    };
    // In the third case seven edges become four: the second webp, plain and dearer go, while
    // dearer and limited stay because cost and originals count as differences.
    const Case cases[] = {
        {{}, {}},
        {{plain, plain, plain}, {plain}},
        {{webp, plain, webp, dearer, plain, limited, dearer}, {webp, plain, dearer, limited}},
        // Equal originals held in two separate sets are still repeats.
        {{limited, ConversionEdge(plain), [&] {
              ConversionEdge again = plain;
              again.originals = std::set<FormatID>{"png"};
              return again;
          }()},
         {limited, plain}},
    };
    for (const auto& c : cases) EXPECT_EQ(ConversionEdge::distinct(c.edges), c.expected);
}

// A table far larger than any hand-made case: every edge thrice, interleaved,
// so that the places of repeats wrap around and collide. Kept: the first
// copy of each, in first-seen order.
TEST(ConversionEdge, DistinctOfAThousandsLargeTableMatchesAPlainScan) {
    std::vector<FormatID> formats;
    for (int i = 0; i < 40; ++i) formats.push_back(FormatID("f" + std::to_string(i)));
    const auto matrix = ConversionEdge::matrix(formats, formats, 10);
    std::vector<ConversionEdge> edges;
    // Steps through the table by 7, starting 13 places further each round. As 7 does not divide
    // the table size, each round visits every edge exactly once, in scrambled order.
    for (std::size_t round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < matrix.size(); ++i) edges.push_back(matrix[(i * 7 + round * 13) % matrix.size()]);
    // A slow linear search serves as the reference, because it uses equality only and no hash.
    std::vector<ConversionEdge> expected;
    for (const auto& edge : edges)
        if (std::find(expected.begin(), expected.end(), edge) == expected.end()) expected.push_back(edge);
    // Confirms that the scrambling reached every edge before the results are compared.
    ASSERT_EQ(expected.size(), matrix.size());
    EXPECT_EQ(ConversionEdge::distinct(edges), expected);
}

TEST(EngineEnums, RawValuesRoundTripAndUnknownTextFails) {
    ASSERT_EQ(EdgeModes::all().size(), 9u);
    EXPECT_EQ(EdgeModes::raw(EdgeMode::motionPhoto), "motionPhoto");
    EXPECT_EQ(EdgeModes::all()[8], EdgeMode::livePhoto);
    for (const auto& entry : EdgeModes::all()) EXPECT_EQ(EdgeModes::fromJson(EdgeModes::toJson(entry), "mode"), entry);
    // Names are matched with exact case, and a number is refused as well as unknown text.
    EXPECT_THROW(EdgeModes::fromJson("OCR", "mode"), JsonError);
    EXPECT_THROW(EdgeModes::fromJson(3, "mode"), JsonError);

    ASSERT_EQ(BatchKinds::all().size(), 6u);
    EXPECT_EQ(BatchKinds::raw(BatchKind::multipageTIFF), "multipageTIFF");
    for (const auto& entry : BatchKinds::all())
        EXPECT_EQ(BatchKinds::fromJson(BatchKinds::toJson(entry), "batch"), entry);
    EXPECT_THROW(BatchKinds::fromJson("zip", "batch"), JsonError);
}

TEST(EngineStatus, ReadyAndMissing) {
    EXPECT_EQ(EngineStatus::ready(), (EngineStatus{true, std::nullopt, std::nullopt}));
    // The package takes part in equality even when the reasons agree.
    EXPECT_NE((EngineStatus{false, "x", "a"}), (EngineStatus{false, "x", "b"}));

    KestTest::IsolatedHome home;
    auto missing = EngineStatus::missing("ffmpeg", "  설치 필요: FFmpeg가 없어요.");
    EXPECT_FALSE(missing.available);
    EXPECT_EQ(missing.package, "ffmpeg");
    // Leading spaces are trimmed and the guide follows after one space. The guide text is fetched,
    // not copied, so rewording it does not break this test.
    EXPECT_EQ(missing.reason, "설치 필요: FFmpeg가 없어요. " + *InstallGuide::how("ffmpeg"));

    // This reason already says how to install, so it is left unchanged and the advice does not
    // appear twice.
    const std::string decorated = "설치 필요: 없어요. 설치 방법: 직접 넣어요";
    EXPECT_EQ(EngineStatus::missing("ffmpeg", decorated).reason, decorated);
    // Without a guide for the package, the reason stands alone.
    EXPECT_EQ(EngineStatus::missing("no-such-tool", "없어요").reason, "없어요");
}
