/*
 * Applies the choices of the interface settings page to the stored record and derives from that
 * record what the page shows. A stored change copies settings_.config(), edits the copy and passes
 * it to setConfig, which saves it and tells the observers before it returns. The tab, the sample,
 * the selection and the edited file group stay in members here and are not saved. The static
 * functions take a record as argument, so their answers depend on that record and not on the view
 * state. The pin and group layout methods act on fileGroup_, which has to name the right group
 * before they are called.
 */
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace fs = std::filesystem;
using MenuKit::CursorLayout;

// Choosing the island keeps `layout` as it was, so the cursor layout picked earlier survives. A
// record with the grid layout becomes grid with notchPrimary true, and the preview still draws the
// grid.
InterfaceConfig chooseMode(InterfaceConfig config, DragMode mode) {
    if (!mode) {
        config.notchPrimary = true;
    } else {
        config.layout = *mode;
        config.notchPrimary = false;
    }
    return config;
}

InterfacePageModel::Tab InterfacePageModel::tabOf(std::string_view tab) {
    if (tab == tabNames[0]) return Tab::dragMenu;
    if (tab == tabNames[1]) return Tab::surfaces;
    return Tab::personal;
}

std::vector<fs::path> InterfacePageModel::sampleFiles(std::string_view sample) {
    // This sample's name is a label and not an extension, so it has to be caught before the
    // lower-casing below.
    if (sample == samples[4]) return {"/보고서.docx", "/매출.xlsx", "/발표.pptx"};
    std::string lower(sample);
    // ASCII only: a sample name is a file extension.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    // "HWPX" becomes "/예시.hwpx", which carries the extension that the group lookup needs.
    return {fs::path("/예시." + lower)};
}

std::string InterfacePageModel::sampleGroup(const InterfaceSettings& settings, const std::vector<fs::path>& files) {
    // front() on an empty vector is undefined, so the empty case has to leave first.
    if (files.empty()) return "";
    // The first file alone decides. For the three documents that is the docx file; the xlsx file
    // behind it is not asked.
    return settings.group(files.front()).value_or("");
}

// A missing map, a missing group and a stored empty list all give an empty result, so callers
// cannot tell them apart here.
std::vector<std::string> InterfacePageModel::preferredFor(const InterfaceConfig& config, const std::string& group) {
    if (!config.pinnedByGroup) return {};
    auto found = config.pinnedByGroup->find(group);
    return found == config.pinnedByGroup->end() ? std::vector<std::string>{} : found->second;
}

std::string InterfacePageModel::modeName(DragMode mode) {
    return mode ? std::string(MenuKit::caption(*mode)) : std::string(islandName);
}

std::string InterfacePageModel::accessName(DragMode mode) {
    // The island has no CursorLayout value, so its raw name is spelled out, with the same text as
    // the raw value of FixedSurface::island.
    const std::string raw = mode ? std::string(rawValue(*mode)) : std::string("Dynamic Island");
    return raw + " · " + modeName(mode);
}

bool InterfacePageModel::setTab(std::string tab) {
    if (tab == tab_) return false;
    tab_ = std::move(tab);
    return true;
}

bool InterfacePageModel::setSample(std::string sample) {
    if (sample == sample_) return false;
    sample_ = std::move(sample);
    // The selection belonged to the previous sample's actions. Setting the same sample again
    // returns earlier and keeps it.
    selection_.clear();
    return true;
}

bool InterfacePageModel::setPreviewMode(int mode) {
    if (mode == previewMode_) return false;
    previewMode_ = mode;
    return true;
}

void InterfacePageModel::chooseFromList(std::string name) {
    selection_ = std::move(name);
    showChoices_ = false;
}

void InterfacePageModel::choose(DragMode mode) {
    settings_.setConfig(chooseMode(settings_.config(), mode));
    // Runs after setConfig has told the observers, so an observer that reads selection() during
    // the call still gets the old text.
    selection_.clear();
}

// The island and a layout are not selected together. A record without notchPrimary counts as a
// layout mode, so the row of config.layout is the selected one.
bool InterfacePageModel::selected(DragMode mode) const {
    const InterfaceConfig& config = settings_.config();
    if (!mode) return islandIsPrimary(config);
    return !islandIsPrimary(config) && config.layout == *mode;
}

std::string InterfacePageModel::title() const {
    const InterfaceConfig& config = settings_.config();
    return islandIsPrimary(config) ? std::string(islandName) : modeName(config.layout);
}

std::string InterfacePageModel::selectionLine() const {
    return selection_.empty() ? std::string("작업 칸을 클릭해 보세요.") : "선택한 작업 · " + selection_;
}

// Describes config.layout even while the island is the drag mode. Columns and rows are filled in
// for the grid alone, so a stored gridCols does not alter the preview of another layout.
InterfacePageModel::Preview InterfacePageModel::preview() const {
    const InterfaceConfig& config = settings_.config();
    Preview p;
    p.layout = config.layout;
    p.slots = config.capacity(config.layout);
    if (config.layout == CursorLayout::grid) {
        p.columns = config.gridCols;
        p.rows = config.gridRows;
    }
    return p;
}

