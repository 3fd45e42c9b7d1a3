#include "KestCore/Platform/Trash.hpp"

#include <gio/gio.h>

namespace KestCore::Trash {

void moveToTrash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return;
    std::string reason = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw UserError(path.string() + ": " + reason);
}

} // namespace KestCore::Trash
