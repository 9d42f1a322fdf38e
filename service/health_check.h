#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether the service on a port is a CellSpot map service with the same proof key (this
// user's secret, see proof_key.h): it seals the caller's random challenge together with the
// port it listens on, and only the same key opens the seal to them again. Any other program
// there, a service of another user, or a program that relays the challenge to a CellSpot
// service on another port, fails the check.
namespace cellspot::service {

inline constexpr std::string_view kHealthPath = "/health";

// The challenge a caller sends: letters and digits, 8 to 64 of them.
[[nodiscard]] bool isChallenge(std::string_view challenge);

// The proof of a service listening on `port`: the challenge and the port sealed together.
[[nodiscard]] std::string sealChallenge(std::string_view challenge, int port,
                                        std::u16string_view key);

// Asks the service on 127.0.0.1:port, within about a second; true only when its answer
// names that port and its proof opens with the key to this challenge and that port.
[[nodiscard]] bool isOurServiceOn(int port, std::u16string_view key);

// What identifies a database file to the health proof: its absolute path with links
// resolved, so that two spellings of one file agree.
[[nodiscard]] std::string databaseIdentity(const std::string& path);

// The proof that a service on `port` serves the database of that identity: the challenge,
// the port and the identity sealed together.
[[nodiscard]] std::string sealDatabase(std::string_view challenge, int port,
                                       std::string_view database, std::u16string_view key);

enum class ServiceOnPort {
    NotOurs,          // no CellSpot service of this key answers there
    SameDatabase,     // ours, serving the database of the identity asked about
    AnotherDatabase,  // ours, serving another database (or not saying which)
};

// As isOurServiceOn, and whether the service serves the database of that identity.
[[nodiscard]] ServiceOnPort checkServiceOn(int port, std::u16string_view key,
                                           std::string_view database);

}  // namespace cellspot::service
