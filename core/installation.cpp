/*
 * Derives the installation identifier by hashing a prefixed machine id, which is read anew on each
 * call.
 */
#include "installation.h"

#include <unistd.h>

#include <array>
#include <fstream>

#include "md5.h"

namespace cellspot {
namespace {

constexpr std::string_view kApplicationPrefix = "CellSpot installation ";

// A file that cannot be opened gives an empty line, which sends machineId on to its next source.
std::string firstLineOf(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace

std::u16string installationText(std::string_view machineId) {
    const std::string text = std::string(kApplicationPrefix) + std::string(machineId);
    return {text.begin(), text.end()};
}

std::string machineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (std::string id = firstLineOf(path); !id.empty()) {
            return id;
        }
    }
    // gethostname may leave a cut-off name unterminated; the zeroed array, with its last byte held
    // back from the call, still ends the text.
    std::array<char, 256> host{};
    if (gethostname(host.data(), host.size() - 1) == 0) {
        return host.data();
    }
    return "unknown";
}

std::u16string installationId() {
    return Php_MD5(installationText(machineId()));
}

}  // namespace cellspot
