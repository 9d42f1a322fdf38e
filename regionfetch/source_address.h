#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The address of a remote tile archive, and the form of it that may be shown or stored.
namespace cellspot::regionfetch {

// The setting that names the default source of `map get`.
inline constexpr const char* kMapSourceVariable = "CELLSPOT_MAP_SOURCE";

struct SourceAddress {
    std::string address;  // as given, for the requests
    // scheme://host[:port]/path: without user name, password, query or fragment, which may
    // hold a key.
    std::string shown;
    // Parts of the address that must never appear in a message (password, query, and each
    // query value as written and decoded).
    std::vector<std::string> secrets;
    // A PMTiles file on this machine, read in place of an address (map get --from FILE).
    std::string localPath;
};

// Parses an http:// or https:// address. Fails with a sentence (never quoting a password
// or a query) for another scheme, a missing host, or text that is no URL.
[[nodiscard]] std::variant<SourceAddress, std::string> parseSourceAddress(std::string_view text);

// A file on this machine as a source: its absolute path is what is shown. Fails with a
// sentence when the file does not exist or is no regular file.
[[nodiscard]] std::variant<SourceAddress, std::string> localSource(std::string_view path);

// Whether the text is an address (SCHEME://…, whatever the scheme) rather than a file.
[[nodiscard]] bool looksLikeAddress(std::string_view text);

// The text with every secret of the address, in any letter case, written as "…".
[[nodiscard]] std::string withoutSecrets(std::string text, const SourceAddress& source);

}  // namespace cellspot::regionfetch
