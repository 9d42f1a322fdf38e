/*
 * Answers requests for vector tiles of the database's cells. A request is checked, borrows a
 * database connection, takes the cell points shared by all requests, draws the tile and keeps the
 * answer by generation, so that a repeat can be served from the cache. Idle connections and the
 * shared points have a mutex each, and neither is held while a database is opened or read.
 */
#include "cell_layer.h"

#include <exception>

#include "basemap/tile_package.h"
#include "celltiles/cell_tile.h"
#include "web/query_string.h"
#include "web/worker_lane.h"

namespace cellspot::service {
namespace {

constexpr std::string_view kMvtSuffix = ".mvt";
constexpr const char* kMvtType = "application/vnd.mapbox-vector-tile";

web::HttpResponse refused(const std::string& reason) {
    return {400, "text/plain; charset=utf-8", reason, {}};
}

constexpr std::size_t kTileBudget = 64UL << 20;

}  // namespace

// watch_ is given the member because the parameter has been moved from by then; databasePath_ must
// therefore be declared before watch_.
CellLayer::CellLayer(std::string databasePath, int gnbBits, std::size_t loops)
    : databasePath_(std::move(databasePath)),
      gnbBits_(gnbBits),
      tiles_(kTileBudget, loops),
      watch_(databasePath_) {}

CellLayer::Connection CellLayer::borrow(std::uint64_t generation) {
    {
        const std::lock_guard lock(mutex_);
        // Connections of another generation are closed here, which is why giveBack can take any
        // connection without a check.
        std::erase_if(idle_, [&](const Connection& c) { return c.generation != generation; });
        if (!idle_.empty()) {
            Connection connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    // Opened outside the lock, so others can borrow meanwhile. If the database cannot be opened,
    // the built-in sample stands in.
    auto opened = celldb::CellDatabase::openForLookup(databasePath_);
    return {std::make_unique<celldb::CellDatabase>(opened ? std::move(*opened)
                                                          : celldb::CellDatabase::sample()),
            generation};
}

void CellLayer::giveBack(Connection connection) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
}

// The first thread to see new content puts a future in points_ and reads outside the lock; later
// ones find that future and wait on it, so the points are read once per content, not once per
// request.
CellLayer::SharedPoints CellLayer::pointsOf(const celldb::CellDatabase& database) {
    const std::uint64_t content = watch_.lookNow().content;
    std::promise<SharedPoints> reading;
    std::shared_future<SharedPoints> points;
    bool readsThem = false;
    {
        const std::lock_guard lock(pointsMutex_);
        if (!points_ || points_->content != content) {
            points_ = ContentPoints{content, reading.get_future().share()};
            readsThem = true;
        }
        points = points_->points;
    }
    if (readsThem) {
        try {
            reading.set_value(std::make_shared<const celltiles::CellPoints>(
                celltiles::CellPoints::read(database)));
        } catch (...) {
            // Those waiting fail as this request does; the next request tries again.
            reading.set_exception(std::current_exception());
            const std::lock_guard lock(pointsMutex_);
            // Another thread may have put newer content here during the read; that entry must
            // stay.
            if (points_ && points_->content == content) {
                points_.reset();
            }
        }
    }
    return points.get();
}

// Reads the points in the background before a tile needs them. Further calls do nothing.
void CellLayer::prepare() {
    std::call_once(prepareOnce_, [this] {
        preparing_ = std::jthread([this] {
            web::WorkerLane::lowerThisThread();
            try {
                // A connection of no generation: the first tile's borrow lets it go.
                Connection connection = borrow(0);
                (void)pointsOf(*connection.database);
                giveBack(std::move(connection));
            } catch (const std::exception&) {
                // The first tile asked for tries again, and its answer says what was wrong.
            }
        });
    });
}

// The key is the whole target with its query, so the same filter written in another order is a
// separate entry.
web::SharedResponse CellLayer::kept(const web::HttpRequest& request, std::uint64_t generation) {
    return tiles_.find(request.target, generation, request.loop);
}

web::HttpResponse CellLayer::answer(const web::HttpRequest& request, std::uint64_t generation) {
    // The path must begin with the prefix: only its length is used here, and substr throws on a
    // shorter path.
    std::string_view zxy = std::string_view(request.path).substr(kCellTilesPrefix.size());
    if (!zxy.ends_with(kMvtSuffix)) {
        return refused("a cell tile's address is /cells/{z}/{x}/{y}.mvt");
    }
    zxy.remove_suffix(kMvtSuffix.size());
    const auto address = basemap::parseTileCoordinates(zxy);
    if (!address) {
        return refused("no such tile: " + std::string(zxy));
    }
    // Bad addresses and filters are refused before a connection is borrowed, and refusals are not
    // cached.
    auto filter = celltiles::readCellFilter(web::parseQuery(request.query));
    if (const auto* reason = std::get_if<std::string>(&filter)) {
        return refused(*reason);
    }
    Connection connection = borrow(generation);
    celltiles::CellTileOptions options;
    options.gnbBits = gnbBits_;
    const SharedPoints points = pointsOf(*connection.database);
    std::string tile = celltiles::cellTile(*connection.database, *points, *address,
                                           std::get<celltiles::CellFilter>(filter), options);
    // If drawing throws, this is skipped and the connection is simply closed.
    giveBack(std::move(connection));
    web::HttpResponse response{200, kMvtType, std::move(tile), {}};
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    // The header is added first so that the kept copy carries it too. The cache drops the answer
    // if it has already moved on to a newer generation.
    tiles_.keep(request.target, generation, std::make_shared<const web::HttpResponse>(response));
    return response;
}

}  // namespace cellspot::service