// Absent numbers are written as "0", which keeps the list at seven entries in a fixed order. The
// action ids are joined in the order given, so "a,b" and "b,a" are different identities.
std::vector<std::string> InterfacePageModel::previewIdentity(const std::vector<std::string>& actionIDs) const {
    const Preview p = preview();
    std::string ids;
    for (const std::string& id : actionIDs) ids += (ids.empty() ? "" : ",") + id;
    return {std::string(rawValue(p.layout)), sample_,           std::to_string(p.slots.value_or(0)),
            std::to_string(p.columns.value_or(0)), std::to_string(p.rows.value_or(0)), settings_.config().accent,
            ids};
}

void InterfacePageModel::setCount(CursorLayout layout, std::int64_t count) {
    InterfaceConfig config = settings_.config();
    // The map is optional and has to exist before it is dereferenced. Entries of other layouts are
    // kept.
    if (!config.counts) config.counts.emplace();
    (*config.counts)[std::string(rawValue(layout))] =
        std::clamp<std::int64_t>(count, MenuKit::minCount(layout), MenuKit::maxCount(layout));
    settings_.setConfig(std::move(config));
}

void InterfacePageModel::clearCount(CursorLayout layout) {
    InterfaceConfig config = settings_.config();
    // Removes this layout's entry and leaves the map in place, even when it is then empty.
    // countAutoEnabled therefore tests for the entry and not just for the map.
    if (config.counts) config.counts->erase(std::string(rawValue(layout)));
    settings_.setConfig(std::move(config));
}

namespace {
int gridSideShown(const std::optional<std::int64_t>& side) {
    // Clamped as a 64-bit number before the narrowing, so a huge stored value still fits an int. A
    // stored 7 shows as 4, a 0 as 1.
    return side ? int(std::clamp<std::int64_t>(*side, 1, 4)) : 3;
}
} // namespace

InterfacePageModel::GridShown InterfacePageModel::gridShown(const InterfaceConfig& config) {
    return {gridSideShown(config.gridCols), gridSideShown(config.gridRows)};
}

void InterfacePageModel::chooseGridColumns(int columns) {
    // Taken before the first store, so the rows fixed below are those shown at the moment of the
    // choice. With no sides stored, choosing 2 columns stores 2 and no rows, then 2 and 3.
    const GridShown shown = gridShown(settings_.config());
    InterfaceConfig config = settings_.config();
    config.gridCols = std::clamp(columns, 1, 4);
    settings_.setConfig(config);
    // Read again, because observers have run in between. Rows that one of them stored are kept.
    if (!settings_.config().gridRows) {
        config = settings_.config();
        config.gridRows = shown.rows;
        settings_.setConfig(std::move(config));
    }
}

// Mirrors chooseGridColumns with the sides exchanged: choosing 4 rows while no columns are stored
// ends with 3 columns and 4 rows.
void InterfacePageModel::chooseGridRows(int rows) {
    const GridShown shown = gridShown(settings_.config());
    InterfaceConfig config = settings_.config();
    config.gridRows = std::clamp(rows, 1, 4);
    settings_.setConfig(config);
    if (!settings_.config().gridCols) {
        config = settings_.config();
        config.gridCols = shown.columns;
        settings_.setConfig(std::move(config));
    }
}

void InterfacePageModel::gridAuto() {
    InterfaceConfig config = settings_.config();
    config.gridCols.reset();
    settings_.setConfig(config);
    // Each step starts from the current record, so a change that an observer made during the
    // previous store is not overwritten with an older copy.
    config = settings_.config();
    config.gridRows.reset();
    settings_.setConfig(config);
    config = settings_.config();
    if (config.counts) config.counts->erase(std::string(rawValue(CursorLayout::grid)));
    settings_.setConfig(std::move(config));
}

// True while at least one of the three things gridAuto drops is present.
bool InterfacePageModel::gridAutoEnabled(const InterfaceConfig& config) {
    return config.gridCols || config.gridRows ||
           (config.counts && config.counts->count(std::string(rawValue(CursorLayout::grid))));
}

std::int64_t InterfacePageModel::countShown(const InterfaceConfig& config, CursorLayout layout) {
    return config.capacity(layout).value_or(MenuKit::suggestedCount(layout));
}

bool InterfacePageModel::countAutoEnabled(const InterfaceConfig& config, CursorLayout layout) {
    return config.counts && config.counts->count(std::string(rawValue(layout)));
}

bool InterfacePageModel::surfaceSwitchEnabled(const InterfaceConfig& config, FixedSurface surface) {
    return !(surface == FixedSurface::island && islandIsPrimary(config));
}

// Edits the set of enabled names and leaves notchPrimary alone. Since it is a set, switching a
// surface on twice keeps one entry.
void InterfacePageModel::setSurface(FixedSurface surface, bool on) {
    InterfaceConfig config = settings_.config();
    const std::string name(rawValue(surface));
    if (on) config.enabled.insert(name);
    else config.enabled.erase(name);
    settings_.setConfig(std::move(config));
}

