#include "proof_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/user_files.h"
#include "core/utf8.h"
#include "files/private_folder.h"

namespace cellspot::service {
namespace {

constexpr std::size_t kKeyLength = 64;  // hexadecimal digits: 256 bits

std::string randomKey() {
    return randomText("0123456789abcdef", kKeyLength);
}

std::string systemError(const std::string& what, const std::string& path) {
    return "cannot " + what + " the service key file " + path + ": " + std::strerror(errno);
}

// Writes a new key beside the path and links it there, so that a reader never sees half a
// key; false when another process made it first.
std::variant<bool, std::string> makeKeyFile(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // The folder holds the key: the user's alone, whatever the umask.
    if (auto problem = files::makePrivateFolders(folder)) {
        return *problem;
    }
    const std::string draft = path + ".new-" + std::to_string(::getpid());
    const int descriptor = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return systemError("make", draft);
    }
    const std::string key = randomKey() + "\n";
    // Synced before it is linked: after a crash the name holds the whole key or nothing.
    const bool written =
        ::write(descriptor, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
        ::fsync(descriptor) == 0;
    ::close(descriptor);
    const bool linked = written && ::link(draft.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    ::unlink(draft.c_str());
    if (!written) {
        return systemError("write", draft);
    }
    if (!linked && linkError != EEXIST) {
        errno = linkError;
        return systemError("make", path);
    }
    return linked;
}

std::variant<std::u16string, std::string> readKeyFile(const std::string& path) {
    // The checks are made on what was opened, not on the name.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return systemError("read", path);
    }
    struct stat info {};
    std::array<char, kKeyLength + 2> buffer{};
    ssize_t length = -1;
    std::string problem;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "the service key file " + path + " is not a regular file";
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::geteuid()) {
        problem = "the service key file " + path +
                  " may be read or changed by others; remove it, and a new one is made";
    } else {
        length = ::read(descriptor, buffer.data(), buffer.size());
    }
    ::close(descriptor);
    if (!problem.empty()) {
        return problem;
    }
    std::string key(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) {
        key.pop_back();
    }
    if (key.size() != kKeyLength ||
        !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return "the service key file " + path +
               " does not hold a key; remove it, and a new one is made";
    }
    return fromUtf8(key).text;
}

}  // namespace

std::string defaultProofKeyFile() {
    return userConfigFile("service-key");
}

std::variant<std::u16string, std::string> loadProofKey(const std::string& path) {
    if (::access(path.c_str(), F_OK) != 0) {
        const auto made = makeKeyFile(path);
        if (const auto* problem = std::get_if<std::string>(&made)) {
            return *problem;
        }
    }
    return readKeyFile(path);
}

}  // namespace cellspot::service
