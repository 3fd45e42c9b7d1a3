#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"
#include "KestCore/Texts/AppLanguage.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

enum class CloseAction { ask, tray, quit };
enum class OutputMode { same, folder };
enum class ProxyMode { system, none, custom };
enum class ThemeMode { system, light, dark };
enum class AccentPalette { pastel, vivid, custom };
enum class ProgressStyle { arc, ticks };
// A colour scheme a theme fixes; none follows the desktop.
enum class ThemeScheme { light, dark };

template <> struct RawEnum<CloseAction> {
    static constexpr auto cases =
        rawCases<CloseAction>({{CloseAction::ask, "ask"}, {CloseAction::tray, "tray"}, {CloseAction::quit, "quit"}});
};
template <> struct RawEnum<OutputMode> {
    static constexpr auto cases = rawCases<OutputMode>({{OutputMode::same, "same"}, {OutputMode::folder, "folder"}});
};
template <> struct RawEnum<ProxyMode> {
    static constexpr auto cases =
        rawCases<ProxyMode>({{ProxyMode::system, "system"}, {ProxyMode::none, "none"}, {ProxyMode::custom, "custom"}});
};
template <> struct RawEnum<ThemeMode> {
    static constexpr auto cases =
        rawCases<ThemeMode>({{ThemeMode::system, "system"}, {ThemeMode::light, "light"}, {ThemeMode::dark, "dark"}});
};
template <> struct RawEnum<AccentPalette> {
    static constexpr auto cases = rawCases<AccentPalette>(
        {{AccentPalette::pastel, "pastel"}, {AccentPalette::vivid, "vivid"}, {AccentPalette::custom, "custom"}});
};
template <> struct RawEnum<ProgressStyle> {
    static constexpr auto cases =
        rawCases<ProgressStyle>({{ProgressStyle::arc, "arc"}, {ProgressStyle::ticks, "ticks"}});
};

// The look of the application's own windows.
struct ThemeSettings {
    ThemeMode mode = ThemeMode::system;
    AccentPalette palette = AccentPalette::vivid;
    int accentIndex = 0;
    std::string customAccent = "#7764E8"; // kept as typed
    double cornerRadius = 12;
    bool followSystemMotion = true;
    bool reduceMotion = false;
    ProgressStyle progressStyle = ProgressStyle::arc;
    double zoom = 1.0;

    static constexpr double cornerMin = 4, cornerMax = 20;
    static constexpr double zoomMin = 0.9, zoomMax = 1.3;
    static constexpr std::array<std::string_view, 6> pastel{"#9D8CF2", "#7FB8E8", "#7CCBB0",
                                                            "#F2B880", "#F09AAE", "#B8C0CC"};
    static constexpr std::array<std::string_view, 6> vivid{"#7764E8", "#2F7CF6", "#18A57B",
                                                           "#E9A044", "#E5485F", "#5B6170"};

    // "#RRGGBB" of the accent in use.
    std::string accentHex() const;
    // Trimmed, upper case, one optional "#", exactly six hexadecimal digits.
    static std::optional<std::string> normalizedHex(std::string_view text);
    bool shouldReduceMotion(bool system) const { return followSystemMotion ? system : reduceMotion; }
    // Light or dark as the mode fixes it; none for the system's.
    std::optional<ThemeScheme> colorScheme() const;
    void clamp();

    // Key by key: anything unusable gives that field's default; the limits are applied.
    static ThemeSettings fromJson(const Json& value, const std::string& path);
    Json toJson() const;
    bool operator==(const ThemeSettings&) const = default;
};

// What an HTTP client hands to libcurl; an endpoint is a host and a port given separately.
struct ProxyConfig {
    struct Endpoint {
        std::string host;
        int port = 0;
        bool operator==(const Endpoint&) const = default;
    };
    // Both absent: connect directly, bypassing any proxy of the environment.
    std::optional<Endpoint> http;
    std::optional<Endpoint> https;
    bool operator==(const ProxyConfig&) const = default;
};

// How links dragged from a browser are downloaded.
struct ProxySettings {
    ProxyMode mode = ProxyMode::system;
    std::string host;
    int port = 8080;

    // None: the environment's proxy settings apply. An empty config: no proxy.
    std::optional<ProxyConfig> proxyConfig() const;

    // All three keys are needed; anything less fails.
    static ProxySettings fromJson(const Json& value, const std::string& path);
    Json toJson() const;
    bool operator==(const ProxySettings&) const = default;
};

// The user's application settings.
struct AppSettings {
    static constexpr int currentSchema = 1;
    static constexpr int historyMin = 20, historyMax = 2000;

    // Folder defaults follow the XDG download folder, written with "~" where it lies at home.
    AppSettings();

    int schemaVersion = currentSchema;
    AppLanguage language = AppLanguage::auto_;
    bool launchAtLogin = false;
    bool servicesMenu = true;
    bool showDockIcon = false;
    bool showMenuBarIcon = true;
    CloseAction closeAction = CloseAction::ask;
    OutputMode outputMode = OutputMode::same;
    std::string outputFolder;
    bool keepDates = false;
    bool collectMode = false;
    std::string browserFolder;
    bool allowLocalNetwork = false;
    int historyLimit = 200;
    ProxySettings proxy;
    int defaultQuality = 90;
    int defaultLongEdge = 1600;
    std::vector<GestureDefinition> gestures;
    std::vector<std::string> excludedApps;
    bool gesturesPaused = false;
    bool flipWithWheel = true;
    std::optional<std::uint16_t> flipKeyCode;
    ThemeSettings theme;
    std::string sharedFolder;

    // Brings every field within its limits; never fails.
    void clamp();

    // A leading "~" expanded, "." and ".." removed, no trailing separator.
    static std::filesystem::path expand(const std::string& text);
    std::filesystem::path browserFolderURL() const { return expand(browserFolder); }
    std::filesystem::path sharedFolderURL() const { return expand(sharedFolder); }
    std::optional<std::filesystem::path> outputFolderURL() const;
    // The menu-bar item stays whenever there would otherwise be no icon at all.
    bool effectiveMenuBarIcon() const { return showMenuBarIcon || !showDockIcon; }
    bool needsDragPermission() const;

    // Fails only when the value is not an object; every field falls back on its own.
    static AppSettings fromJson(const Json& value, const std::string& path = {});
    Json toJson() const;
    bool operator==(const AppSettings&) const = default;
};

} // namespace KestCore
