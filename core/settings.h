#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Settings read from the environment, with the built-in defaults behind them.
namespace cellspot {

inline constexpr const char* kSealingKeyVariable = "CELLSPOT_SEALING_KEY";
inline constexpr const char* kMapBaseVariable = "CELLSPOT_MAP_BASE";

// Shared with the map service; never printed, logged or taken from the command line.
inline constexpr std::u16string_view kDefaultSealingKey = u"cellmap2026";
// Where our own map service listens.
inline constexpr std::u16string_view kDefaultMapBase = u"http://127.0.0.1:8437";

// A setting that is set but cannot be used. Its value is never part of the message.
struct SettingError {
    std::string variable;
    std::string reason;

    [[nodiscard]] std::string message() const;
};

// The setting's text, or why the environment's value cannot be used. An unset or empty
// variable gives the built-in default; a value that is not valid UTF-8 is an error, never
// a silent fall back to the default (a user who set a private key must not get tokens
// sealed with the public one).
using SettingValue = std::variant<std::u16string, SettingError>;

// Why a setting that names a path or an address cannot be used (its value is not valid
// UTF-8); nullopt when it is unset or usable.
[[nodiscard]] std::optional<SettingError> checkUtf8Setting(const char* variable);

// The key tokens are sealed and opened with.
[[nodiscard]] SettingValue sealingKey();

// The map service's scheme and host, without a trailing slash.
[[nodiscard]] SettingValue mapBase();

}  // namespace cellspot
