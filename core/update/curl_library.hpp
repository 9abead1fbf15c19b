#pragma once

#include <expected>
#include <string>

#include <curl/curl.h>

namespace pelvaro::update {

// libcurl's functions the HTTP client calls. The library is opened on the first request, not at
// the program's start: with what it pulls in (TLS, LDAP, SSH, ...) it costs every start some 20 ms
// of loading, and most starts never ask anything of the network.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_free) free;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_strerror) url_strerror;
};

// The library, opened and set up (curl_global_init) once for the process; else why it could not
// be, as the text of a failed request.
const std::expected<CurlLibrary, std::string>& curl_library();

// Opens the library of that name, as curl_library does for libcurl's.
std::expected<CurlLibrary, std::string> open_curl_library(const char* soname);

} // namespace pelvaro::update
