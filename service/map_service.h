#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "basemap/basemap_files.h"
#include "basemap/tile_package.h"
#include "cellsearch/cell_search.h"
#include "core/clock.h"
#include "core/user_files.h"
#include "places/place_source.h"
#include "service/answer_cache.h"
#include "service/assets.h"
#include "service/cell_layer.h"
#include "service/lookup_pool.h"
#include "service/package_tiles.h"
#include "service/region_tiles.h"
#include "service/service_settings.h"
#include "service/submission_writer.h"
#include "streets/street_finder.h"
#include "web/http_message.h"
#include "web/http_server.h"

// The map service: opens the sealed token of a map address, looks the cell up and
// answers with a page that shows it on a map; also a JSON API for scripts.
namespace cellspot::service {

struct ServiceConfig {
    std::u16string sealingKey;
    std::string databasePath;
    TileSource tiles;
    int gnbBits = celldb::kDefaultGnbBits;
    std::string leafletFolder = "/usr/share/javascript/leaflet";
    // Where the place boundaries (places.bin) and the basemap's layers (basemap/) are.
    std::string openDataFolder = places::PlaceSource::dataFolder();
    std::vector<std::string> extraHostNames{};  // Host names answered besides loopback ones
    bool acceptSubmissions = false;             // POST /v2/geosubmit also when not on loopback
    // Past this many stored observations, submissions are refused (507).
    std::uint64_t mostObservations = kDefaultMostObservations;
    web::ServerLimits limits{};
    // What /health proves the service with (see proof_key.h); empty: it proves nothing.
    std::u16string proofKey{};
    // Where fetched map regions (*.pmtiles) are, served at /regions/ID/{z}/{x}/{y}.
    std::string regionsFolder = userDataFile("maps");
    // Today's date for the pages' data-age warnings and the dates of the submission
    // tally; outlives the service.
    const Clock* clock = &systemClock();
};

class MapService final : public web::RequestHandler {
  public:
    explicit MapService(ServiceConfig config);
    MapService(const MapService&) = delete;
    MapService& operator=(const MapService&) = delete;
    MapService(MapService&&) = delete;
    MapService& operator=(MapService&&) = delete;
    ~MapService() override;

    // Binds the address (port 0: any free port); the reason when it cannot.
    [[nodiscard]] std::optional<std::string> bind(const ListenAddress& address);
    [[nodiscard]] int port() const { return server_.port(); }
    // What the service could not set up (a tile package it cannot read, a missing basemap),
    // for the front end to report; the service runs without it.
    [[nodiscard]] const std::vector<std::string>& problems() const { return problems_; }
    // Why the tile package the settings name cannot be read (the file now at its path);
    // nullopt when it can (or none is named).
    [[nodiscard]] std::optional<std::string> tilePackageProblem() const {
        return packageTiles_.currentProblem();
    }

    // Serves until stop(), on this thread or on threads of its own.
    void run();
    void start();
    void stop();

    // One request answered whole, wherever the server would answer it.
    [[nodiscard]] web::HttpResponse handle(const web::HttpRequest& request);

    [[nodiscard]] bool acceptsBody(std::string_view method, std::string_view path) const override;
    // Files kept in memory, answers kept from before, and refusals of other host names.
    [[nodiscard]] web::SharedResponse answerAtOnce(const web::HttpRequest& request) override;
    // Lookups of single cells on one lane; the work whose cost a client chooses (many
    // cells, areas, tile packages) on another, so it cannot hold the map pages up.
    [[nodiscard]] std::size_t laneOf(const web::HttpRequest& request) const override;
    [[nodiscard]] web::HttpResponse answer(const web::HttpRequest& request) override;

  private:
    [[nodiscard]] web::HttpResponse answerInMemory(const web::HttpRequest& request) const;
    [[nodiscard]] web::HttpResponse route(const web::HttpRequest& request);
    [[nodiscard]] web::HttpResponse mapPage(const web::HttpRequest& request);
    [[nodiscard]] web::HttpResponse cellApi(const web::HttpRequest& request);
    [[nodiscard]] web::HttpResponse cellsApi(const web::HttpRequest& request);
    [[nodiscard]] web::HttpResponse geolocateApi(const web::HttpRequest& request);
    [[nodiscard]] web::HttpResponse geosubmitApi(const web::HttpRequest& request);
    [[nodiscard]] web::HttpResponse health(const web::HttpRequest& request) const;
    [[nodiscard]] web::HttpResponse asset(std::string_view name) const;
    [[nodiscard]] web::HttpResponse basemapLayer(std::string_view name) const;
    [[nodiscard]] web::HttpResponse packageTile(const web::HttpRequest& request);
    [[nodiscard]] web::HttpResponse regionTile(const web::HttpRequest& request);
    // The vector maps among the tile package and regions, for street names.
    [[nodiscard]] std::vector<streets::VectorMap> vectorMaps();
    // The tile packages and regions the page may show, for its offlineLayers.
    [[nodiscard]] std::vector<OfflineLayer> offlineLayers();
    // Changes when a kept page may be stale: the database or the regions changed.
    [[nodiscard]] std::int64_t nowSeconds() const;
    [[nodiscard]] std::uint64_t pageGeneration();
    // Changes when a kept tile may be stale: the package or the regions changed.
    [[nodiscard]] std::uint64_t tileGeneration();
    [[nodiscard]] AnswerCache& tileAnswers(const web::HttpRequest& request);

    ServiceConfig config_;
    std::vector<std::string> problems_;  // before the parts that add to it
    Assets assets_;
    basemap::BasemapFiles basemap_;
    PackageTiles packageTiles_;
    RegionTiles regionTiles_;
    places::PlaceSource places_;
    streets::StreetFinder streets_;
    LookupPool lookups_;
    SubmissionWriter submissions_;
    AnswerCache answers_;
    // Tiles as sent, so a tile asked for again waits for no lane: gzip answers apart, for
    // clients that accept gzip only.
    AnswerCache tileAnswers_;
    AnswerCache gzipTileAnswers_;
    CellLayer cellLayer_;
    cellsearch::PlaceResolver placeNames_;  // answered by places_'s finder, not read again
    std::string listenHost_ = "127.0.0.1";
    web::HttpServer server_;
};

}  // namespace cellspot::service
