#include "embedded_service.h"

#include <cstdio>

#include "celldb/database_path.h"
#include "core/settings.h"

std::unique_ptr<cellspot::service::MapService> startEmbeddedService(
    const WindowSettings& settings) {
    if (settings.mapBase != cellspot::kDefaultMapBase) {
        return nullptr;
    }
    auto mapService =
        std::make_unique<cellspot::service::MapService>(cellspot::service::ServiceConfig{
            settings.sealingKey, cellspot::celldb::databasePath(),
            cellspot::service::tileSourceFromEnvironment(), settings.gnbBits});
    if (const auto error = mapService->bind({"127.0.0.1", cellspot::service::kDefaultPort})) {
        std::fprintf(stderr, "cellspot: using the map service already on port %d\n",
                     cellspot::service::kDefaultPort);
        return nullptr;
    }
    mapService->start();
    return mapService;
}
