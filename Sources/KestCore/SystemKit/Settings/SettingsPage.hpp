/*
 * Ties each settings page to its id, title key, sidebar symbol and sidebar group. The raw-value
 * table is the one source of the ids: settingsPageID and settingsPage read it in either direction,
 * and settingsPageTitleKey builds on the result. Order, symbols and groups are kept apart from it,
 * so a new page needs an entry in the enum, the table, the settingsPages array with its fixed
 * count, and both switches.
 */
#pragma once
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// What the settings window can show, in the order of its sidebar.
enum class SettingsPage { home, history, general, shortcuts, dragModes, donut, presets, families, watch, theme, engines, about };

// The texts double as the tail of the title keys: changing "watch" here would also move that
// page's title from "settings.watch" to another key, which the texts must then provide.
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

// The twelve pages in sidebar order.
inline constexpr std::array<SettingsPage, 12> settingsPages{
    SettingsPage::home,   SettingsPage::history,  SettingsPage::general, SettingsPage::shortcuts,
    SettingsPage::dragModes, SettingsPage::donut, SettingsPage::presets, SettingsPage::families,
    SettingsPage::watch,  SettingsPage::theme,    SettingsPage::engines, SettingsPage::about};

// The page's id; any other text names no page.
inline std::string_view settingsPageID(SettingsPage page) { return rawValue(page); }
// The inverse of settingsPageID, so "donut" leads to SettingsPage::donut. Test the result before
// use, because an id that no page carries gives an empty optional.
inline std::optional<SettingsPage> settingsPage(std::string_view id) { return fromRawValue<SettingsPage>(id); }

// The symbol drawn beside the page's title in the sidebar.
constexpr std::string_view settingsPageSymbol(SettingsPage page) {
    // Has no default case, so that a compiler warning about unhandled enumerators can point here
    // when a page is added.
    switch (page) {
    case SettingsPage::home: return "house";
    case SettingsPage::history: return "clock.arrow.circlepath";
    case SettingsPage::general: return "gearshape";
    case SettingsPage::shortcuts: return "command";
    case SettingsPage::dragModes: return "square.grid.3x3";
    case SettingsPage::donut: return "circle.circle";
    case SettingsPage::presets: return "slider.horizontal.3";
    case SettingsPage::families: return "square.grid.2x2";
    case SettingsPage::watch: return "folder.badge.gearshape";
    case SettingsPage::theme: return "paintpalette";
    case SettingsPage::engines: return "cpu";
    case SettingsPage::about: return "info.circle";
    }
    // Reached only by a value without a case above; it gives such a page a placeholder symbol
    // instead of running off the end of the function.
    return "square.dashed";
}

// The text key of the page's title: "settings." and its id.
inline std::string settingsPageTitleKey(SettingsPage page) { return "settings." + std::string(settingsPageID(page)); }

// The sidebar's four groups, 1 to 4; a gap follows the last page of each.
constexpr int settingsPageGroup(SettingsPage page) {
    // Pages with the same number must stand next to each other in settingsPages, or the gap after
    // a group's last page would fall in the wrong place. In the present order the groups hold 2,
    // 2, 5 and 3 pages.
    switch (page) {
    case SettingsPage::home:
    case SettingsPage::history: return 1;
    case SettingsPage::general:
    case SettingsPage::shortcuts: return 2;
    case SettingsPage::dragModes:
    case SettingsPage::donut:
    case SettingsPage::presets:
    case SettingsPage::families:
    case SettingsPage::watch: return 3;
    case SettingsPage::theme:
    case SettingsPage::engines:
    case SettingsPage::about: return 4;
    }
    // Keeps the result within 1 to 4 even for a value without a case.
    return 4;
}

} // namespace KestCore
