/*
 * Decides where map addresses lead and, for the built-in base, starts the local service behind
 * them. Problems are printed to stderr and the window still gets a base address.
 */
#include "embedded_service.h"

#include <cstdio>

#include "celldb/database_path.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "service/local_service.h"
#include "service/proof_key.h"

EmbeddedService startEmbeddedService(const WindowSettings& settings) {
    // Any other base is used as it stands: no key is loaded and no service started.
    if (settings.mapBase != cellspot::kDefaultMapBase) {
        return {nullptr, settings.mapBase};
    }
    cellspot::service::ServiceConfig config{settings.sealingKey, cellspot::celldb::databasePath(),
                                            cellspot::service::tileSourceFromEnvironment(),
                                            settings.gnbBits};
    // Without this user's key the window uses no service it did not start.
    const auto proofKey = cellspot::service::loadProofKey(cellspot::service::defaultProofKeyFile());
    // The variant holds either a problem text or the key; on a problem, config.proofKey keeps its
    // default.
    if (const auto* problem = std::get_if<std::string>(&proofKey)) {
        std::fprintf(stderr, "cellspot: %s\n", problem->c_str());
    } else {
        config.proofKey = std::get<std::u16string>(proofKey);
    }
    cellspot::service::LocalService local =
        cellspot::service::startLocalService(std::move(config), cellspot::service::kDefaultPort);
    // The service may be null, yet the port and notice are still used below.
    if (local.service) {
        for (const std::string& problem : local.service->problems()) {
            std::fprintf(stderr, "cellspot: %s\n", problem.c_str());
        }
    }
    if (!local.notice.empty()) {
        std::fprintf(stderr, "cellspot: %s\n", local.notice.c_str());
    }
    // A service on another port needs a loopback base with that port number.
    const std::u16string base =
        local.port == cellspot::service::kDefaultPort
            ? settings.mapBase
            : u"http://127.0.0.1:" + cellspot::fromUtf8(std::to_string(local.port)).text;
    return {std::move(local.service), base};
}
