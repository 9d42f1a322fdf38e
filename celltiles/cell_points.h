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
// exactly for any filter, without reading a row of the database; about 16 bytes a cell.
namespace cellspot::celltiles {

// Places are kept to a pixel of a zoom-26 tile grid (under a metre).
inline constexpr int kPointZoom = 26;
// A tile's clusters are the squares of a 64 x 64 grid over it: the tiles of 6 zooms closer.
inline constexpr int kClusterGridBits = 6;
inline constexpr int kClusterGrid = 1 << kClusterGridBits;
// The cells of each zoom-10 tile are also summed up per kind of cell, so a tile of zoom 4
// or farther (up to all the cells there are) adds up a few thousand sums, not millions.
inline constexpr int kSummaryZoom = 10;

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

    // The kept cells of the tile per square of its kClusterGrid x kClusterGrid grid, squares
    // with no cell left out, in square order.
    [[nodiscard]] std::vector<ClusterSquare> clusters(const basemap::TileAddress& address,
                                                      const CellFilter& filter) const;

  private:
    // The cells of one kind in one zoom-kSummaryZoom tile.
    struct Summary {
        std::uint64_t key = 0;   // the tile's Z-order key above the kind, as in keys_
        std::uint64_t sumX = 0;  // sums of the cells' pixels
        std::uint64_t sumY = 0;
        std::uint32_t count = 0;
        std::uint32_t firstUpdate = 0;  // where their update times start in updatesByKind_
        // The earliest and latest of them: most date filters keep all or none, read here.
        std::uint32_t oldest = 0;
        std::uint32_t newest = 0;
    };

    template <typename Visit>
    void visit(std::uint64_t first, std::uint64_t end, const CellFilter& filter,
               Visit&& kept) const;
    void summarise();
    // How many of the summary's cells were updated at `since` or later.
    [[nodiscard]] std::uint64_t keptSince(const Summary& summary, std::int64_t since) const;
    [[nodiscard]] bool summed(const basemap::TileAddress& address, const CellFilter& filter,
                              std::vector<ClusterSquare>& squares) const;

    // The Z-order key of the place above kKindBits bits of what the filters read; sorted.
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> updated_;  // Unix seconds, beside each key
    std::vector<Summary> summaries_;      // sorted by key
    // Per summary, its cells' update times in rising order, so a date filter counts them
    // with a binary search.
    std::vector<std::uint32_t> updatesByKind_;
};

}  // namespace cellspot::celltiles
