/*
 * Finds the access token and refuses one that is malformed. The environment is tried first, then a
 * file, and text from either source passes through the same trimming and checks. Failures come
 * back as messages that name the source but leave out the text found there.
 */
#include "download_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/user_files.h"

namespace cellspot::update {
namespace {

constexpr std::size_t kMaxTokenLength = 512;

std::string trimmed(std::string text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.back())) {
        text.pop_back();
    }
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    return {first, text.end()};
}

std::variant<std::string, TokenError> checked(std::string token, const std::string& origin) {
    token = trimmed(std::move(token));
    if (token.empty()) {
        return TokenError{origin + " holds no token"};
    }
    // Inner blanks and line breaks fail here, so two lines are refused. Bytes from 0x80 up fail
    // whether char is signed or not: they are either negative or above the limit.
    const bool printable =
        std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (!printable || token.size() > kMaxTokenLength) {
        return TokenError{origin + " does not hold a token (printable ASCII, at most " +
                          std::to_string(kMaxTokenLength) + " characters, one line)"};
    }
    return token;
}

// O_NONBLOCK keeps open() from waiting on a FIFO without a writer; the file type is tested
// afterwards.
std::variant<std::string, TokenError> readTokenFile(const std::string& path) {
    // The checks are made on what was opened, not on the name.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return TokenError{"cannot read the token file " + path + ": " + std::strerror(errno)};
    }
    struct stat info {};
    std::string token;
    std::string problem;
    // Mode 0644 leaves 044 after the group and other mask and is refused; 0600 leaves 0.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "the token file " + path + " is not a regular file";
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = "the token file " + path +
                  " may be read or changed by other users; make it yours alone with: chmod 600 " +
                  path;
    } else {
        // Two bytes over the limit leave room for "\r\n" after 512 characters, and let a longer
        // token show as too long instead of being cut to fit.
        std::array<char, kMaxTokenLength + 2> buffer{};
        const ssize_t length = read(descriptor, buffer.data(), buffer.size());
        if (length < 0) {
            problem = "cannot read the token file " + path + ": " + std::strerror(errno);
        } else {
            token.assign(buffer.data(), static_cast<std::size_t>(length));
        }
    }
    // Each branch above only records its problem, so the descriptor is closed on every path.
    close(descriptor);
    if (!problem.empty()) {
        return TokenError{problem};
    }
    return checked(std::move(token), "the token file " + path);
}

}  // namespace

std::string defaultTokenFile() {
    return userConfigFile("opencellid-token");
}

std::variant<std::string, TokenError> loadToken(const std::optional<std::string>& tokenFile) {
    // An empty variable counts as unset, but one holding only blanks is an error and does not fall
    // back to the file.
    if (const char* value = std::getenv(kTokenVariable); value != nullptr && *value != 0) {
        return checked(value, kTokenVariable);
    }
    const std::string path = tokenFile.value_or(defaultTokenFile());
    // Only the default path gets this hint; a missing file that the caller named is reported by
    // readTokenFile().
    if (!tokenFile && access(path.c_str(), F_OK) != 0) {
        return TokenError{std::string("no OpenCellID token: set ") + kTokenVariable +
                          " or write it to " + path +
                          " (chmod 600). Get a free token by signing up at opencellid.org"};
    }
    return readTokenFile(path);
}

}  // namespace cellspot::update
