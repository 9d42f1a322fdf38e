// Times the cell layer's tiles as a map asks for them, none kept from before (a fresh
// connection per zoom, every tile asked once): at zooms 3, 4, 6, 10 and 14, with and without
// filters, tiles at random places over the cells of the database. The anchor, in the same
// run, is SQLite counting the same tile's rows from the position index alone. First it reads
// every cell's point, as the service does when the database file changes, beside SQLite's
// plain scan of the same columns.
// Usage: cellspot_bench_cell_tiles DATABASE [TILES_PER_ZOOM]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <protozero/pbf_reader.hpp>

#include "celldb/cell_database.h"
#include "celldb/position_index.h"
#include "celldb/sqlite.h"
#include "celltiles/cell_tile.h"

namespace {

using Clock = std::chrono::steady_clock;
using cellspot::basemap::TileAddress;

TileAddress tileOf(double lat, double lon, int zoom) {
    const double scale = std::ldexp(1.0, zoom);
    const double radians = lat * std::numbers::pi / 180.0;
    const double y =
        (1.0 - std::log(std::tan(radians) + 1.0 / std::cos(radians)) / std::numbers::pi) / 2.0;
    return {zoom, static_cast<long long>((lon + 180.0) / 360.0 * scale),
            static_cast<long long>(y * scale)};
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
    std::ranges::sort(values);
    const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// Points to ask for: the positions of random cells, so tiles fall where cells are.
std::vector<std::pair<double, double>> cellPositions(const cellspot::celldb::CellDatabase& db,
                                                     int count) {
    cellspot::celldb::Statement rows(db.connection(),
                                     "SELECT lat, lon FROM cells ORDER BY random() LIMIT ?1");
    rows.bind(1, static_cast<std::int64_t>(count));
    std::vector<std::pair<double, double>> points;
    while (rows.step()) {
        points.emplace_back(rows.real(0), rows.real(1));
    }
    return points;
}

// Features in every layer of the tile, read back with protozero.
std::size_t featuresIn(const std::string& tile) {
    constexpr protozero::pbf_tag_type kLayers = 3;
    constexpr protozero::pbf_tag_type kFeatures = 2;
    std::size_t count = 0;
    protozero::pbf_reader reader(tile);
    while (reader.next(kLayers)) {
        protozero::pbf_reader layer = reader.get_message();
        while (layer.next(kFeatures)) {
            layer.skip();
            ++count;
        }
    }
    return count;
}

std::int64_t anchorCount(const cellspot::celldb::CellDatabase& db, const TileAddress& address) {
    const double scale = std::ldexp(1.0, address.zoom);
    const auto lon = [&](double x) { return x / scale * 360.0 - 180.0; };
    const auto lat = [&](double y) {
        return std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y / scale))) * 180.0 /
               std::numbers::pi;
    };
    const std::string sql = "SELECT count(*) FROM cells WHERE " +
                            cellspot::celldb::tileExpression() + " BETWEEN ?1 AND ?2";
    cellspot::celldb::Statement count(db.connection(), sql.c_str());
    std::int64_t total = 0;
    const auto x = static_cast<double>(address.x);
    const auto y = static_cast<double>(address.y);
    for (const auto& range :
         cellspot::celldb::tilesCovering(lat(y + 1), lon(x), lat(y), lon(x + 1))) {
        count.bind(1, range.first).bind(2, range.last);
        if (count.step()) {
            total += count.integer(0);
        }
        count.reset();
    }
    return total;
}

// The anchor of reading the points: SQLite reading the same columns of every cell.
double plainScanMs(const cellspot::celldb::CellDatabase& db) {
    const auto start = Clock::now();
    cellspot::celldb::Statement rows(
        db.connection(), "SELECT sum(mcc + mnc + length(radio) + lat + lon + updated) FROM cells");
    (void)rows.step();
    return milliseconds(Clock::now() - start);
}

struct NamedFilter {
    const char* name;
    cellspot::celltiles::CellFilter filter;
};

std::vector<NamedFilter> filters() {
    using cellspot::celltiles::CellFilter;
    using cellspot::celltiles::OperatorGroup;
    CellFilter mobile;
    mobile.operators = {true, false, false, false, false};
    CellFilter lteSince;
    lteSince.radios = {false, false, false, true, false};
    lteSince.updatedSince = 1'600'043'200;  // half the generated cells' day
    CellFilter learnt;
    learnt.source = cellspot::celltiles::SourceChoice::Learnt;
    return {{"all", {}}, {"mobile", mobile}, {"LTE+since", lteSince}, {"learnt", learnt}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: cellspot_bench_cell_tiles DATABASE [TILES_PER_ZOOM]\n", stderr);
        return 2;
    }
    const int tiles = argc > 2 ? std::atoi(argv[2]) : 200;
    auto opened = cellspot::celldb::CellDatabase::openForLookup(argv[1]);
    if (!opened) {
        std::fprintf(stderr, "no cell database at %s\n", argv[1]);
        return 1;
    }
    const auto positions = cellPositions(*opened, tiles);
    const double scan = plainScanMs(*opened);
    const auto readStart = Clock::now();
    const auto points = cellspot::celltiles::CellPoints::read(*opened);
    const double read = milliseconds(Clock::now() - readStart);
    std::printf(
        "points: %zu cells read in %.0f ms; SQLite's plain scan of the same columns "
        "%.0f ms (ratio %.2f)\n",
        points.size(), read, scan, scan > 0 ? read / scan : 0.0);
    std::printf(
        "filter     zoom  tiles  p50 ms  p99 ms  max ms  max features  max bytes  anchor p99 ms  "
        "ratio p99\n");
    for (const NamedFilter& named : filters()) {
        for (const int zoom : {3, 4, 6, 10, 14}) {
            // A connection of its own: no page of SQLite's cache kept from the zoom before.
            auto db = cellspot::celldb::CellDatabase::openForLookup(argv[1]);
            std::vector<double> times;
            std::vector<double> anchors;
            std::size_t mostBytes = 0;
            std::size_t mostFeatures = 0;
            for (const auto& [lat, lon] : positions) {
                const TileAddress address = tileOf(lat, lon, zoom);
                const auto start = Clock::now();
                const std::string tile =
                    cellspot::celltiles::cellTile(*db, points, address, named.filter);
                times.push_back(milliseconds(Clock::now() - start));
                mostBytes = std::max(mostBytes, tile.size());
                mostFeatures = std::max(mostFeatures, featuresIn(tile));
                const auto anchorStart = Clock::now();
                (void)anchorCount(*db, address);
                anchors.push_back(milliseconds(Clock::now() - anchorStart));
            }
            const double p99 = percentile(times, 0.99);
            const double anchor = percentile(anchors, 0.99);
            std::printf("%-9s  %4d  %5zu  %6.2f  %6.2f  %6.2f  %12zu  %9zu  %13.2f  %9.2f\n",
                        named.name, zoom, times.size(), percentile(times, 0.5), p99,
                        percentile(times, 1.0), mostFeatures, mostBytes, anchor,
                        anchor > 0 ? p99 / anchor : 0.0);
        }
    }
    return 0;
}
