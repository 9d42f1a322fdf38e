#include "cell_layer.h"

#include "basemap/tile_package.h"
#include "celltiles/cell_tile.h"
#include "web/query_string.h"

namespace cellspot::service {
namespace {

constexpr std::string_view kMvtSuffix = ".mvt";
constexpr const char* kMvtType = "application/vnd.mapbox-vector-tile";

web::HttpResponse refused(const std::string& reason) {
    return {400, "text/plain; charset=utf-8", reason, {}};
}

}  // namespace

CellLayer::CellLayer(std::string databasePath, int gnbBits)
    : databasePath_(std::move(databasePath)), gnbBits_(gnbBits) {}

CellLayer::Connection CellLayer::borrow(std::uint64_t generation) {
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(idle_, [&](const Connection& c) { return c.generation != generation; });
        if (!idle_.empty()) {
            Connection connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    auto opened = celldb::CellDatabase::openForLookup(databasePath_);
    return {std::make_unique<celldb::CellDatabase>(opened ? std::move(*opened)
                                                          : celldb::CellDatabase::sample()),
            generation};
}

void CellLayer::giveBack(Connection connection) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
}

web::SharedResponse CellLayer::kept(const web::HttpRequest& request, std::uint64_t generation) {
    return tiles_.find(request.target, generation);
}

web::HttpResponse CellLayer::answer(const web::HttpRequest& request, std::uint64_t generation) {
    std::string_view zxy = std::string_view(request.path).substr(kCellTilesPrefix.size());
    if (!zxy.ends_with(kMvtSuffix)) {
        return refused("a cell tile's address is /cells/{z}/{x}/{y}.mvt");
    }
    zxy.remove_suffix(kMvtSuffix.size());
    const auto address = basemap::parseTileCoordinates(zxy);
    if (!address) {
        return refused("no such tile: " + std::string(zxy));
    }
    auto filter = celltiles::readCellFilter(web::parseQuery(request.query));
    if (const auto* reason = std::get_if<std::string>(&filter)) {
        return refused(*reason);
    }
    Connection connection = borrow(generation);
    celltiles::CellTileOptions options;
    options.gnbBits = gnbBits_;
    std::string tile = celltiles::cellTile(*connection.database, *address,
                                           std::get<celltiles::CellFilter>(filter), options);
    giveBack(std::move(connection));
    web::HttpResponse response{200, kMvtType, std::move(tile), {}};
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    tiles_.keep(request.target, generation, std::make_shared<const web::HttpResponse>(response));
    return response;
}

}  // namespace cellspot::service
