#pragma once

#include <optional>
#include <string>
#include <variant>

// The OpenCellID access token: a secret of the user's, never shown, logged, stored in the
// database or passed on a command line.
namespace cellspot::update {

inline constexpr const char* kTokenVariable = "CELLSPOT_OPENCELLID_TOKEN";

struct TokenError {
    std::string message;  // never holds the token
};

// The token from CELLSPOT_OPENCELLID_TOKEN, else the file given, else
// $XDG_CONFIG_HOME/cellspot/opencellid-token (~/.config when unset). A file that others
// may read or write is refused, as ssh refuses a readable key; so is a token that is
// empty or holds anything but printable ASCII. Surrounding white space is dropped.
[[nodiscard]] std::variant<std::string, TokenError> loadToken(
    const std::optional<std::string>& tokenFile);

// Where the token file is looked for when none is given.
[[nodiscard]] std::string defaultTokenFile();

}  // namespace cellspot::update
