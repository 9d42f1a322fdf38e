/*
 * Packs a cell's place, operator group, radio and source into one 64-bit key and answers from the
 * sorted keys how many cells a map tile holds and how they cluster. Rows become points, which are
 * sorted, split into parallel arrays of keys and update times, then summed up per zoom-10 tile and
 * kind. A query turns the tile address into a half-open range of keys and the filter into a table
 * of kinds. Far tiles add up the summaries in that range; closer ones, and counts, walk the keys.
 * Both rely on the keys staying sorted with their update times beside them.
 */
#include "cell_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>

#include "celldb/sqlite.h"
#include "celltiles/mvt_layer.h"

namespace cellspot::celltiles {
namespace {

// Below the place in each key: the operator group (3 bits), the radio (3 bits, kRadios'
// index or kOtherRadio) and whether the cell is learnt.
constexpr int kKindBits = 7;
// 127, the low seven bits. Unicom (1), LTE (index 3) and learnt give 1 + 3 * 8 + 64 = 89. The
// place takes 52 bits above them, so a whole key fits in 59 of the 64.
constexpr std::uint64_t kKindMask = (1U << kKindBits) - 1;
constexpr std::uint32_t kRadioShift = 3;
constexpr std::uint32_t kLearntBit = 1U << 6;
// One past the last index of kRadios, now 5. It has to fit the three radio bits, so it may not
// pass 7.
constexpr std::uint32_t kOtherRadio = kRadios.size();
constexpr std::uint32_t kPointSpan = 1U << kPointZoom;
// Where Web Mercator's y reaches pi, which makes the world map a square.
constexpr double kMostLatitude = 85.0511287798;
constexpr std::int64_t kMsPerSecond = 1000;

// The bits of a 26-bit value spread to the even bits of a 52-bit one, and back.
std::uint64_t spread(std::uint32_t value) {
    // Groups of 16, 8, 4, 2 and then 1 bits are moved apart, the mask clearing the copies left
    // behind: 5 (binary 101) ends as 17 (binary 10001).
    std::uint64_t x = value;
    x = (x | (x << 16U)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x << 8U)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x << 4U)) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | (x << 2U)) & 0x3333333333333333ULL;
    x = (x | (x << 1U)) & 0x5555555555555555ULL;
    return x;
}

std::uint32_t squeezed(std::uint64_t x) {
    // The odd bits hold the other coordinate of a Z-order value and must go first, or they would
    // be merged into this one. The steps then undo spread from the last to the first: 17 comes
    // back as 5.
    x &= 0x5555555555555555ULL;
    x = (x | (x >> 1U)) & 0x3333333333333333ULL;
    x = (x | (x >> 2U)) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | (x >> 4U)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x >> 8U)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x >> 16U)) & 0x00000000FFFFFFFFULL;
    return static_cast<std::uint32_t>(x);
}

std::uint64_t zOrder(std::uint64_t x, std::uint64_t y) {
    // x takes the even bits and y the odd ones: x = 3, y = 1 gives 5 | 2 = 7. Dropping the lowest
    // two bits gives the value of the tile one zoom farther out, which is why a tile's cells are
    // one run of keys.
    return spread(static_cast<std::uint32_t>(x)) | (spread(static_cast<std::uint32_t>(y)) << 1U);
}

std::uint32_t pixel(double fraction) {
    const double scaled = fraction * kPointSpan;
    if (!(scaled > 0)) {  // also NaN
        return 0;
    }
    // Longitude 180 gives a fraction of 1 and so 2^26, a 27th bit that would spill out of the
    // place; it goes to the last pixel instead. The limit is applied before the cast, as casting a
    // double too large for the type is undefined.
    return static_cast<std::uint32_t>(std::min(scaled, static_cast<double>(kPointSpan - 1)));
}

std::uint64_t placeKey(double lat, double lon) {
    // The clamp also keeps clear of the poles, where the tangent and 1 / cos grow without bound.
    const double radians = std::clamp(lat, -kMostLatitude, kMostLatitude) * std::numbers::pi / 180;
    const double mercator = std::log(std::tan(radians) + 1.0 / std::cos(radians));
    // x runs east from longitude -180 and y runs south from the northern limit, so longitude 0 on
    // the equator is pixel 2^25 on both axes.
    return zOrder(pixel((lon + 180.0) / 360.0), pixel((1.0 - mercator / std::numbers::pi) / 2.0));
}

std::uint32_t radioIndex(std::string_view radio) {
    const auto* const found = std::ranges::find(kRadios, radio);
    return static_cast<std::uint32_t>(found - kRadios.begin());  // kOtherRadio when not found
}

