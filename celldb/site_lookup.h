#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "celldb/cell_row.h"
#include "celldb/sqlite.h"
#include "geo/coordinates.h"

// The site a cell belongs to (its LTE eNodeB, NR gNB or UMTS RNC) and the site's other
// known cells of the same operator, radio and area: the dumps' and, for cells the dumps
// lack, those learnt from the user's own observations.
namespace cellspot::celldb {

class CellDatabase;

// Cells of one site further than this from the rest are left out of its position.
inline constexpr double kSiteReachMetres = 3000.0;

struct SiteCell {
    std::int64_t cell = 0;   // the whole cell identity
    std::int64_t local = 0;  // the sector or cell within the site
    geo::LatLon position;
    std::int64_t rangeMetres = 0;
    double fromSiteMetres = 0.0;
    bool far = false;  // left out of the site's position
};

struct Site {
    std::string_view kind;  // "eNodeB", "gNB" or "RNC"
    std::int64_t id = 0;
    geo::LatLon position;
    std::vector<SiteCell> cells;  // by identity, the cell looked up among them
    bool scattered = false;       // some cells are far from the rest
};

// The site's position from its cells' (each a dump's estimate that leans towards where
// its sector points): the mean of the cells within kSiteReachMetres of their median, or
// of the looked-up cell's neighbours when the cells scatter too widely for a median.
[[nodiscard]] Site estimateSite(std::string_view kind, std::int64_t id, geo::LatLon lookedUp,
                                std::vector<SiteCell> cells);

// Prepared site lookups on one connection; not shared between threads.
class SiteLookup {
  public:
    explicit SiteLookup(const CellDatabase& database);

    // nullopt for radios without sites (GSM, CDMA).
    [[nodiscard]] std::optional<Site> find(const CellRow& cell, int gnbBits);

  private:
    Statement cells_;
    std::optional<Statement> learnt_;  // cells only the user's observations know
};

}  // namespace cellspot::celldb
