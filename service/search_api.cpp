/*
 * Answers a search request by checking q, opening the database anew for this request or taking the
 * sample, and writing the result of cellsearch::search as JSON.
 */
#include "search_api.h"

#include "cellsearch/search_json.h"

namespace cellspot::service {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr std::size_t kLongestQuery = 200;

web::HttpResponse json(int status, const nlohmann::json& body) {
    // Invalid UTF-8 in a string is written as replacement characters; the default handler would
    // throw.
    return {status, kJson, body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), {}};
}

}  // namespace

web::HttpResponse searchApi(const web::HttpRequest& request, const std::string& databasePath,
                            const cellsearch::PlaceResolver& places, int gnbBits) {
    const std::string* query = request.parameter("q");
    if (query == nullptr || query->empty()) {
        return json(400, {{"error", "give the text to search for as q"}});
    }
    // Counted in bytes: 200 hold 66 Chinese characters of three bytes each.
    if (query->size() > kLongestQuery) {
        return json(400, {{"error", "q is longer than 200 bytes"}});
    }
    auto opened = celldb::CellDatabase::openForLookup(databasePath);
    const celldb::CellDatabase database =
        opened ? std::move(*opened) : celldb::CellDatabase::sample();
    return json(
        200, cellsearch::searchJson(*query, cellsearch::search(*query, database, places, gnbBits)));
}

}  // namespace cellspot::service
