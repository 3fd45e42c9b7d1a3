#pragma once
// What the studio-look tests share: window palettes of each scheme, the
// artefact folder, and desktop settings kept away from the developer's own.
#include "Support/TestSupport.hpp"

#include <QColor>
#include <QPalette>
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace KestTest {

inline QPalette schemePalette(bool dark) {
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(30, 32, 36) : QColor(246, 247, 249));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    return palette;
}

inline std::filesystem::path studioArtefact(const std::string& name) {
    return KestTest::artefact("studio-kit", name);
}

// GSettings from `backend` ("memory", "keyfile"); call before anything reads
// GSettings (GLib keeps the first answer). The key file lands in the
// configuration folder of the home the test main made.
inline bool isolateDesktopSettings(const char* backend) {
    ::setenv("GSETTINGS_BACKEND", backend, 1);
    return true;
}

// The program's own configuration folder, in the home the test main made.
inline std::filesystem::path configHome() {
    if (const char* folder = std::getenv("XDG_CONFIG_HOME"); folder && folder[0] == '/') return folder;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".config";
}

// Whether GNOME's interface schema, from which the desktop's scheme is read without a
// portal, is installed with its color-scheme key.
inline bool desktopSchemeKeyInstalled() {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        schemas ? g_settings_schema_source_lookup(schemas, "org.gnome.desktop.interface", TRUE) : nullptr;
    const bool hasKey = schema && g_settings_schema_has_key(schema, "color-scheme");
    if (schema) g_settings_schema_unref(schema);
    return hasKey;
}

} // namespace KestTest
