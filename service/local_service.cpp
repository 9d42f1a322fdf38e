#include "local_service.h"

#include "service/health_check.h"

namespace cellspot::service {

LocalService startLocalService(ServiceConfig config, int preferredPort) {
    const std::u16string key = config.proofKey;
    auto service = std::make_unique<MapService>(std::move(config));
    if (!service->bind({"127.0.0.1", preferredPort})) {
        service->start();
        return {std::move(service), preferredPort, {}};
    }
    if (!key.empty() && isOurServiceOn(preferredPort, key)) {
        return {nullptr, preferredPort,
                "using the CellSpot map service already on port " + std::to_string(preferredPort)};
    }
    if (const auto error = service->bind({"127.0.0.1", 0})) {
        return {nullptr, preferredPort, *error};
    }
    service->start();
    const int port = service->port();
    return {std::move(service), port,
            "port " + std::to_string(preferredPort) +
                " is held by another program (or a CellSpot service of another user); the "
                "map service runs on port " +
                std::to_string(port) + " instead"};
}

}  // namespace cellspot::service
