// Cost of fitting one menu face's labels: a 12-item ring with Korean and long Latin labels
// and captions, with the real font measurer and with the fixed-width test measurer. The
// typical face is settled at the first size tried; the worst one holds a word that fits
// nowhere, so every size, direction and icon mode is tried before the last resort. Both
// are far too dear for every frame: the menu fits a face when its items or look change.
// Beside it, building each layout's arrangement and its envelope.
// Run: cmake --build --preset release --target bench-LabelFitterBench && build/bench-LabelFitterBench
#include "KestCore/MenuKit/Geometry/LabelFitter.hpp"
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include "BenchMeasurers.hpp"

#include <benchmark/benchmark.h>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

// A face that settles in the large sizes, one whose hardest label ("이미지 크기 바꾸기")
// holds it down to the smallest size, and one with a word that fits nowhere.
enum class Face { typical, tight, worst };

const char* const texts[] = {"PNG로",    "PDF 합치기",  "WebP로 줄이기", "크기 바꾸기",   "Markdown",   "HWPX로",
                             "ZIP 풀기", "텍스트 추출", "Transcode",     "동영상 자르기", "GIF 만들기", "Subtitles"};
const char* const captions[] = {"JPEG", "두 파일", "사진", "크기", "MD",   "한글",
                                "압축", "TXT",     "MP4",  "영상", "움짤", "PNG"};

std::vector<LabelRequest> face(Face kind) {
    RingArrangement ring = RingArrangement::byCount(12, RingMetrics{}, RingArrangement::Sweep::full, std::nullopt, 0);
    std::vector<LabelRequest> requests;
    for (int i = 0; i < 12; ++i) {
        LabelRequest r;
        r.text = texts[i];
        if (kind == Face::tight && i == 3) r.text = "이미지 크기 바꾸기";
        if (kind == Face::worst && i == 4) r.text = "Internationalisationalizationprocessing";
        r.caption = captions[i];
        r.hasIcon = true;
        r.show = LabelShow::auto_;
        r.zone = ring.items()[i].zone;
        requests.push_back(std::move(r));
    }
    return requests;
}

// range(0): 1 for the Qt measurer; range(1): the face.
void fitFace(benchmark::State& state) {
    const LabelFitter fitter(KestBench::menuMeasurer(state.range(0) == 1), 1, true);
    const Face kind = static_cast<Face>(state.range(1));
    const std::vector<LabelRequest> requests = face(kind);
    LabelFit fit;
    for (auto _ : state) {
        fit = fitter.fit(requests);
        benchmark::DoNotOptimize(fit.placements.data());
    }
    state.counters["size"] = fit.fontSize;
    state.counters["direction"] = static_cast<double>(fit.direction);
    state.counters["truncated"] = fit.truncated();
    const char* names[] = {" typical", " tight", " worst"};
    state.SetLabel(std::string(state.range(0) ? "qt" : "fake") + names[state.range(1)]);
}
BENCHMARK(fitFace)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

void makeAndEnvelope(benchmark::State& state) {
    const CursorLayout layout = allCases<CursorLayout>()[static_cast<size_t>(state.range(0))];
    const int count = suggestedCount(layout);
    const std::vector<double> weights(static_cast<size_t>(count), 1.0);
    for (auto _ : state) {
        auto arrangement = MenuArrangements::make(layout, weights, RingMetrics{}, 1, std::nullopt, 0);
        benchmark::DoNotOptimize(arrangement->bounds());
        benchmark::DoNotOptimize(MenuArrangements::envelope(layout, count, {{0, 4}}, RingMetrics{}, 1));
    }
    state.SetLabel(std::string(rawValue(layout)));
}
BENCHMARK(makeAndEnvelope)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

} // namespace
