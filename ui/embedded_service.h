#pragma once

#include <memory>
#include <string_view>

#include "service/map_service.h"
#include "ui/window_settings.h"

// When the window uses the built-in map address, it serves the map pages itself, so the
// first "马上定位" shows a map with nothing else to start. Returns nullptr when another
// address is set, or when something (a running "cellspot-cli serve") already listens
// on the port, which then answers instead.
[[nodiscard]] std::unique_ptr<cellspot::service::MapService> startEmbeddedService(
    const WindowSettings& settings);
