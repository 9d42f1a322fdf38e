#pragma once

#include <string>

#include "cellsearch/cell_search.h"
#include "web/http_message.h"

// GET /api/search?q=TEXT: what the text was read as, the cells it names and the place it
// names, as JSON (see cellsearch/search_json.h). Without a database file it searches the
// bundled sample.
namespace cellspot::service {

// 400 when q is missing or empty. Throws when the database cannot be read.
[[nodiscard]] web::HttpResponse searchApi(const web::HttpRequest& request,
                                          const std::string& databasePath,
                                          const cellsearch::PlaceResolver& places, int gnbBits);

}  // namespace cellspot::service
