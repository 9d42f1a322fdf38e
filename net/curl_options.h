#pragma once

#include <curl/curl.h>

#include <string>

// libcurl options set one by one, each result checked.
namespace cellspot::net {

// Keeps the first option libcurl refuses and sets none after it: a transfer whose settings
// did not all take (the protocols allowed, the authorities trusted) must not start, since it
// would run with libcurl's defaults in their place.
class CurlOptions {
  public:
    explicit CurlOptions(CURL* curl) : curl_(curl) {}

    template <typename Value>
    void set(CURLoption option, Value value, const char* name) {
        if (code_ == CURLE_OK) {
            code_ = curl_easy_setopt(curl_, option, value);
            name_ = name;
        }
    }

    // CURLE_OK while every option took.
    [[nodiscard]] CURLcode code() const { return code_; }
    // "libcurl refused the setting NAME (reason)" for the option refused.
    [[nodiscard]] std::string refusal() const;

  private:
    CURL* curl_;
    CURLcode code_ = CURLE_OK;
    const char* name_ = "";
};

}  // namespace cellspot::net
