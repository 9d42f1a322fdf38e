#include "user_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace cellspot {

namespace {

// `variable`/cellspot when the variable holds an absolute path, else ~/`fallback`/cellspot.
std::string userFolder(const char* variable, std::string_view fallback) {
    const char* folder = std::getenv(variable);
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

std::optional<std::string> makePrivateFolders(const std::string& folder) {
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (!part.empty() && ::mkdir(part.c_str(), S_IRWXU) == 0) {
            // mkdir's mode passes through the umask, which could take the owner's rights too.
            ::chmod(part.c_str(), S_IRWXU);
        } else if (!part.empty() && errno != EEXIST) {
            return "cannot make the folder " + part + ": " + std::strerror(errno);
        }
        if (end == std::string::npos) {
            return std::nullopt;
        }
    }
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
