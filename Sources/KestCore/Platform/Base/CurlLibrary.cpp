/*
 * Loads libcurl at run time on the first call and hands out one shared table of its functions, or
 * null when the library, a function or the global set-up is not to be had.
 */
#include "KestCore/Platform/Base/CurlLibrary.hpp"

#include "KestCore/Platform/Base/SharedLibrary.hpp"

namespace KestCore::CurlLibrary {

const Functions* functions() {
    // The initialiser runs once, with other threads waiting for it. A null result is kept as well,
    // so a failed load is not tried again.
    static const Functions* const loaded = []() -> const Functions* {
        // Static, because the returned pointer must outlive the lambda.
        static Functions f;
        void* handle = SharedLibrary::open("libcurl.so.4");
        if (!handle) return nullptr;
        using SharedLibrary::bind;
        decltype(&curl_global_init) globalInit = nullptr;
        // All or nothing: the chain stops at the first name not found, and the partly filled table
        // is never handed out, so callers need to test only the table pointer.
        const bool bound =
            bind(handle, "curl_global_init", globalInit) && bind(handle, "curl_easy_init", f.easyInit) &&
            bind(handle, "curl_easy_setopt", f.setopt) && bind(handle, "curl_easy_getinfo", f.getinfo) &&
            bind(handle, "curl_easy_perform", f.perform) && bind(handle, "curl_easy_cleanup", f.easyCleanup) &&
            bind(handle, "curl_easy_strerror", f.strerror) && bind(handle, "curl_multi_init", f.multiInit) &&
            bind(handle, "curl_multi_add_handle", f.multiAdd) &&
            bind(handle, "curl_multi_remove_handle", f.multiRemove) &&
            bind(handle, "curl_multi_cleanup", f.multiCleanup) &&
            bind(handle, "curl_multi_perform", f.multiPerform) && bind(handle, "curl_multi_poll", f.multiPoll) &&
            bind(handle, "curl_multi_wakeup", f.multiWakeup) &&
            bind(handle, "curl_multi_info_read", f.multiInfoRead) &&
            bind(handle, "curl_slist_append", f.slistAppend) && bind(handle, "curl_slist_free_all", f.slistFree) &&
            bind(handle, "curl_url", f.url) && bind(handle, "curl_url_set", f.urlSet) &&
            bind(handle, "curl_url_get", f.urlGet) && bind(handle, "curl_url_cleanup", f.urlCleanup) &&
            bind(handle, "curl_free", f.free);
        // Not thread-safe in older libcurl, hence here, once. SSL is set up
        // by the TLS library itself on its first use.
        if (!bound || globalInit(CURL_GLOBAL_NOTHING) != CURLE_OK) return nullptr;
        return &f;
    }();
    return loaded;
}

} // namespace KestCore::CurlLibrary
