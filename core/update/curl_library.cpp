/*
 * Loads libcurl at run time and fills a table of function pointers through which it is called.
 * open_curl_library opens the library, looks up every symbol and only then runs curl's global
 * setup, so a table is handed out only when it is complete and set up.
 */
#include "core/update/curl_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace pelvaro::update {

namespace {

// The name libcurl's ABI has carried since version 7.16; the headers built against are of it.
constexpr const char* kSoname = "libcurl.so.4";

} // namespace

std::expected<CurlLibrary, std::string> open_curl_library(const char* soname) {
    // Never closed: handles and the library's global state live until the process ends.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Read once and kept, because dlerror clears the stored error as it returns it and a
        // second call could give null.
        const char* why = dlerror();
        return std::unexpected(fmt::format("{} ist nicht zu laden: {}", soname, why ? why : "unbekannter Fehler"));
    }
    CurlLibrary lib{};
    std::string missing;
    // The slot's own type decides the cast, so the compiler cannot notice a name paired with the
    // wrong field. Only the first absent name is kept for the message; the remaining lookups still
    // run, and no slot is called before `missing` has been checked.
    auto bind = [&](auto& slot, const char* name) {
        void* symbol = dlsym(handle, name);
        if (symbol == nullptr && missing.empty())
            missing = name;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind(lib.global_init, "curl_global_init");
    bind(lib.free, "curl_free");
    bind(lib.easy_init, "curl_easy_init");
    bind(lib.easy_cleanup, "curl_easy_cleanup");
    bind(lib.easy_setopt, "curl_easy_setopt");
    bind(lib.easy_getinfo, "curl_easy_getinfo");
    bind(lib.easy_strerror, "curl_easy_strerror");
    bind(lib.multi_init, "curl_multi_init");
    bind(lib.multi_cleanup, "curl_multi_cleanup");
    bind(lib.multi_add_handle, "curl_multi_add_handle");
    bind(lib.multi_remove_handle, "curl_multi_remove_handle");
    bind(lib.multi_perform, "curl_multi_perform");
    bind(lib.multi_poll, "curl_multi_poll");
    bind(lib.multi_info_read, "curl_multi_info_read");
    bind(lib.multi_strerror, "curl_multi_strerror");
    bind(lib.url, "curl_url");
    bind(lib.url_cleanup, "curl_url_cleanup");
    bind(lib.url_get, "curl_url_get");
    bind(lib.url_set, "curl_url_set");
    bind(lib.url_strerror, "curl_url_strerror");
    if (!missing.empty())
        return std::unexpected(fmt::format("{} ist zu alt: {} fehlt", soname, missing));
    if (CURLcode rc = lib.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
        return std::unexpected(fmt::format("{} lässt sich nicht einrichten: {}", soname, lib.easy_strerror(rc)));
    return lib;
}

// Keeps a failure as well as a success: after a failed first call, later calls return the same
// error text without another attempt.
const std::expected<CurlLibrary, std::string>& curl_library() {
    // A static's start is thread-safe: the first request opens it, others wait.
    static const std::expected<CurlLibrary, std::string> library = open_curl_library(kSoname);
    return library;
}

} // namespace pelvaro::update