// Which of the 128 kinds of cell the filter keeps, the date aside.
std::array<bool, 1U << kKindBits> keptKinds(const CellFilter& filter) {
    // Worked out once per query, so that testing a key's kind is a single table lookup.
    std::array<bool, 1U << kKindBits> kept{};
    for (std::uint32_t kind = 0; kind < kept.size(); ++kind) {
        const std::uint32_t group = kind & 7U;
        const std::uint32_t radio = (kind >> kRadioShift) & 7U;
        const bool learnt = (kind & kLearntBit) != 0;
        // The comparison is false == learnt for Dump and true == learnt for Learnt, so one test
        // serves both choices.
        const bool source =
            filter.source == SourceChoice::Any || (filter.source == SourceChoice::Learnt) == learnt;
        // A radio outside kRadios has no switch in the filter and passes whichever radios are
        // chosen. This is tested first because at() throws for index 5 and up.
        const bool byRadio = radio >= kOtherRadio || filter.radios.at(radio);
        // Three bits can also spell groups 5 to 7, which have no operator; the bound is tested
        // before at() for the same reason.
        kept.at(kind) = source && byRadio && group < kOperatorGroups && filter.operators.at(group);
    }
    return kept;
}

// Holds the key and its time together while sorting, so that they cannot part.
struct Point {
    std::uint64_t key = 0;
    std::uint32_t updated = 0;
};

// Reads (mcc, mnc, radio, lat, lon, updated) rows into points; operator groups are worked
// out once per network, as millions of cells share a few dozen.
class PointReader {
  public:
    // Keeps a reference: the vector must outlive the reader.
    explicit PointReader(std::vector<Point>& points) : points_(points) {}

    // perSecond is how many of the rows' time units make a second. With 1000, a last_ms of
    // 1,700,000,000,123 becomes 1,700,000,000. Points are appended, so several statements can fill
    // one vector.
    void readAll(celldb::Statement& rows, bool learnt, std::int64_t perSecond) {
        while (rows.step()) {
            const std::string radio = rows.text(2);
            const std::uint32_t kind = groupOf(rows.integer(0), rows.integer(1), radio) |
                                       (radioIndex(radio) << kRadioShift) |
                                       (learnt ? kLearntBit : 0U);
            const std::int64_t updated = rows.integer(5) / perSecond;
            // Times are held in 32 bits: a negative one becomes 0 and one past 4,294,967,295
            // becomes that limit, where a bare cast would wrap to an unrelated date.
            points_.push_back({(placeKey(rows.real(3), rows.real(4)) << kKindBits) | kind,
                               static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                                   updated, 0, std::numeric_limits<std::uint32_t>::max()))});
        }
    }

  private:
    struct Network {
        std::int64_t mcc = 0;
        std::int64_t mnc = 0;
        bool cdma = false;  // a CDMA cell's MNC is its SID
        bool operator==(const Network&) const = default;
    };
    struct NetworkHash {
        std::size_t operator()(const Network& n) const {
            // The doubling leaves the lowest bit free to tell CDMA from the rest. Networks that
            // still collide are told apart by operator==.
            return std::hash<std::int64_t>{}((n.mcc * 1'000'003 + n.mnc) * 2 + (n.cdma ? 1 : 0));
        }
    };

    std::uint32_t groupOf(std::int64_t mcc, std::int64_t mnc, std::string_view radio) {
        // The map keeps one answer for all radios other than CDMA, the first one worked out, so
        // operatorGroup may depend on the radio only through its being CDMA. The 0 is a
        // placeholder, replaced below when the entry is new.
        const auto [at, added] = groups_.try_emplace({mcc, mnc, radio == "CDMA"}, 0);
        if (added) {
            at->second = static_cast<std::uint32_t>(operatorGroup(mcc, mnc, radio));
        }
        return at->second;
    }

    std::vector<Point>& points_;
    std::unordered_map<Network, std::uint32_t, NetworkHash> groups_;
};

// The range of keys that a tile's cells have, and where the tile starts in pixels.
struct TileKeys {
    std::uint64_t first = 0;
    // Exclusive: the first key of the next tile along the curve.
    std::uint64_t end = 0;
};

TileKeys tileKeys(const basemap::TileAddress& address, int keyZoom) {
    // A tile finer than the keys' grid is within the key's tile that holds it.
    const auto finer = static_cast<unsigned>(std::max(0, address.zoom - keyZoom));
    const std::uint64_t tile = zOrder(static_cast<std::uint64_t>(address.x) >> finer,
                                      static_cast<std::uint64_t>(address.y) >> finer);
    // Two bits for each zoom between the tile and the keys' grid, plus the kind's bits. A zoom-10
    // tile on the zoom-26 grid shifts by 2 * 16 + 7 = 39; a zoom-28 tile has finer = 2 and shifts
    // by 7, the 128 keys of one pixel.
    const auto shift =
        static_cast<unsigned>(2 * (keyZoom - address.zoom + static_cast<int>(finer)) + kKindBits);
    return {tile << shift, (tile + 1) << shift};
}

