#pragma once

#include <memory>
#include <string>

#include "service/map_service.h"
#include "ui/window_settings.h"

// When the window uses the built-in map address, it serves the map pages itself, so the
// first "马上定位" shows a map with nothing else to start. A CellSpot service with the
// same key already on the port (a running "cellspot-cli serve") answers instead; when
// anything else holds the port, the window serves on a free port and its map addresses
// go there.
struct EmbeddedService {
    std::unique_ptr<cellspot::service::MapService> service;  // nullptr: none of its own
    std::u16string mapBase;                                  // where map addresses go
};

[[nodiscard]] EmbeddedService startEmbeddedService(const WindowSettings& settings);
