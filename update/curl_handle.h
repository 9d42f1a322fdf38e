#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// libcurl handles, and the answer's header lines they hand over.
namespace cellspot::update {

struct CurlCloser {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCloser>;

// A new easy handle; libcurl's global set-up is done once, before the first. Null when
// libcurl has no memory for one.
[[nodiscard]] CurlHandle newCurlHandle();

// The value of a header line ("Name: value\r\n") when its name is `name` (any ASCII case),
// without the spaces around it; nullopt for another header or a status line.
[[nodiscard]] std::optional<std::string> headerValue(std::string_view line, std::string_view name);

}  // namespace cellspot::update
