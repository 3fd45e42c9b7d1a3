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

// GSettings from `backend` ("memory", "keyfile") and a configuration folder of
// the process's own; call before anything reads GSettings (GLib keeps the
// first answer). Returns that folder.
inline std::filesystem::path isolateDesktopSettings(const char* backend) {
    const auto folder = std::filesystem::temp_directory_path() / ("kest-studio-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("GSETTINGS_BACKEND", backend, 1);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder;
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