// Where a tile's pixels fall in its cluster grid.
class SquareOf {
  public:
    // At zoom 12, shift_ is 26 - 12 - 6 = 8, so a square is 256 pixels wide, and perPixel_ is
    // 2^-14, the part of the tile that one pixel covers.
    explicit SquareOf(const basemap::TileAddress& address)
        : zoom_(address.zoom),
          shift_(static_cast<unsigned>(std::max(0, kPointZoom - address.zoom - kClusterGridBits))),
          perPixel_(std::ldexp(1.0, address.zoom - kPointZoom)),
          originX_(static_cast<double>(address.x)),
          originY_(static_cast<double>(address.y)) {}

    // Pixels as tile units (0 to kExtent across the tile).
    [[nodiscard]] double tileX(double pixel) const {
        // The half moves from the pixel's edge to its centre, where the cell is taken to be.
        return ((pixel + 0.5) * perPixel_ - originX_) * kExtent;
    }
    [[nodiscard]] double tileY(double pixel) const {
        return ((pixel + 0.5) * perPixel_ - originY_) * kExtent;
    }
    [[nodiscard]] bool inside(std::uint32_t x, std::uint32_t y) const {
        const double tx = tileX(x);
        const double ty = tileY(y);
        // Half-open, so a centre on a shared edge belongs to one tile. Of the 4 x 4 zoom-28 tiles
        // within a pixel, the one at column 2, row 2 holds it, at 0, 0.
        return tx >= 0 && tx < kExtent && ty >= 0 && ty < kExtent;
    }
    [[nodiscard]] std::size_t operator()(std::uint32_t x, std::uint32_t y) const {
        constexpr std::uint32_t kLast = kClusterGrid - 1;
        // Up to zoom 20 a square is a whole number of pixels, so six bits of each coordinate name
        // it exactly. The mask drops the bits of the tile itself, so the pixel must already be
        // known to lie in the tile.
        if (zoom_ + kClusterGridBits <= kPointZoom) {
            return ((y >> shift_) & kLast) * kClusterGrid + ((x >> shift_) & kLast);
        }
        // Closer in, a pixel is wider than a square and its centre decides: at zoom 26 the one
        // pixel of the tile falls in row 32, column 32. The units must not be negative, which
        // callers ensure with inside().
        const auto at = [kLast](double units) {
            return std::min(static_cast<std::uint32_t>(units * kClusterGrid / kExtent), kLast);
        };
        return at(tileY(y)) * kClusterGrid + at(tileX(x));
    }

  private:
    int zoom_;
    unsigned shift_;
    double perPixel_;
    double originX_;
    double originY_;
};

}  // namespace

CellPoints CellPoints::read(const celldb::CellDatabase& database) {
    const celldb::Connection& connection = database.connection();
    std::vector<Point> points;
    {
        // Spares the vector from growing, and copying itself, while the dumps are read; learnt
        // cells may still make it grow.
        celldb::Statement count(connection, "SELECT count(*) FROM cells");
        if (count.step()) {
            points.reserve(static_cast<std::size_t>(count.integer(0)));
        }
    }
    PointReader reader(points);
    celldb::Statement dumps(connection, "SELECT mcc, mnc, radio, lat, lon, updated FROM cells");
    reader.readAll(dumps, false, 1);
    if (celldb::hasTable(connection, "learnt_cells")) {
        // A learnt cell is left out when a dump has the same network, area, cell and radio, so
        // that it is not counted twice.
        celldb::Statement learnt(
            connection,
            "SELECT mcc, mnc, radio, lat, lon, last_ms FROM learnt_cells l WHERE NOT EXISTS "
            "(SELECT 1 FROM cells c WHERE c.mcc = l.mcc AND c.mnc = l.mnc AND c.area = l.area "
            "AND c.cell = l.cell AND c.radio = l.radio)");
        reader.readAll(learnt, true, kMsPerSecond);
    }
    // All later searches and runs depend on this order. Cells with equal keys may come in either
    // order, as their times move with them.
    std::ranges::sort(points, {}, &Point::key);
    CellPoints read;
    read.keys_.reserve(points.size());
    read.updated_.reserve(points.size());
    // Two arrays take 12 bytes a cell, where a Point is padded to 16, and a search by key reads no
    // times.
    for (const Point& point : points) {
        read.keys_.push_back(point.key);
        read.updated_.push_back(point.updated);
    }
    read.summarise();
    return read;
}

