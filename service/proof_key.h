#pragma once

#include <string>
#include <variant>

// The secret a map service proves itself with to the window of the same user. The key
// that seals map addresses is built in and public, so any program could answer the
// window's challenge with it; this one is made at random on first use and kept in a file
// only its user may read.
namespace cellspot::service {

// $XDG_CONFIG_HOME/cellspot/service-key, or ~/.config/cellspot/service-key.
[[nodiscard]] std::string defaultProofKeyFile();

// The key from the file, made first if there is none; the reason when it cannot be read or
// made, or when others may read or change it.
[[nodiscard]] std::variant<std::u16string, std::string> loadProofKey(const std::string& path);

}  // namespace cellspot::service
