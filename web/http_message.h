#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP request as the service's routes see it, and the answer they give: plain values,
// with nothing of the server that carried them.
namespace cellspot::web {

struct HttpRequest {
    std::string method;  // GET, HEAD or POST
    std::string target;  // as sent: path and query
    std::string path;    // the target before "?"
    std::string query;   // the target after "?", still escaped
    std::map<std::string, std::string, std::less<>> parameters;  // the query, decoded
    std::string host;                                            // the Host header, if any
    std::string contentType;  // the Content-Type header, if any
    std::string origin;       // the Origin header, if any (sent by browsers)
    // The Accept-Encoding headers, if any, joined with ", ".
    std::string acceptEncoding;
    std::string body;

    // The decoded value of a query parameter; nullptr when absent.
    [[nodiscard]] const std::string* parameter(std::string_view name) const {
        const auto found = parameters.find(name);
        return found != parameters.end() ? &found->second : nullptr;
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent instead of body when set: a large answer many connections send at once (a
    // basemap layer, a script) is shared by them, never copied for each.
    std::shared_ptr<const std::string> sharedBody{};

    [[nodiscard]] std::string_view content() const {
        return sharedBody ? std::string_view(*sharedBody) : std::string_view(body);
    }
};

// An answer that may be kept and sent to many clients at once.
using SharedResponse = std::shared_ptr<const HttpResponse>;

}  // namespace cellspot::web
