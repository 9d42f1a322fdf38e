#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nearby/nearby_cells.h"
#include "places/place_finder.h"
#include "service/lookup_pool.h"
#include "service/map_request.h"
#include "service/service_settings.h"
#include "streets/street_finder.h"

// The service's pages, in Simplified Chinese, UTF-8.
namespace cellspot::service {

struct Page {
    int status = 200;
    std::string html;
};

// What a lookup page is drawn with besides the answer.
struct PageContext {
    TileSource tiles;
    std::string databasePath;
    int gnbBits = celldb::kDefaultGnbBits;  // NR cells show their gNB for an ID of this many bits
    const places::PlaceFinder* places = nullptr;     // with boundaries, a line names the place
    const streets::StreetFinder* streets = nullptr;  // with vector maps, the street and town
    std::int64_t now = 0;  // seconds since the epoch: the day the data's age is told for
};

// The cell on a map with its details and coordinates, or its area estimate, or a 404
// page saying what was searched and how to import data. The known cells around it are
// small markers with their identities.
[[nodiscard]] Page lookupPage(const MapRequest& request, const LookupPool::Answer& answer,
                              const nearby::NearbyResult& neighbours, const PageContext& context);

// A page for a request that cannot be answered; message is plain text.
[[nodiscard]] Page errorPage(int status, std::string_view title, std::string_view message);

[[nodiscard]] Page homePage(std::string_view databasePath);
[[nodiscard]] Page helpPage(std::string_view databasePath);

}  // namespace cellspot::service
