// Cost of laying out a menu surface's scene: 12 slices with Korean and Latin labels, captions
// and icons (one of them a group), in every layout. "hit" rebuilds a state already seen, so
// its labels come from the label cache: what hover, dwell and flips pay. "cold" empties the
// label cache first (a change of look or faces) with the font measurer's own widths already
// known; "fresh" makes a new surface with a new measurer, as the first menu of a session.
// Run: cmake --build --preset release --target bench-MenuSceneBench && build/bench-MenuSceneBench
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include "BenchMeasurers.hpp"

#include <benchmark/benchmark.h>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

const char* const texts[] = {"PNG로",    "PDF 합치기",  "WebP로 줄이기", "크기 바꾸기",   "Markdown",   "HWPX로",
                             "ZIP 풀기", "텍스트 추출", "Transcode",     "동영상 자르기", "GIF 만들기", "다른 형식"};
const char* const captions[] = {"JPEG", "두 파일", "사진", "크기", "MD",   "한글",
                                "압축", "TXT",     "MP4",  "영상", "움짤", "PNG"};

MenuFaces faces() {
    std::vector<MenuSlice> front;
    for (int i = 0; i < 12; ++i) {
        MenuSlice slice;
        slice.id = "s" + std::to_string(i);
        slice.label = texts[i];
        slice.caption = captions[i];
        slice.symbol = "doc";
        front.push_back(std::move(slice));
    }
    std::vector<MenuSlice> children;
    for (const char* text : {"JPEG로", "HEIC로", "TIFF로", "AVIF로"}) {
        MenuSlice child;
        child.id = text;
        child.label = text;
        child.symbol = "photo";
        children.push_back(std::move(child));
    }
    front.back().children = std::move(children);
    return MenuFaces(std::move(front), {});
}

// range(0): the layout; range(1): 0 hit, 1 cold, 2 fresh; range(2): 1 for the Qt measurer.
void rebuildScene(benchmark::State& state) {
    const CursorLayout layout = allCases<CursorLayout>()[static_cast<std::size_t>(state.range(0))];
    const auto mode = state.range(1);
    const bool qt = state.range(2) == 1;
    const MenuFaces menu = faces();
    MenuSurfaceState surface(layout, menu, MenuLook{}, "PNG 3개", MenuSurfaceState::Mode::click,
                             KestBench::menuMeasurer(qt));
    for (auto _ : state) {
        if (mode == 0) {
            surface.rebuildScene();
        } else if (mode == 1) {
            surface.invalidateScene();
        } else {
            MenuSurfaceState fresh(layout, menu, MenuLook{}, "PNG 3개", MenuSurfaceState::Mode::click,
                                   KestBench::menuMeasurer(qt));
            benchmark::DoNotOptimize(fresh.scene().itemFit.fontSize);
        }
        benchmark::DoNotOptimize(surface.scene().itemFit.fontSize);
    }
    const char* modes[] = {" hit", " cold", " fresh"};
    state.SetLabel(std::string(rawValue(layout)) + modes[mode] + (qt ? " qt" : " fake"));
    state.counters["size"] = surface.scene().itemFit.fontSize;
}
BENCHMARK(rebuildScene)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
