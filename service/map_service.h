#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "service/assets.h"
#include "service/lookup_pool.h"
#include "service/service_settings.h"

namespace httplib {
class Server;
}

// The map service: opens the sealed token of a map address, looks the cell up and
// answers with a page that shows it on a map; also a JSON API for scripts.
namespace cellspot::service {

struct ServiceConfig {
    std::u16string sealingKey;
    std::string databasePath;
    TileSource tiles;
    int gnbBits = celldb::kDefaultGnbBits;
    std::string leafletFolder = "/usr/share/javascript/leaflet";
};

class MapService {
  public:
    explicit MapService(ServiceConfig config);
    MapService(const MapService&) = delete;
    MapService& operator=(const MapService&) = delete;
    MapService(MapService&&) = delete;
    MapService& operator=(MapService&&) = delete;
    ~MapService();

    // Binds the address (port 0: any free port); the reason when it cannot.
    [[nodiscard]] std::optional<std::string> bind(const ListenAddress& address);
    [[nodiscard]] int port() const { return port_; }

    // Serves until stop(), on this thread or on one of its own.
    void run();
    void start();
    void stop();

  private:
    void registerRoutes();

    ServiceConfig config_;
    Assets assets_;
    LookupPool lookups_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace cellspot::service
