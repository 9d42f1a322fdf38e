#pragma once

#include <string>

#include "service/map_page.h"
#include "web/http_message.h"

// The tower map, the service's home page (page/templates/tower_map.mustache, towers.js), and
// the map address of a cell it links each cell's card to.
namespace cellspot::service {

[[nodiscard]] Page towerMapPage();

// GET /api/map-address?mnc=&lac=&cellid=[&operator=]: {"url": "/mapv3/?p=..."}, the cell's
// map page sealed with the service's key; 400 naming the first value that is not a number.
[[nodiscard]] web::HttpResponse mapAddressApi(const web::HttpRequest& request,
                                              const std::u16string& sealingKey);

}  // namespace cellspot::service
