#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "basemap/tile_package.h"
#include "celldb/cell_database.h"
#include "celltiles/cell_filter.h"

// Every known cell's place and what the filters read of it (operator, radio, source, date),
// held in memory in the order of a Z-order curve over Web Mercator: the cells of any tile are
// one run of it, found by two binary searches. A far tile's clusters are counted from here,
// exactly for any filter, without reading a row of the database; about 12 bytes a cell.
namespace cellspot::celltiles {

// Places are kept to a pixel of a zoom-26 tile grid (under a metre).
inline constexpr int kPointZoom = 26;

// The cells of one square of a tile's cluster grid.
struct ClusterSquare {
    int square = 0;           // row * grid + column, counted from the tile's north-west
    std::uint64_t count = 0;  // cells the filter keeps
    double sumX = 0;          // sums of their positions, in tile units
    double sumY = 0;
};

class CellPoints {
  public:
    CellPoints() = default;

    // Every cell of the dumps and every learnt cell no dump holds. Throws SqliteError when
    // the database cannot be read.
    [[nodiscard]] static CellPoints read(const celldb::CellDatabase& database);

    [[nodiscard]] std::size_t size() const { return keys_.size(); }

    // How many cells of the tile the filter keeps.
    [[nodiscard]] std::size_t count(const basemap::TileAddress& address,
                                    const CellFilter& filter) const;

    // The kept cells of the tile per square of a grid × grid split of it, squares with no
    // cell left out, in square order.
    [[nodiscard]] std::vector<ClusterSquare> clusters(const basemap::TileAddress& address,
                                                      const CellFilter& filter, int grid) const;

  private:
    template <typename Visit>
    void visit(const basemap::TileAddress& address, const CellFilter& filter, Visit&& kept) const;

    // The Z-order key of the place above kKindBits bits of what the filters read; sorted.
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> updated_;  // Unix seconds, beside each key
};

}  // namespace cellspot::celltiles
