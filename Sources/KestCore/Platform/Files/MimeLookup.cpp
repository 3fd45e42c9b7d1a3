/*
 * Answers questions about MIME types from a file's name by calling GIO functions bound at run
 * time. Each question takes its function pointers from gio(), which fills one shared table on
 * first use and keeps it, a failed load included. type() is the base: iconName() and the image,
 * video and audio tests start from its answer, so a name it cannot place gives nothing or false
 * there too.
 */
#include "KestCore/Platform/Files/MimeLookup.hpp"

#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <gio/gio.h>

namespace KestCore::MimeLookup {

namespace {

// Opened at the first question, as the Trash does: most runs never ask one.
struct GIO {
    // The pointers may be called only when ready is true; a failed load can leave some of them
    // null.
    decltype(&g_content_type_guess) guess = nullptr;
    decltype(&g_content_type_get_mime_type) mimeType = nullptr;
    decltype(&g_free) free = nullptr;
    decltype(&g_content_type_get_generic_icon_name) genericIcon = nullptr;
    decltype(&g_content_type_from_mime_type) fromMime = nullptr;
    decltype(&g_content_type_is_a) isA = nullptr;
    bool ready = false;
};

const GIO& gio() {
    static const GIO loaded = [] {
        GIO functions;
        void* library = SharedLibrary::gio();
        // The chain stops at the first function that cannot be bound, so ready means that every
        // pointer is set.
        functions.ready = library && SharedLibrary::bind(library, "g_content_type_guess", functions.guess) &&
                          SharedLibrary::bind(library, "g_content_type_get_mime_type", functions.mimeType) &&
                          SharedLibrary::bind(library, "g_free", functions.free) &&
                          SharedLibrary::bind(library, "g_content_type_get_generic_icon_name",
                                              functions.genericIcon) &&
                          SharedLibrary::bind(library, "g_content_type_from_mime_type", functions.fromMime) &&
                          SharedLibrary::bind(library, "g_content_type_is_a", functions.isA);
        return functions;
    }();
    return loaded;
}

bool startsWith(const std::optional<std::string>& text, std::string_view prefix) {
    return text && text->starts_with(prefix);
}

} // namespace

std::optional<std::string> type(const fs::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    // "README", ".profile" and "name." all end here, before GIO is loaded for them.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    const GIO& functions = gio();
    if (!functions.ready) return std::nullopt;
    gboolean uncertain = FALSE;
    // Only the name is given, so nothing is read; a name GIO cannot place is uncertain.
    gchar* guessed = functions.guess(name.c_str(), nullptr, 0, &uncertain);
    if (!guessed) return std::nullopt;
    // GIO hands over both strings, so each is freed here once it has been used.
    gchar* mime = functions.mimeType(guessed);
    functions.free(guessed);
    if (!mime) return std::nullopt;
    std::string out = mime;
    functions.free(mime);
    // application/octet-stream is GIO's type for unknown data, so it counts as no answer.
    if (uncertain || out == "application/octet-stream") return std::nullopt;
    return out;
}

std::optional<std::string> iconName(const fs::path& file) {
    const std::optional<std::string> mime = type(file);
    if (!mime) return std::nullopt;
    // No check of ready is needed: type() gives a value only when the table is complete.
    const GIO& functions = gio();
    gchar* content = functions.fromMime(mime->c_str());
    if (!content) return std::nullopt;
    gchar* icon = functions.genericIcon(content);
    functions.free(content);
    if (!icon) return std::nullopt;
    std::string out = icon;
    functions.free(icon);
    return out;
}

bool isA(const std::string& type, const std::string& parent) {
    const GIO& functions = gio();
    if (!functions.ready) return false;
    gchar* content = functions.fromMime(type.c_str());
    gchar* other = functions.fromMime(parent.c_str());
    // Either conversion may give null, which makes the answer false; g_free accepts null, so both
    // are freed regardless.
    const bool out = content && other && functions.isA(content, other);
    functions.free(content);
    functions.free(other);
    return out;
}

bool isImage(const fs::path& file) { return startsWith(type(file), "image/"); }
bool isVideo(const fs::path& file) { return startsWith(type(file), "video/"); }
bool isAudio(const fs::path& file) { return startsWith(type(file), "audio/"); }

} // namespace KestCore::MimeLookup