bool InterfacePageModel::edgeSideShown(const InterfaceConfig& config) {
    return config.enabled.count(std::string(rawValue(FixedSurface::edge))) > 0;
}

// "왼쪽" gives 0 and "오른쪽" gives 1.
int InterfacePageModel::edgeSideIndex(const InterfaceConfig& config) {
    for (std::size_t at = 0; at < edgeSides.size(); ++at)
        if (config.edgeSide == edgeSides[at]) return int(at);
    return -1;
}

void InterfacePageModel::setEdgeSide(std::string side) {
    InterfaceConfig config = settings_.config();
    config.edgeSide = std::move(side);
    settings_.setConfig(std::move(config));
}

namespace {
// Swaps the first occurrence of `id` with the entry before it; whether it moved.
bool moveUp(std::vector<std::string>& list, const std::string& id) {
    auto found = std::find(list.begin(), list.end(), id);
    // The end test keeps a missing id from being dereferenced, the begin test keeps found - 1
    // inside the list. Moving "c" in a, b, c gives a, c, b.
    if (found == list.end() || found == list.begin()) return false;
    std::iter_swap(found, found - 1);
    return true;
}
} // namespace

void InterfacePageModel::moveFavouriteForward(const std::string& id) {
    InterfaceConfig config = settings_.config();
    // Stores only after a real move, so a call that changes nothing causes no write and no notice
    // to observers.
    if (moveUp(config.favorites, id)) settings_.setConfig(std::move(config));
}

bool InterfacePageModel::favouriteForwardEnabled(const InterfaceConfig& config, const std::string& id) {
    // The empty test comes first because front() needs an element.
    return !config.favorites.empty() && config.favorites.front() != id;
}

void InterfacePageModel::setAccent(std::string accent) {
    InterfaceConfig config = settings_.config();
    config.accent = std::move(accent);
    settings_.setConfig(std::move(config));
}

// The division is by 100.0, as a whole-number division would drop the fraction. A percent of 140
// is clamped to 135 and stored as 1.35.
void InterfacePageModel::setScalePercent(int percent) {
    InterfaceConfig config = settings_.config();
    // From a whole percent, never by adding steps: 0.95 stays 0.95.
    config.scale = std::clamp(percent, scaleLow, scaleHigh) / 100.0;
    settings_.setConfig(std::move(config));
}

void InterfacePageModel::setOpacityPercent(int percent) {
    InterfaceConfig config = settings_.config();
    config.opacity = std::clamp(percent, opacityLow, opacityHigh) / 100.0;
    settings_.setConfig(std::move(config));
}

void InterfacePageModel::setAnimate(bool animate) {
    InterfaceConfig config = settings_.config();
    config.animate = animate;
    settings_.setConfig(std::move(config));
}

std::int64_t InterfacePageModel::percentShown(double value) {
    constexpr double limit = 1e9;
    // Clamping does not remove a NaN, so it is answered separately. Infinity passes on and ends at
    // 1000000000.
    if (std::isnan(value)) return 0;
    // Clamped before the conversion: a value beyond a whole number's range has no defined one.
    return std::llround(std::clamp(value * 100, -limit, limit));
}

// The result can be handed back to chooseGroupLayout unchanged: a raw name stores the same layout
// again, and the default text leaves the group without an entry.
std::string InterfacePageModel::groupLayoutChoice() const {
    const auto& byType = settings_.config().byType;
    auto found = byType.find(fileGroup_);
    return found == byType.end() ? std::string(defaultLayoutChoice) : std::string(rawValue(found->second));
}

void InterfacePageModel::chooseGroupLayout(std::string_view choice) {
    InterfaceConfig config = settings_.config();
    if (auto layout = fromRawValue<CursorLayout>(choice)) config.byType[fileGroup_] = *layout;
    else config.byType.erase(fileGroup_);
    settings_.setConfig(std::move(config));
}

void InterfacePageModel::setPins(std::vector<std::string> pins) {
    InterfaceConfig config = settings_.config();
    // Creates the map on the first pin of any group. The lists of other groups are untouched.
    if (!config.pinnedByGroup) config.pinnedByGroup.emplace();
    (*config.pinnedByGroup)[fileGroup_] = std::move(pins);
    settings_.setConfig(std::move(config));
}

void InterfacePageModel::pinUp(const std::string& id) {
    // pins() returns a copy, so nothing is stored unless the move succeeds.
    std::vector<std::string> list = pins();
    if (moveUp(list, id)) setPins(std::move(list));
}

// Removes every occurrence and stores the list even when the id was not in it. Removing the last
// pin leaves the group with an empty list.
void InterfacePageModel::unpin(const std::string& id) {
    std::vector<std::string> list = pins();
    std::erase(list, id);
    setPins(std::move(list));
}

// Appends at the end, so the order of earlier pins is kept. An id already in the list is added
// again.
void InterfacePageModel::pin(const std::string& id) {
    std::vector<std::string> list = pins();
    list.push_back(id);
    setPins(std::move(list));
}

} // namespace KestCore
