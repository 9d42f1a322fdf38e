#pragma once

#include <memory>
#include <string>

#include "service/map_service.h"

// The map service the window uses on this machine.
namespace cellspot::service {

struct LocalService {
    std::unique_ptr<MapService> service;  // nullptr: another CellSpot service answers
    int port = 0;                         // where the window's map addresses go
    std::string notice;                   // what the user should know, if anything
};

// Serves on the preferred port; or uses the CellSpot service that proves itself with the
// config's proof key (this user's own); or, when another program holds the port, serves
// on a free one and says so.
[[nodiscard]] LocalService startLocalService(ServiceConfig config, int preferredPort);

}  // namespace cellspot::service
