#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"

#include <algorithm>

namespace KestCore {

namespace fs = std::filesystem;
using MenuKit::CursorLayout;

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
    if (sample == samples[4]) return {"/보고서.docx", "/매출.xlsx", "/발표.pptx"};
    std::string lower(sample);
    // ASCII only: a sample name is a file extension.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return {fs::path("/예시." + lower)};
}

std::string InterfacePageModel::sampleGroup(const InterfaceSettings& settings, const std::vector<fs::path>& files) {
    if (files.empty()) return "";
    return settings.group(files.front()).value_or("");
}

std::vector<std::string> InterfacePageModel::preferredFor(const InterfaceConfig& config, const std::string& group) {
    if (!config.pinnedByGroup) return {};
    auto found = config.pinnedByGroup->find(group);
    return found == config.pinnedByGroup->end() ? std::vector<std::string>{} : found->second;
}

std::string InterfacePageModel::modeName(DragMode mode) {
    return mode ? std::string(MenuKit::caption(*mode)) : std::string(islandName);
}

std::string InterfacePageModel::accessName(DragMode mode) {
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
    selection_.clear();
}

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
    if (!config.counts) config.counts.emplace();
    (*config.counts)[std::string(rawValue(layout))] =
        std::clamp<std::int64_t>(count, MenuKit::minCount(layout), MenuKit::maxCount(layout));
    settings_.setConfig(std::move(config));
}

void InterfacePageModel::clearCount(CursorLayout layout) {
    InterfaceConfig config = settings_.config();
    if (config.counts) config.counts->erase(std::string(rawValue(layout)));
    settings_.setConfig(std::move(config));
}

} // namespace KestCore
