#include "embedded_service.h"

#include <cstdio>

#include "celldb/database_path.h"
#include "core/settings.h"

std::unique_ptr<cellspot::service::MapService> startEmbeddedService(std::u16string_view sealingKey,
                                                                    std::u16string_view mapBase) {
    if (mapBase != cellspot::kDefaultMapBase) {
        return nullptr;
    }
    auto mapService =
        std::make_unique<cellspot::service::MapService>(cellspot::service::ServiceConfig{
            std::u16string(sealingKey), cellspot::celldb::databasePath(),
            cellspot::service::tileSourceFromEnvironment()});
    if (const auto error = mapService->bind({"127.0.0.1", cellspot::service::kDefaultPort})) {
        std::fprintf(stderr, "cellspot: using the map service already on port %d\n",
                     cellspot::service::kDefaultPort);
        return nullptr;
    }
    mapService->start();
    return mapService;
}
