/*
 * Shows files in the desktop's file manager, opens files and web pages, and reads the applications
 * installed on the desktop, all through GIO. Its functions come from one table of pointers, filled
 * at the first call and shared afterwards; three flags in it tell which groups of pointers may be
 * called, and each public function that uses the table checks its flag first. Files travel to
 * other programs as URIs. Failures come back as false, an empty list or no value, and GIO's error
 * texts are dropped. The one changeable piece of shared state is the failure hook, which a lock
 * guards because background threads read it.
 */
#include "KestCore/Platform/Files/DesktopOpen.hpp"

#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace KestCore::DesktopOpen {

namespace fs = std::filesystem;

namespace {

// The two desktop-entry calls of gio-unix, typed over GAppInfo (a desktop entry is one).
using DesktopFileName = const char* (*)(GAppInfo*);
using DesktopFromFile = GAppInfo* (*)(const char*);
using DesktopHidden = gboolean (*)(GAppInfo*);
using DesktopWindowClass = const char* (*)(GAppInfo*);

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
    // True once every pointer above is bound; before that some of them may be null and must not be
    // called.
    bool ready = false;
    // Applications; bound on their own, so that a GIO without them still opens and reveals.
    decltype(&g_app_info_get_all_for_type) allForType = nullptr;
    decltype(&g_app_info_get_default_for_type) defaultForType = nullptr;
    decltype(&g_app_info_get_id) appID = nullptr;
    decltype(&g_app_info_get_display_name) displayName = nullptr;
    decltype(&g_app_info_launch_uris) launchURIs = nullptr;
    DesktopFileName fileName = nullptr;
    DesktopFromFile fromFile = nullptr;
    DesktopHidden hidden = nullptr;
    decltype(&g_list_append) append = nullptr;
    decltype(&g_list_free) listFree = nullptr;
    // Implies `ready`, so code that checks this flag may also use the pointers of the first group,
    // such as `unref`.
    bool apps = false;
    // What the gestures page shows of an entry; bound on their own as well.
    DesktopWindowClass windowClass = nullptr;
    decltype(&g_app_info_get_all) all = nullptr;
    decltype(&g_app_info_get_icon) icon = nullptr;
    decltype(&g_icon_to_string) iconText = nullptr;
    decltype(&g_free) free = nullptr;
    // Implies `apps`, and through it `ready`.
    bool entries = false;
};

const GIO& gio() {
    // A function-local static is initialised once even when several threads arrive together. A
    // failed load is kept too: the flags stay false for the rest of the process and nothing is
    // tried again.
    static const GIO loaded = [] {
        GIO f;
        void* library = SharedLibrary::gio();
        // The chain stops at the first symbol that is missing, which leaves the later pointers
        // null. That is why callers test the flag and not single pointers.
        f.ready = library && SharedLibrary::bind(library, "g_bus_get_sync", f.busGet) &&
                  SharedLibrary::bind(library, "g_dbus_connection_call_sync", f.call) &&
                  SharedLibrary::bind(library, "g_variant_new_strv", f.strv) &&
                  SharedLibrary::bind(library, "g_variant_new_string", f.string) &&
                  SharedLibrary::bind(library, "g_variant_new_tuple", f.tuple) &&
                  SharedLibrary::bind(library, "g_variant_unref", f.variantUnref) &&
                  SharedLibrary::bind(library, "g_app_info_launch_default_for_uri", f.launch) &&
                  SharedLibrary::bind(library, "g_object_unref", f.unref);
        f.apps = f.ready && SharedLibrary::bind(library, "g_app_info_get_all_for_type", f.allForType) &&
                 SharedLibrary::bind(library, "g_app_info_get_default_for_type", f.defaultForType) &&
                 SharedLibrary::bind(library, "g_app_info_get_id", f.appID) &&
                 SharedLibrary::bind(library, "g_app_info_get_display_name", f.displayName) &&
                 SharedLibrary::bind(library, "g_app_info_launch_uris", f.launchURIs) &&
                 SharedLibrary::bind(library, "g_desktop_app_info_get_filename", f.fileName) &&
                 SharedLibrary::bind(library, "g_desktop_app_info_new_from_filename", f.fromFile) &&
                 SharedLibrary::bind(library, "g_desktop_app_info_get_is_hidden", f.hidden) &&
                 SharedLibrary::bind(library, "g_list_append", f.append) &&
                 SharedLibrary::bind(library, "g_list_free", f.listFree);
        f.entries = f.apps && SharedLibrary::bind(library, "g_desktop_app_info_get_startup_wm_class", f.windowClass) &&
                    SharedLibrary::bind(library, "g_app_info_get_all", f.all) &&
                    SharedLibrary::bind(library, "g_app_info_get_icon", f.icon) &&
                    SharedLibrary::bind(library, "g_icon_to_string", f.iconText) &&
                    SharedLibrary::bind(library, "g_free", f.free);
        return f;
    }();
    return loaded;
}

