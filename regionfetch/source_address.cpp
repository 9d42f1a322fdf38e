#include "source_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "update/answer_body.h"

namespace cellspot::regionfetch {
namespace {

struct UrlCloser {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct PartCloser {
    void operator()(char* part) const { curl_free(part); }
};

// One part of the parsed address; empty when it has none.
std::string urlPart(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return "";
    }
    const std::unique_ptr<char, PartCloser> part(raw);
    return part.get();
}

}  // namespace

std::variant<SourceAddress, std::string> parseSourceAddress(std::string_view text) {
    const std::unique_ptr<CURLU, UrlCloser> url(curl_url());
    const std::string address(text);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
        return std::string("the map source is not an http:// or https:// address");
    }
    const std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        return "the map source's scheme \"" + scheme +
               "\" is not http or https (map get reads an archive over HTTP byte ranges)";
    }
    const std::string host = urlPart(url.get(), CURLUPART_HOST);
    if (host.empty()) {
        return std::string("the map source names no host");
    }
    SourceAddress source;
    source.address = address;
    const std::string port = urlPart(url.get(), CURLUPART_PORT);
    source.shown = scheme + "://" + host + (port.empty() ? "" : ":" + port) +
                   urlPart(url.get(), CURLUPART_PATH);
    // A user name alone is no secret, and a short one would blot out whole messages.
    for (const CURLUPart secret : {CURLUPART_PASSWORD, CURLUPART_QUERY, CURLUPART_OPTIONS}) {
        std::string part = urlPart(url.get(), secret);
        if (!part.empty()) {
            source.secrets.push_back(std::move(part));
        }
    }
    return source;
}

std::string withoutSecrets(std::string text, const SourceAddress& source) {
    // The longest first, so that a secret holding another is hidden whole.
    std::vector<std::string> secrets = source.secrets;
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets) {
        text = update::withoutSecret(std::move(text), secret);
    }
    return text;
}

}  // namespace cellspot::regionfetch
