#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/query_string.h"

// One HTTP request as the service's routes see it, and the answer they give: plain values,
// with nothing of the server that carried them.
namespace cellspot::web {

struct HttpRequest {
    // No event loop: a request made up by the program itself, not read by the server.
    static constexpr std::size_t kNoLoop = static_cast<std::size_t>(-1);

    std::string method;       // GET, HEAD or POST
    std::string target;       // as sent: path and query
    std::string path;         // the target before "?"
    std::string query;        // the target after "?", still escaped
    std::string host;         // the Host header, if any
    std::string contentType;  // the Content-Type header, if any
    std::string origin;       // the Origin header, if any (sent by browsers)
    // The Accept-Encoding headers, if any, joined with ", ".
    std::string acceptEncoding;
    std::string body;
    // The server's event loop that read the request (below its loop count), or kNoLoop:
    // what a handler keeps for each loop is touched by that loop's thread alone.
    std::size_t loop = kNoLoop;

    // The decoded value of a query parameter; nullptr when absent. The query is decoded at
    // the first call, so a request answered from what was kept decodes nothing; a request
    // is read by one thread at a time.
    [[nodiscard]] const std::string* parameter(std::string_view name) const {
        if (!parameters_ || decodedQuery_ != query) {
            parameters_ = parseQuery(query);
            decodedQuery_ = query;
        }
        const auto found = parameters_->find(name);
        return found != parameters_->end() ? &found->second : nullptr;
    }

  private:
    mutable std::optional<std::map<std::string, std::string, std::less<>>> parameters_;
    mutable std::string decodedQuery_;  // the query parameters_ was decoded from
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
