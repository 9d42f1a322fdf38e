#include "curl_options.h"

namespace cellspot::net {

std::string CurlOptions::refusal() const {
    return std::string("libcurl refused the setting ") + name_ + " (" + curl_easy_strerror(code_) +
           ")";
}

}  // namespace cellspot::net
