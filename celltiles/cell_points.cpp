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
constexpr std::uint64_t kKindMask = (1U << kKindBits) - 1;
constexpr std::uint32_t kRadioShift = 3;
constexpr std::uint32_t kLearntBit = 1U << 6;
constexpr std::uint32_t kOtherRadio = kRadios.size();
constexpr std::uint32_t kPointSpan = 1U << kPointZoom;
constexpr double kMostLatitude = 85.0511287798;
constexpr std::int64_t kMsPerSecond = 1000;

// The bits of a 26-bit value spread to the even bits of a 52-bit one, and back.
std::uint64_t spread(std::uint32_t value) {
    std::uint64_t x = value;
    x = (x | (x << 16U)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x << 8U)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x << 4U)) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | (x << 2U)) & 0x3333333333333333ULL;
    x = (x | (x << 1U)) & 0x5555555555555555ULL;
    return x;
}

std::uint32_t squeezed(std::uint64_t x) {
    x &= 0x5555555555555555ULL;
    x = (x | (x >> 1U)) & 0x3333333333333333ULL;
    x = (x | (x >> 2U)) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | (x >> 4U)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x >> 8U)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x >> 16U)) & 0x00000000FFFFFFFFULL;
    return static_cast<std::uint32_t>(x);
}

std::uint64_t zOrder(std::uint64_t x, std::uint64_t y) {
    return spread(static_cast<std::uint32_t>(x)) | (spread(static_cast<std::uint32_t>(y)) << 1U);
}

std::uint32_t pixel(double fraction) {
    const double scaled = fraction * kPointSpan;
    if (!(scaled > 0)) {  // also NaN
        return 0;
    }
    return static_cast<std::uint32_t>(std::min(scaled, static_cast<double>(kPointSpan - 1)));
}

std::uint64_t placeKey(double lat, double lon) {
    const double radians = std::clamp(lat, -kMostLatitude, kMostLatitude) * std::numbers::pi / 180;
    const double mercator = std::log(std::tan(radians) + 1.0 / std::cos(radians));
    return zOrder(pixel((lon + 180.0) / 360.0), pixel((1.0 - mercator / std::numbers::pi) / 2.0));
}

std::uint32_t radioIndex(std::string_view radio) {
    const auto found = std::ranges::find(kRadios, radio);
    return static_cast<std::uint32_t>(found - kRadios.begin());  // kOtherRadio when not found
}

// Which of the 128 kinds of cell the filter keeps, the date aside.
std::array<bool, 1U << kKindBits> keptKinds(const CellFilter& filter) {
    std::array<bool, 1U << kKindBits> kept{};
    for (std::uint32_t kind = 0; kind < kept.size(); ++kind) {
        const std::uint32_t group = kind & 7U;
        const std::uint32_t radio = (kind >> kRadioShift) & 7U;
        const bool learnt = (kind & kLearntBit) != 0;
        const bool source =
            filter.source == SourceChoice::Any || (filter.source == SourceChoice::Learnt) == learnt;
        const bool byRadio = radio >= kOtherRadio || filter.radios.at(radio);
        kept.at(kind) = source && byRadio && group < kOperatorGroups && filter.operators.at(group);
    }
    return kept;
}

struct Point {
    std::uint64_t key = 0;
    std::uint32_t updated = 0;
};

// Reads (mcc, mnc, radio, lat, lon, updated) rows into points; operator groups are worked
// out once per network, as millions of cells share a few dozen.
class PointReader {
  public:
    explicit PointReader(std::vector<Point>& points) : points_(points) {}

    void readAll(celldb::Statement& rows, bool learnt, std::int64_t perSecond) {
        while (rows.step()) {
            const std::string radio = rows.text(2);
            const std::uint32_t kind = groupOf(rows.integer(0), rows.integer(1), radio) |
                                       (radioIndex(radio) << kRadioShift) |
                                       (learnt ? kLearntBit : 0U);
            const std::int64_t updated = rows.integer(5) / perSecond;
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
            return std::hash<std::int64_t>{}((n.mcc * 1'000'003 + n.mnc) * 2 + (n.cdma ? 1 : 0));
        }
    };

    std::uint32_t groupOf(std::int64_t mcc, std::int64_t mnc, std::string_view radio) {
        const auto [at, added] = groups_.try_emplace({mcc, mnc, radio == "CDMA"}, 0);
        if (added) {
            at->second = static_cast<std::uint32_t>(operatorGroup(mcc, mnc, radio));
        }
        return at->second;
    }

