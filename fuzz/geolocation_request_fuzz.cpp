// The geolocation API's request reading and answer: any body gets an answer in the API's
// shape, a parse error for anything that is not a request, never a crash.
#include "fuzz_check.h"
#include "geolocate/geolocation_json.h"

using cellspot::fuzz::require;
namespace geolocate = cellspot::geolocate;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = cellspot::fuzz::bytesOf(data, size);
    const geolocate::ParsedRequest parsed = geolocate::parseGeolocationRequest(body);
    if (const auto* request = std::get_if<geolocate::GeolocationRequest>(&parsed)) {
        require(request->cellTowers.size() <= geolocate::kMaxCellTowers, "at most 100 towers");
        for (const geolocate::CellTower& tower : request->cellTowers) {
            require(tower.mnc >= 0 && tower.area >= 0 && tower.cell >= 0,
                    "identities are not negative");
        }
    } else {
        require(!std::get<geolocate::RequestError>(parsed).message.empty(),
                "a refused body says why");
    }
    // Every cell is "found" at one place for every radio, so a request with towers always
    // gets a position.
    const geolocate::JsonAnswer answer =
        geolocate::geolocate(body, [](const cellspot::celldb::CellQuery& query) {
            cellspot::celldb::LookupResult result;
            for (const char* radio : {"CDMA", "GSM", "LTE", "NR", "UMTS"}) {
                result.cells.push_back({{radio, query.mcc, query.mnc, query.area, query.cell, 120.1,
                                         30.2, 500, 3, 0, 0},
                                        "fuzz"});
            }
            return result;
        });
    const bool towers = std::holds_alternative<geolocate::GeolocationRequest>(parsed) &&
                        !std::get<geolocate::GeolocationRequest>(parsed).cellTowers.empty();
    require(answer.status == (towers                ? 200
                              : parsed.index() == 0 ? 404
                                                    : 400),
            "the status follows from the request");
    require(answer.status == 200 ? answer.body.contains("location")
                                 : answer.body["error"]["code"] == answer.status,
            "the body has the API's shape");
    return 0;
}
