/*
 * Decides which map service the window talks to. The preferred port is tried first; only when
 * binding fails is its holder questioned, and a proven service on the same database is used in
 * place of a new one. Otherwise this service moves to a free port and the notice says why.
 */
#include "local_service.h"

#include "service/health_check.h"

namespace cellspot::service {

LocalService startLocalService(ServiceConfig config, int preferredPort) {
    // Both are copied before config is moved away, since they are needed to question the port's
    // holder.
    const std::u16string key = config.proofKey;
    const std::string database = config.databasePath;
    auto service = std::make_unique<MapService>(std::move(config));
    if (!service->bind({"127.0.0.1", preferredPort})) {
        service->start();
        return {std::move(service), preferredPort, {}};
    }
    const ServiceOnPort there =
        key.empty() ? ServiceOnPort::NotOurs
                    : checkServiceOn(preferredPort, key, databaseIdentity(database));
    if (there == ServiceOnPort::SameDatabase) {
        return {nullptr, preferredPort,
                "using the CellSpot map service already on port " + std::to_string(preferredPort)};
    }
    // Port 0 lets the system choose a free port; port() tells afterwards which one it was.
    if (const auto error = service->bind({"127.0.0.1", 0})) {
        return {nullptr, preferredPort, *error};
    }
    service->start();
    const int port = service->port();
    const std::string holder =
        there == ServiceOnPort::AnotherDatabase
            ? "the CellSpot map service on port " + std::to_string(preferredPort) +
                  " answers from another database than " + database
            : "port " + std::to_string(preferredPort) +
                  " is held by another program (or a CellSpot service of another user)";
    return {std::move(service), port,
            holder + "; this map service runs on port " + std::to_string(port) + " instead"};
}

}  // namespace cellspot::service
