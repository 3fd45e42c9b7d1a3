#pragma once
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <optional>
#include <string_view>

namespace KestCore {

// What the settings window can show, in the order of its sidebar.
enum class SettingsPage { home, history, general, shortcuts, dragModes, donut, presets, families, watch, theme, engines, about };

template <> struct RawEnum<SettingsPage> {
    static constexpr auto cases = rawCases<SettingsPage>({{SettingsPage::home, "home"},
                                                          {SettingsPage::history, "history"},
                                                          {SettingsPage::general, "general"},
                                                          {SettingsPage::shortcuts, "shortcuts"},
                                                          {SettingsPage::dragModes, "dragModes"},
                                                          {SettingsPage::donut, "donut"},
                                                          {SettingsPage::presets, "presets"},
                                                          {SettingsPage::families, "families"},
                                                          {SettingsPage::watch, "watch"},
                                                          {SettingsPage::theme, "theme"},
                                                          {SettingsPage::engines, "engines"},
                                                          {SettingsPage::about, "about"}});
};

// The page's id; any other text names no page.
inline std::string_view settingsPageID(SettingsPage page) { return rawValue(page); }
inline std::optional<SettingsPage> settingsPage(std::string_view id) { return fromRawValue<SettingsPage>(id); }

} // namespace KestCore