// Needs keys_ sorted and updated_ filled. Goes through one zoom-10 tile at a time: counts its
// kinds, reserves a run of updatesByKind_ for each kind found, copies the times in, then sorts
// each run. Tiles and kinds both rise, so summaries_ comes out sorted without a sort of its own.
void CellPoints::summarise() {
    constexpr auto kSummaryShift = static_cast<unsigned>(2 * (kPointZoom - kSummaryZoom));
    const auto tileOf = [this](std::size_t i) {
        return keys_[i] >> (kSummaryShift + static_cast<unsigned>(kKindBits));
    };
    // Entries from earlier tiles stay behind, but a tile reads only those of kinds it has cells
    // of, which it has just set.
    std::array<std::size_t, 1U << kKindBits> summaryOfKind{};
    for (std::size_t start = 0; start < keys_.size();) {
        const std::uint64_t tile = tileOf(start);
        std::size_t end = start;
        std::array<Summary, 1U << kKindBits> kinds{};
        for (; end < keys_.size() && tileOf(end) == tile; ++end) {
            const std::uint64_t place = keys_[end] >> static_cast<unsigned>(kKindBits);
            Summary& summary = kinds.at(keys_[end] & kKindMask);
            ++summary.count;
            // A pixel is below 2^26 and a count below 2^32, so the sums stay below 2^58.
            summary.sumX += squeezed(place);
            summary.sumY += squeezed(place >> 1U);
        }
        for (std::uint64_t kind = 0; kind < kinds.size(); ++kind) {
            Summary& summary = kinds.at(kind);
            if (summary.count > 0) {
                summary.key = (tile << static_cast<unsigned>(kKindBits)) | kind;
                // The run starts where the last one ended: kinds with 3 and 2 cells in an empty
                // vector get slots 0 to 2 and 3 to 4.
                summary.firstUpdate = static_cast<std::uint32_t>(updatesByKind_.size());
                summaryOfKind.at(kind) = summaries_.size();
                summaries_.push_back(summary);
                updatesByKind_.resize(updatesByKind_.size() + summary.count);
            }
        }
        // Each kind's update times side by side, earliest first.
        std::array<std::uint32_t, 1U << kKindBits> placed{};
        for (std::size_t i = start; i < end; ++i) {
            const std::uint64_t kind = keys_[i] & kKindMask;
            const Summary& summary = summaries_[summaryOfKind.at(kind)];
            // placed counts the slots of each kind already used in this tile.
            updatesByKind_[summary.firstUpdate + placed.at(kind)++] = updated_[i];
        }
        for (std::uint64_t kind = 0; kind < kinds.size(); ++kind) {
            if (kinds.at(kind).count > 0) {
                Summary& summary = summaries_[summaryOfKind.at(kind)];
                const auto first = updatesByKind_.begin() + summary.firstUpdate;
                std::sort(first, first + summary.count);
                summary.oldest = *first;
                summary.newest = *(first + summary.count - 1);
            }
        }
        start = end;
    }
}

// Calls kept(x, y) with the pixel of each cell with a key in [first, end) the filter keeps.
template <typename Visit>
void CellPoints::visit(std::uint64_t first, std::uint64_t end, const CellFilter& filter,
                       Visit&& kept) const {
    // The run of keys is half-open, so tiles side by side share no cell; the second search need
    // not look before the first one's result.
    const auto from = std::ranges::lower_bound(keys_, first);
    const auto to = std::lower_bound(from, keys_.end(), end);
    const std::array<bool, 1U << kKindBits> kinds = keptKinds(filter);
    for (auto at = from; at != to; ++at) {
        const std::uint64_t key = *at;
        // Compared as signed 64-bit, so that a date past 32 bits keeps nothing rather than
        // wrapping. Stored times are never below 0, so updatedSince = 0 passes them all.
        if (!kinds[key & kKindMask] ||
            static_cast<std::int64_t>(updated_[static_cast<std::size_t>(at - keys_.begin())]) <
                filter.updatedSince) {
            continue;
        }
        const std::uint64_t place = key >> static_cast<unsigned>(kKindBits);
        kept(squeezed(place), squeezed(place >> 1U));
    }
}

