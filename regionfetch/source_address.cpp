/*
 * Checks where a map is to be read from and keeps credentials out of what is shown. A local path
 * is resolved and must be a regular file; a web address is split by libcurl into a printable form
 * and a list of secrets. That list holds the password, login options and whole query, plus the
 * longer query values in the spellings a server may echo. withoutSecrets later blanks them out of
 * a message, so a secret has to be collected at parsing time to be hidden.
 */
#include "source_address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/printable.h"

namespace cellspot::regionfetch {
namespace {

// libcurl allocates both the handle and the part strings, and each needs its own release function.
struct UrlCloser {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct PartCloser {
    void operator()(char* part) const { curl_free(part); }
};

// One part of the parsed address; empty when it has none.
std::string urlPart(CURLU* url, CURLUPart which) {
    // Flags of 0 leave percent escapes as written and add no default port, so a port comes back
    // just when the address spells one out.
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return "";
    }
    const std::unique_ptr<char, PartCloser> part(raw);
    // The result string is copied before the guard frees libcurl's buffer.
    return part.get();
}

// A query value as a server may echo it: %XX and '+' decoded.
std::string decoded(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // A broken escape such as "%2" at the end or "%zz" is copied as it stands. The hex
            // test also keeps stoi from throwing.
            plain += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
            plain += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// Shorter values would blot out ordinary words in messages.
constexpr std::size_t kShortestSecretValue = 4;

// Each value of the query, as written and decoded ("token=tok%2Ben" gives "tok%2Ben" and
// "tok+en" read as a server would read it).
void addQueryValues(std::string_view query, std::vector<std::string>& secrets) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        // Without a further '&' the position is npos, and substr then takes the rest. A pair with
        // no '=' is treated as a value whole.
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto equals = pair.find('=');
        const std::string_view value =
            equals == std::string_view::npos ? pair : pair.substr(equals + 1);
        // For "a%20b1" the list gains "a%20b1", "a b1" and "a+b1".
        for (const std::string& form : {std::string(value), decoded(value)}) {
            // '+' may reach the server as itself or as a space.
            std::string plus = form;
            std::replace(plus.begin(), plus.end(), ' ', '+');
            for (const std::string& one : {form, plus}) {
                // The length is tested per spelling: "%41bc" is long enough as written, but its
                // decoded "Abc" is not added.
                if (one.size() >= kShortestSecretValue &&
                    std::find(secrets.begin(), secrets.end(), one) == secrets.end()) {
                    secrets.push_back(one);
                }
            }
        }
    }
}

// tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
char lowered(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The text with every occurrence of the secret, whatever its letter case, written as "…".
std::string hiddenIn(std::string text, std::string_view secret) {
    // An empty secret would match at the same place for ever, as the search would not move on.
    if (secret.empty()) {
        return text;
    }
    // Lowering goes byte by byte and keeps the length, so positions found in the lowered copy also
    // fit the original text, whose letter case is kept in the output.
    std::string lowerText(text.size(), '\0');
    std::transform(text.begin(), text.end(), lowerText.begin(), lowered);
    std::string lowerSecret(secret.size(), '\0');
    std::transform(secret.begin(), secret.end(), lowerSecret.begin(), lowered);
    std::string shown;
    std::size_t from = 0;
    for (auto at = lowerText.find(lowerSecret); at != std::string::npos;
         at = lowerText.find(lowerSecret, from)) {
        shown.append(text, from, at - from);
        shown += "…";
        from = at + secret.size();
    }
    shown.append(text, from);
    return shown;
}

}  // namespace

bool looksLikeAddress(std::string_view text) {
    // scheme "://": a file path that holds one is written ./like://this.
    const auto mark = text.find("://");
    return mark != std::string_view::npos && mark > 0 &&
           std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(mark), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' ||
                      c == '.';
           });
}

std::variant<SourceAddress, std::string> localSource(std::string_view path) {
    std::error_code error;
    const std::filesystem::path file =
        std::filesystem::absolute(std::filesystem::path(path), error);
    // status follows symbolic links, so a link to a regular file is accepted.
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status)) {
        return "--from: there is no file " + escapeControls(std::string(path)) +
               " (give the path of a PMTiles file, or an http:// or https:// address)";
    }
    if (!std::filesystem::is_regular_file(status)) {
        return "--from: " + escapeControls(std::string(path)) +
               " is not a regular file (give the path of a PMTiles file)";
    }
    SourceAddress source;
    source.shown = file.lexically_normal().string();
    source.localPath = source.shown;
    return source;
}

std::variant<SourceAddress, std::string> parseSourceAddress(std::string_view text) {
    const std::unique_ptr<CURLU, UrlCloser> url(curl_url());
    // The C interface needs a terminated string, which a string_view does not promise.
    const std::string address(text);
    // No scheme is guessed with flags of 0, so "example.org/map" is refused. The message does not
    // repeat the address, since its secrets cannot be picked out before it parses.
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
    // Built from chosen parts, not by cutting the address down, so user name, password, query and
    // fragment stay out.
    source.shown = scheme + "://" + host + (port.empty() ? "" : ":" + port) +
                   urlPart(url.get(), CURLUPART_PATH);
    // A user name alone is no secret, and a short one would blot out whole messages.
    for (const CURLUPart secret : {CURLUPART_PASSWORD, CURLUPART_QUERY, CURLUPART_OPTIONS}) {
        std::string part = urlPart(url.get(), secret);
        if (!part.empty()) {
            source.secrets.push_back(std::move(part));
        }
    }
    // The whole query is listed already; its values are added because a server may quote one by
    // itself.
    addQueryValues(urlPart(url.get(), CURLUPART_QUERY), source.secrets);
    return source;
}

std::string withoutSecrets(std::string text, const SourceAddress& source) {
    // The longest first, so that a secret holding another is hidden whole.
    std::vector<std::string> secrets = source.secrets;
    // With "key=abcd1" and "abcd1" listed, the longer goes first and leaves "…"; the other order
    // would leave "key=…".
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets) {
        text = hiddenIn(std::move(text), secret);
    }
    return text;
}

}  // namespace cellspot::regionfetch
