#include "KestCore/Platform/Trash.hpp"

#include "KestCore/Platform/SharedLibrary.hpp"

#include <gio/gio.h>

namespace KestCore::Trash {

namespace {

// GIO and the object system under it cost every start of the program a
// millisecond or two; only a move to the Trash needs them.
struct GIO {
    decltype(&g_file_new_for_path) fileForPath = nullptr;
    decltype(&g_file_trash) trash = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    bool ready = false;
};

const GIO& gio() {
    static const GIO loaded = [] {
        GIO functions;
        void* library = SharedLibrary::open("libgio-2.0.so.0");
        functions.ready = library && SharedLibrary::bind(library, "g_file_new_for_path", functions.fileForPath) &&
                          SharedLibrary::bind(library, "g_file_trash", functions.trash) &&
                          SharedLibrary::bind(library, "g_object_unref", functions.unref);
        return functions;
    }();
    return loaded;
}

} // namespace

void moveToTrash(const std::filesystem::path& path) {
    const GIO& functions = gio();
    if (!functions.ready) throw UserError(path.string() + ": the Trash needs GIO (libgio-2.0.so.0), which cannot be loaded");
    GFile* file = functions.fileForPath(path.c_str());
    GError* error = nullptr;
    gboolean ok = functions.trash(file, nullptr, &error);
    functions.unref(file);
    if (ok) return;
    std::string reason = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw UserError(path.string() + ": " + reason);
}

} // namespace KestCore::Trash
