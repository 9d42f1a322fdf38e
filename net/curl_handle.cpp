#include "curl_handle.h"

namespace cellspot::net {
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

}  // namespace cellspot::net
