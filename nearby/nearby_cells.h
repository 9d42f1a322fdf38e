#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/cell_row.h"
#include "celldb/learnt_in_box.h"
#include "geo/coordinates.h"

// The known cells around a point, nearest first, from the position index: the dumps' and
// those that only the user's own observations know.
namespace cellspot::nearby {

inline constexpr double kMaxRadiusMetres = 20'000;
inline constexpr int kMaxLimit = 500;

// A cell by its key, to leave out the one a page already shows.
struct CellKey {
    std::int64_t mcc = 0;
    std::int64_t net = 0;
    std::int64_t area = 0;
    std::int64_t cell = 0;
};

struct NearbyQuery {
    geo::LatLon centre;
    double radiusMetres = 1'000;  // at most kMaxRadiusMetres
    int limit = 100;              // 1 to kMaxLimit
    std::optional<CellKey> leaveOut;
};

struct NearbyCell {
    celldb::CellRow row;
    double distanceMetres = 0;
    bool learnt = false;  // only the user's own observations know it: centre, range, count
};

struct NearbyResult {
    std::vector<NearbyCell> cells;  // nearest first, at most the limit
    bool more = false;              // further cells within the radius were left out
    bool indexed = true;            // false: the file has no position index yet
};

// Prepared searches on one connection; not shared between threads.
class NearbyCells {
  public:
    explicit NearbyCells(const celldb::CellDatabase& database);

    // The search widens from a small circle until it holds more than the limit or reaches
    // the radius, so a dense city costs about what a village does.
    [[nodiscard]] NearbyResult find(const NearbyQuery& query);

  private:
    [[nodiscard]] std::vector<NearbyCell> within(const NearbyQuery& query, double radiusMetres);
    void fillDetails(celldb::CellRow& row);

    void addLearnt(const NearbyQuery& query, double radiusMetres, std::vector<NearbyCell>& found);

    bool indexed_;
    std::optional<celldb::Statement> inTiles_;
    celldb::LearntInBox learnt_;
    celldb::Statement details_;
};

}  // namespace cellspot::nearby
