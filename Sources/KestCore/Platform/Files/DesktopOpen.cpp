#include "KestCore/Platform/Files/DesktopOpen.hpp"

#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <gio/gio.h>

#include <set>
#include <string>

namespace KestCore::DesktopOpen {

namespace fs = std::filesystem;

namespace {

// Opened at first use, as the Trash does: most runs never show a file.
struct GIO {
    decltype(&g_bus_get_sync) busGet = nullptr;
    decltype(&g_dbus_connection_call_sync) call = nullptr;
    decltype(&g_variant_new_strv) strv = nullptr;
    decltype(&g_variant_new_string) string = nullptr;
    decltype(&g_variant_new_tuple) tuple = nullptr;
    decltype(&g_variant_unref) variantUnref = nullptr;
    decltype(&g_app_info_launch_default_for_uri) launch = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    bool ready = false;
};

const GIO& gio() {
    static const GIO loaded = [] {
        GIO f;
        void* library = SharedLibrary::open("libgio-2.0.so.0");
        f.ready = library && SharedLibrary::bind(library, "g_bus_get_sync", f.busGet) &&
                  SharedLibrary::bind(library, "g_dbus_connection_call_sync", f.call) &&
                  SharedLibrary::bind(library, "g_variant_new_strv", f.strv) &&
                  SharedLibrary::bind(library, "g_variant_new_string", f.string) &&
                  SharedLibrary::bind(library, "g_variant_new_tuple", f.tuple) &&
                  SharedLibrary::bind(library, "g_variant_unref", f.variantUnref) &&
                  SharedLibrary::bind(library, "g_app_info_launch_default_for_uri", f.launch) &&
                  SharedLibrary::bind(library, "g_object_unref", f.unref);
        return f;
    }();
    return loaded;
}

bool launch(const GIO& f, const std::string& uri) {
    GError* error = nullptr;
    bool ok = f.launch(uri.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return ok;
}

bool showItems(const GIO& f, const std::vector<std::string>& uris) {
    GError* error = nullptr;
    GDBusConnection* bus = f.busGet(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    std::vector<const gchar*> list;
    for (const auto& uri : uris) list.push_back(uri.c_str());
    list.push_back(nullptr);
    GVariant* children[] = {f.strv(list.data(), -1), f.string("")};
    GVariant* reply =
        f.call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
               "ShowItems", f.tuple(children, 2), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    f.unref(bus);
    if (error) g_error_free(error);
    if (!reply) return false;
    f.variantUnref(reply);
    return true;
}

} // namespace

bool reveal(const std::vector<fs::path>& items) {
    if (items.empty()) return false;
    const GIO& f = gio();
    if (!f.ready) return false;
    std::vector<std::string> uris;
    for (const auto& item : items) uris.push_back(FileURL::encode(item));
    if (showItems(f, uris)) return true;
    std::set<fs::path> folders;
    bool any = false;
    for (const auto& item : items) {
        fs::path folder = fs::absolute(item).parent_path();
        if (folders.insert(folder).second) any = launch(f, FileURL::encode(folder, true)) || any;
    }
    return any;
}

bool open(const fs::path& item) {
    const GIO& f = gio();
    return f.ready && launch(f, FileURL::encode(item));
}

} // namespace KestCore::DesktopOpen
