#pragma once

#include <curl/curl.h>

#include <memory>

// libcurl handles.
namespace cellspot::net {

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCloser>;

// A new easy handle; libcurl's global set-up is done once, before the first. Null when
// libcurl has no memory for one.
[[nodiscard]] CurlHandle newCurlHandle();

}  // namespace cellspot::net
