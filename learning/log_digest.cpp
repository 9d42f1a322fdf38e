/*
 * Names a log import by the SHA-256 of its bytes and shortens that name for display. logSourceName
 * joins file name, mark and digest; shownSourceName looks for the same mark and digest length, so
 * the two must change together.
 */
#include "log_digest.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace cellspot::learning {
namespace {

constexpr std::size_t kReadBytes = std::size_t{1} << 16;
constexpr std::string_view kDigestMark = " sha256:";
// SHA-256 gives 32 bytes, two hexadecimal digits each.
constexpr std::size_t kDigestDigits = 64;
constexpr std::size_t kShownDigits = 12;

std::string hexOf(const unsigned char* bytes, unsigned int length) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3f becomes "3f".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace

std::string fileDigest(const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                               &std::fclose);
    if (!file) {
        throw std::runtime_error(path + ": cannot be read: " + std::strerror(errno));
    }
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                     &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("no SHA-256 digest to name " + path + " by");
    }
    std::array<char, kReadBytes> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        EVP_DigestUpdate(context.get(), buffer.data(), got);
    }
    // fread returns 0 both at the end and on an error; without this test a partly read file would
    // get a digest.
    if (std::ferror(file.get()) != 0) {
        throw std::runtime_error(path + ": cannot be read whole: " + std::strerror(errno));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return hexOf(digest.data(), length);
}

std::string logSourceName(const std::string& fileName, const std::string& digest) {
    return fileName + std::string(kDigestMark) + digest;
}

std::string shownSourceName(const std::string& name) {
    // The last mark counts, since a file name may contain the same text.
    const std::size_t mark = name.rfind(kDigestMark);
    // For "walk.csv" the mark stands at 8 and is 8 long, so a full name has 80 characters: 80 - 8
    // - 8 = 64. The cut then falls after 8 + 8 + 12 = 28.
    if (mark == std::string::npos || name.size() - mark - kDigestMark.size() != kDigestDigits) {
        return name;
    }
    return name.substr(0, mark + kDigestMark.size() + kShownDigits) + "…";
}

}  // namespace cellspot::learning
