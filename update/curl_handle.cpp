/*
 * Creates libcurl easy handles and picks values out of header lines. The first request for a
 * handle also runs the global set-up, whose clean-up waits for program exit. The header parsing
 * needs no handle and keeps no state.
 */
#include "curl_handle.h"

#include "core/ascii.h"

namespace cellspot::update {
namespace {

class CurlLibrary {
  public:
    CurlLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlLibrary() { curl_global_cleanup(); }
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;
    CurlLibrary(CurlLibrary&&) = delete;
    CurlLibrary& operator=(CurlLibrary&&) = delete;
};

}  // namespace

CurlHandle newCurlHandle() {
    static const CurlLibrary library;
    return CurlHandle(curl_easy_init());
}

std::optional<std::string> headerValue(std::string_view line, std::string_view name) {
    // The length test must come first, as it keeps the index in range. "ETagX: 1" fails for "ETag"
    // because the colon must follow directly.
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        !startsWithAsciiNoCase(line, name)) {
        return std::nullopt;
    }
    const std::string_view value = line.substr(name.size() + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string()
                                           : std::string(value.substr(first, last - first + 1));
}

}  // namespace cellspot::update
