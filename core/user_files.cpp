/*
 * Builds the paths of the user's files from the environment, and random texts. The three public
 * path functions differ only in the variable and the fallback they pass to userFolder. They only
 * compose text: no folder is created or checked.
 */
#include "user_files.h"

#include <cstdlib>
#include <random>

namespace cellspot {

namespace {

// `variable`/cellspot when the variable holds an absolute path, else ~/`fallback`/cellspot.
std::string userFolder(const char* variable, std::string_view fallback) {
    const char* folder = std::getenv(variable);
    // An unset, empty or relative value falls through to the home folder; without HOME the path
    // starts at the working folder.
    if (folder != nullptr && *folder == '/') {
        return std::string(folder) + "/cellspot";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/" + std::string(fallback) + "/cellspot";
}

std::string userFile(const char* variable, std::string_view fallback, std::string_view name) {
    return userFolder(variable, fallback) + "/" + std::string(name);
}

}  // namespace

std::string userCacheFolder() {
    return userFolder("XDG_CACHE_HOME", ".cache");
}

std::string userConfigFile(std::string_view name) {
    return userFile("XDG_CONFIG_HOME", ".config", name);
}

std::string userDataFile(std::string_view name) {
    return userFile("XDG_DATA_HOME", ".local/share", name);
}

std::string randomText(std::string_view alphabet, std::size_t length) {
    std::random_device device;
    // Both bounds are inclusive, hence size() - 1; the alphabet must not be empty, or this wraps
    // around.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        text += alphabet[pick(device)];
    }
    return text;
}

}  // namespace cellspot