    std::vector<Point>& points_;
    std::unordered_map<Network, std::uint32_t, NetworkHash> groups_;
};

}  // namespace

CellPoints CellPoints::read(const celldb::CellDatabase& database) {
    const celldb::Connection& connection = database.connection();
    std::vector<Point> points;
    {
        celldb::Statement count(connection, "SELECT count(*) FROM cells");
        if (count.step()) {
            points.reserve(static_cast<std::size_t>(count.integer(0)));
        }
    }
    PointReader reader(points);
    celldb::Statement dumps(connection, "SELECT mcc, mnc, radio, lat, lon, updated FROM cells");
    reader.readAll(dumps, false, 1);
    if (celldb::hasTable(connection, "learnt_cells")) {
        celldb::Statement learnt(
            connection,
            "SELECT mcc, mnc, radio, lat, lon, last_ms FROM learnt_cells l WHERE NOT EXISTS "
            "(SELECT 1 FROM cells c WHERE c.mcc = l.mcc AND c.mnc = l.mnc AND c.area = l.area "
            "AND c.cell = l.cell AND c.radio = l.radio)");
        reader.readAll(learnt, true, kMsPerSecond);
    }
    std::ranges::sort(points, {}, &Point::key);
    CellPoints read;
    read.keys_.reserve(points.size());
    read.updated_.reserve(points.size());
    for (const Point& point : points) {
        read.keys_.push_back(point.key);
        read.updated_.push_back(point.updated);
    }
    return read;
}

// Calls kept(x, y) with the position in tile units of each cell of the tile the filter keeps.
template <typename Visit>
void CellPoints::visit(const basemap::TileAddress& address, const CellFilter& filter,
                       Visit&& kept) const {
    // A tile finer than the points' grid is read from the point that holds it.
    const int finer = std::max(0, address.zoom - kPointZoom);
    const auto tileX = static_cast<std::uint64_t>(address.x) >> static_cast<unsigned>(finer);
    const auto tileY = static_cast<std::uint64_t>(address.y) >> static_cast<unsigned>(finer);
    const auto shift = static_cast<unsigned>(2 * (kPointZoom - address.zoom + finer) + kKindBits);
    const std::uint64_t first = zOrder(tileX, tileY) << shift;
    const std::uint64_t end = (zOrder(tileX, tileY) + 1) << shift;
    const auto from = std::ranges::lower_bound(keys_, first);
    const auto to = std::lower_bound(from, keys_.end(), end);

    const std::array<bool, 1U << kKindBits> kinds = keptKinds(filter);
    const double perPixel = std::ldexp(1.0, address.zoom - kPointZoom);
    const auto originX = static_cast<double>(address.x);
    const auto originY = static_cast<double>(address.y);
    for (auto at = from; at != to; ++at) {
        const std::uint64_t key = *at;
        if (!kinds[key & kKindMask] ||
            static_cast<std::int64_t>(updated_[static_cast<std::size_t>(at - keys_.begin())]) <
                filter.updatedSince) {
            continue;
        }
        const std::uint64_t place = key >> static_cast<unsigned>(kKindBits);
        const double x = ((squeezed(place) + 0.5) * perPixel - originX) * kExtent;
        const double y = ((squeezed(place >> 1U) + 0.5) * perPixel - originY) * kExtent;
        if (x >= 0 && x < kExtent && y >= 0 && y < kExtent) {
            kept(x, y);
        }
    }
}

std::size_t CellPoints::count(const basemap::TileAddress& address, const CellFilter& filter) const {
    std::size_t count = 0;
    visit(address, filter, [&count](double, double) { ++count; });
    return count;
}

std::vector<ClusterSquare> CellPoints::clusters(const basemap::TileAddress& address,
                                                const CellFilter& filter, int grid) const {
    std::vector<ClusterSquare> squares(static_cast<std::size_t>(grid) * grid);
    const double perSquare = static_cast<double>(grid) / kExtent;
    visit(address, filter, [&](double x, double y) {
        const int column = std::min(static_cast<int>(x * perSquare), grid - 1);
        const int row = std::min(static_cast<int>(y * perSquare), grid - 1);
        ClusterSquare& square = squares[static_cast<std::size_t>(row * grid + column)];
        ++square.count;
        square.sumX += x;
        square.sumY += y;
    });
    std::vector<ClusterSquare> filled;
    for (std::size_t i = 0; i < squares.size(); ++i) {
        if (squares[i].count > 0) {
            squares[i].square = static_cast<int>(i);
            filled.push_back(squares[i]);
        }
    }
    return filled;
}

}  // namespace cellspot::celltiles