std::size_t CellPoints::count(const basemap::TileAddress& address, const CellFilter& filter) const {
    const TileKeys keys = tileKeys(address, kPointZoom);
    const SquareOf square(address);
    // Past zoom 26 the key range covers a whole pixel, which several tiles share, so inside() has
    // to pick the one that gets the cell.
    const bool finer = address.zoom > kPointZoom;
    std::size_t count = 0;
    visit(keys.first, keys.end, filter, [&](std::uint32_t x, std::uint32_t y) {
        count += !finer || square.inside(x, y) ? 1 : 0;
    });
    return count;
}

std::uint64_t CellPoints::keptSince(const Summary& summary, std::int64_t since) const {
    if (since <= summary.oldest) {
        return summary.count;
    }
    if (since > summary.newest) {
        return 0;
    }
    const auto updates = updatesByKind_.begin() + summary.firstUpdate;
    // The first time not before the date; it and all after it are kept. Times 10, 20, 20, 30 with
    // since = 20 give index 1, so 4 - 1 = 3 cells.
    const auto older = std::lower_bound(updates, updates + summary.count, since);
    return static_cast<std::uint64_t>(updates + summary.count - older);
}

// Adds the tile's cells from the summaries; false for a tile too close for them. A square
// that the date filter splits is placed at the mean of all its cells of the kinds kept:
// counts stay exact, a symbol moves within its square.
bool CellPoints::summed(const basemap::TileAddress& address, const CellFilter& filter,
                        std::vector<ClusterSquare>& squares) const {
    // Past zoom 4 a grid square is smaller than a zoom-10 tile, so a summary could span several
    // squares. squares is left untouched then, which lets the caller fill it another way.
    if (address.zoom + kClusterGridBits > kSummaryZoom) {
        return false;
    }
    constexpr auto kPixelShift = static_cast<unsigned>(kPointZoom - kSummaryZoom);
    const TileKeys keys = tileKeys(address, kSummaryZoom);
    const std::array<bool, 1U << kKindBits> kinds = keptKinds(filter);
    const SquareOf squareOf(address);
    const auto from = std::ranges::lower_bound(summaries_, keys.first, {}, &Summary::key);
    const auto to = std::ranges::lower_bound(from, summaries_.end(), keys.end, {}, &Summary::key);
    for (auto at = from; at != to; ++at) {
        if (!kinds[at->key & kKindMask]) {
            continue;
        }
        const std::uint64_t kept = keptSince(*at, filter.updatedSince);
        if (kept == 0) {
            continue;
        }
        // Every cell of a zoom-kSummaryZoom tile lies in one square of the grid.
        const std::uint64_t tile = at->key >> static_cast<unsigned>(kKindBits);
        // The summary tile's north-west pixel stands for all its cells, as they share a square.
        ClusterSquare& square =
            squares[squareOf(squeezed(tile) << kPixelShift, squeezed(tile >> 1U) << kPixelShift)];
        // With 3 of 4 cells kept, the sums are scaled by 0.75 and the count is 3, so dividing them
        // later gives the mean of all four.
        const double share = static_cast<double>(kept) / at->count;
        square.count += kept;
        square.sumX += static_cast<double>(at->sumX) * share;
        square.sumY += static_cast<double>(at->sumY) * share;
    }
    return true;
}

std::vector<ClusterSquare> CellPoints::clusters(const basemap::TileAddress& address,
                                                const CellFilter& filter) const {
    std::vector<ClusterSquare> squares(static_cast<std::size_t>(kClusterGrid) * kClusterGrid);
    if (!summed(address, filter, squares)) {
        const TileKeys keys = tileKeys(address, kPointZoom);
        const SquareOf squareOf(address);
        const bool finer = address.zoom > kPointZoom;
        visit(keys.first, keys.end, filter, [&](std::uint32_t x, std::uint32_t y) {
            // Tested before squareOf, which needs a pixel within the tile.
            if (!finer || squareOf.inside(x, y)) {
                ClusterSquare& square = squares[squareOf(x, y)];
                ++square.count;
                square.sumX += x;
                square.sumY += y;
            }
        });
    }
    // Sums of pixels to sums of positions in tile units.
    const SquareOf units(address);
    std::vector<ClusterSquare> filled;
    for (std::size_t i = 0; i < squares.size(); ++i) {
        ClusterSquare square = squares[i];
        if (square.count > 0) {
            const auto count = static_cast<double>(square.count);
            square.square = static_cast<int>(i);
            // tileX shifts by half a pixel and the tile's origin, which must happen once per cell,
            // not once per sum. So the mean is converted and then multiplied back by the count.
            square.sumX = units.tileX(square.sumX / count) * count;
            square.sumY = units.tileY(square.sumY / count) * count;
            filled.push_back(square);
        }
    }
    return filled;
}

}  // namespace cellspot::celltiles
