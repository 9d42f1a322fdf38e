#include "user_files.h"

#include <cstdlib>
#include <random>

namespace cellspot {

std::string userConfigFile(std::string_view name) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && *configHome == '/') {
        return std::string(configHome) + "/cellspot/" + std::string(name);
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.config/cellspot/" + std::string(name);
}

std::string randomText(std::string_view alphabet, std::size_t length) {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        text += alphabet[pick(device)];
    }
    return text;
}

}  // namespace cellspot
