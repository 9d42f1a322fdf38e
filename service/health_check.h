#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether the service on a port is a CellSpot map service with the same proof key (this
// user's secret, see proof_key.h): it seals the caller's random challenge, and only the
// same key opens the seal to it again. Any other program there, or a service of another
// user, fails the check.
namespace cellspot::service {

inline constexpr std::string_view kHealthPath = "/health";

// The challenge a caller sends: letters and digits, 8 to 64 of them.
[[nodiscard]] bool isChallenge(std::string_view challenge);

// The service's answer to a challenge.
[[nodiscard]] std::string sealChallenge(std::string_view challenge, std::u16string_view key);

// Asks the service on 127.0.0.1:port, within about a second.
[[nodiscard]] bool isOurServiceOn(int port, std::u16string_view key);

}  // namespace cellspot::service