bool launch(const GIO& f, const std::string& uri) {
    GError* error = nullptr;
    bool ok = f.launch(uri.c_str(), nullptr, &error);
    // GLib hands the error over to the caller, so it is freed here; only success or failure goes
    // on.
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
    // The list borrows the characters of `uris`, which must stay unchanged until the call returns.
    // The closing null is needed because the length is given as -1, meaning a null-terminated
    // array.
    std::vector<const gchar*> list;
    for (const auto& uri : uris) list.push_back(uri.c_str());
    list.push_back(nullptr);
    // New variants start with a floating reference: the tuple takes over its children and the call
    // takes over the tuple. Neither is released here, and doing so would free them twice.
    GVariant* children[] = {f.strv(list.data(), -1), f.string("")};
    // Waits up to 3000 milliseconds for the answer. The call is synchronous, so the calling thread
    // stands still for that time.
    GVariant* reply =
        f.call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
               "ShowItems", f.tuple(children, 2), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    // Gives back the reference that `busGet` returned; the session connection itself is shared
    // within the process.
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
    // Remembers the folders already tried: /a/x and /a/y lead to one launch of /a, while /a/x and
    // /b/y lead to two.
    std::set<fs::path> folders;
    bool any = false;
    for (const auto& item : items) {
        // Made absolute first, because a bare name such as "x.txt" has an empty parent path.
        fs::path folder = fs::absolute(item).parent_path();
        // The launch stands before `|| any` so that it runs for every new folder; the other way
        // round, the first success would skip the remaining ones.
        if (folders.insert(folder).second) any = launch(f, FileURL::encode(folder, true)) || any;
    }
    return any;
}

namespace {

std::mutex failureLock;
// Returns a reference to the one stored hook. Hold `failureLock` for as long as that reference is
// used.
std::function<void(const std::vector<fs::path>&)>& revealFailure() {
    static std::function<void(const std::vector<fs::path>&)> failed;
    return failed;
}

} // namespace

void setRevealFailure(std::function<void(const std::vector<fs::path>& items)> failed) {
    const std::lock_guard<std::mutex> hold(failureLock);
    revealFailure() = std::move(failed);
}

