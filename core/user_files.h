#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where this user's own CellSpot files go, and secrets made for them.
namespace cellspot {

// $XDG_CACHE_HOME/cellspot, or ~/.cache/cellspot when that is not an absolute path.
[[nodiscard]] std::string userCacheFolder();

// $XDG_CONFIG_HOME/cellspot/NAME, or ~/.config/cellspot/NAME when that is not an
// absolute path.
[[nodiscard]] std::string userConfigFile(std::string_view name);

// $XDG_DATA_HOME/cellspot/NAME, or ~/.local/share/cellspot/NAME when that is not an
// absolute path.
[[nodiscard]] std::string userDataFile(std::string_view name);

// `length` characters drawn from `alphabet` by the system's random source.
[[nodiscard]] std::string randomText(std::string_view alphabet, std::size_t length);

}  // namespace cellspot
