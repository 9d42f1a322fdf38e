#pragma once

#include <string>
#include <string_view>

// Settings read from the environment, with the built-in defaults behind them.
namespace cellspot {

inline constexpr const char* kSealingKeyVariable = "CELLSPOT_SEALING_KEY";
inline constexpr const char* kMapBaseVariable = "CELLSPOT_MAP_BASE";

// Shared with the map service; never printed, logged or taken from the command line.
inline constexpr std::u16string_view kDefaultSealingKey = u"cellmap2026";
// Where our own map service listens.
inline constexpr std::u16string_view kDefaultMapBase = u"http://127.0.0.1:8437";

// The key tokens are sealed and opened with.
[[nodiscard]] std::u16string sealingKey();

// The map service's scheme and host, without a trailing slash.
[[nodiscard]] std::u16string mapBase();

}  // namespace cellspot