void revealInBackground(std::vector<fs::path> items) {
    try {
        // The items are moved into the thread's own closure, since the detached thread can outlive
        // the caller.
        std::thread([items = std::move(items)] {
            if (reveal(items)) return;
            std::function<void(const std::vector<fs::path>&)> failed;
            {
                // The hook is copied under the lock and called after its release, so a slow hook
                // blocks nobody and a hook may itself call `setRevealFailure` without a deadlock.
                const std::lock_guard<std::mutex> hold(failureLock);
                failed = revealFailure();
            }
            if (failed) failed(items);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: nothing is shown, as when no file manager answers.
    }
}

bool open(const fs::path& item) {
    const GIO& f = gio();
    return f.ready && launch(f, FileURL::encode(item));
}

bool openURL(const std::string& uri) {
    // Any other scheme could name a local file or a program's handler.
    if (uri.rfind("https://", 0) != 0 || uri.size() == 8) return false;
    // An address holding a space, tab or line break is refused whole; it is not trimmed or
    // escaped.
    if (uri.find_first_of(" \t\r\n") != std::string::npos) return false;
    const GIO& f = gio();
    return f.ready && launch(f, uri);
}

std::vector<Application> applications(const std::string& forType) {
    const GIO& f = gio();
    std::vector<Application> found;
    if (!f.apps || forType.empty()) return found;
    std::set<std::string> seen;
    // Copies the strings out and leaves the reference to the caller, who can release `info` right
    // afterwards. The id is inserted last in the test, so an entry without an id or a file never
    // marks one as seen.
    const auto take = [&](GAppInfo* info) {
        const char* id = f.appID(info);
        const char* file = f.fileName(info);
        const char* name = f.displayName(info);
        if (!id || !file || !seen.insert(id).second) return;
        found.push_back({id, name ? name : id, file});
    };
    // The list is ordered by GIO's own rules; the default leads, as the file manager shows it.
    if (GAppInfo* chosen = f.defaultForType(forType.c_str(), FALSE)) {
        // The default normally comes up again in the full list below, where `seen` drops the
        // second copy.
        take(chosen);
        f.unref(chosen);
    }
    // Both the list and a reference to each element belong to the caller: the loop releases the
    // elements, `listFree` the nodes. A null list is simply an empty one.
    GList* all = f.allForType(forType.c_str());
    for (GList* item = all; item; item = item->next) {
        take(static_cast<GAppInfo*>(item->data));
        f.unref(item->data);
    }
    f.listFree(all);
    return found;
}

bool openWith(const fs::path& desktopFile, const std::vector<fs::path>& files) {
    const GIO& f = gio();
    if (!f.apps || files.empty()) return false;
    GAppInfo* info = f.fromFile(desktopFile.c_str());
    if (!info) return false;
    // A hidden entry is one the user deleted: it stands as if it were not there.
    if (f.hidden(info)) {
        f.unref(info);
        return false;
    }
    // Filled completely before the list is built, because the list stores pointers into these
    // strings and a growing vector would move them.
    std::vector<std::string> uris;
    for (const auto& file : files) uris.push_back(FileURL::encode(file));
    GList* list = nullptr;
    // Appending returns the head of the list, which changes from null at the first element, so the
    // result has to be kept.
    for (auto& uri : uris) list = f.append(list, uri.data());
    GError* error = nullptr;
    const bool ok = f.launchURIs(info, list, nullptr, &error);
    if (error) g_error_free(error);
    // Frees the nodes alone; the characters they point to still belong to `uris`.
    f.listFree(list);
    f.unref(info);
    return ok;
}

namespace {

// Folds A to Z without consulting the locale; other bytes must match exactly. The sizes are
// compared first because `std::equal` reads as many characters of `b` as `a` has.
bool sameASCIICase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

DesktopApplication describe(const GIO& f, GAppInfo* info, std::string desktopID) {
    DesktopApplication app;
    const char* file = f.fileName(info);
    app.desktopFile = file ? fs::path(file) : fs::path();
    if (desktopID.empty()) desktopID = app.desktopFile.filename().string();
    constexpr std::string_view suffix = ".desktop";
    // "org.gnome.eog.desktop" becomes "org.gnome.eog". A name that is nothing but ".desktop" is
    // left whole, so the cut never yields an empty id.
    if (desktopID.size() > suffix.size() && desktopID.ends_with(suffix)) desktopID.resize(desktopID.size() - suffix.size());
    const char* windowClass = f.windowClass(info);
    app.windowClass = windowClass && *windowClass ? windowClass : desktopID;
    if (const char* name = f.displayName(info)) app.name = name;
    // The icon is borrowed from `info` and not released, whereas its text is newly allocated and
    // must be freed. An icon that has no text form leaves `app.icon` empty.
    if (GIcon* icon = f.icon(info))
        if (gchar* text = f.iconText(icon)) {
            app.icon = text;
            f.free(text);
        }
    return app;
}

} // namespace

std::optional<DesktopApplication> applicationFromFile(const fs::path& desktopFile) {
    const GIO& f = gio();
    if (!f.entries) return std::nullopt;
    GAppInfo* info = f.fromFile(desktopFile.c_str());
    if (!info) return std::nullopt;
    if (f.hidden(info)) {
        f.unref(info);
        return std::nullopt;
    }
    DesktopApplication app = describe(f, info, desktopFile.filename().string());
    f.unref(info);
    // Without a class the entry could not be matched to any window, so it counts as no
    // application.
    if (app.windowClass.empty()) return std::nullopt;
    return app;
}

std::vector<DesktopApplication> installedApplications() {
    const GIO& f = gio();
    std::vector<DesktopApplication> found;
    if (!f.entries) return found;
    GList* all = f.all();
    for (GList* item = all; item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        // An entry may have no id; the empty string makes `describe` fall back to the name of its
        // file.
        const char* id = f.appID(info);
        if (DesktopApplication app = describe(f, info, id ? id : ""); !app.windowClass.empty())
            found.push_back(std::move(app));
        f.unref(info);
    }
    f.listFree(all);
    return found;
}

// The result points into `in` and is valid only while that vector lives unchanged.
const DesktopApplication* application(const std::vector<DesktopApplication>& in, std::string_view windowClass) {
    for (const auto& app : in)
        if (sameASCIICase(app.windowClass, windowClass)) return &app;
    return nullptr;
}

std::optional<DesktopApplication> application(const std::string& windowClass) {
    if (windowClass.empty()) return std::nullopt;
    const auto all = installedApplications();
    // Returns a copy, since the pointer found leads into the local list.
    if (const DesktopApplication* found = application(all, windowClass)) return *found;
    return std::nullopt;
}

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> bases;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the default under the home folder; relative
    // parts of XDG_DATA_DIRS are skipped below.
    bases.push_back(dataHome && dataHome[0] == '/' ? fs::path(dataHome) : Paths::home() / ".local/share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    // For "/a::b" the parts are "/a", an empty one and "b", and only "/a" is kept. The last part
    // ends at `dirs.size()`, which sets `start` one past it and ends the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string_view dir(dirs.data() + start, end - start);
        if (!dir.empty() && dir.front() == '/') bases.emplace_back(dir);
        start = end + 1;
    }
    std::vector<fs::path> folders;
    for (const auto& base : bases) {
        // With an error code, a folder that cannot be examined is left out instead of throwing.
        std::error_code error;
        const fs::path folder = base / "applications";
        if (fs::is_directory(folder, error) && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

} // namespace KestCore::DesktopOpen
