/*
 * Seals and opens tokens. Sealing builds a block of 10 expiry digits, a 16-digit check and the
 * text, enciphers it and writes the prefix before its Base64; opening reverses these steps and
 * returns the text only when each test passes. Both directions derive their keys from the shared
 * key and the prefix through the same helpers, so a change there affects both at once. uc_authcode
 * picks the direction and takes the current time or a new prefix from the clock.
 */
#include "authcode.h"

#include <cmath>
#include <limits>
#include <optional>

#include "base64.h"
#include "md5.h"
#include "numeric.h"
#include "rc4.h"
#include "text_codecs.h"

namespace cellspot {
namespace {

constexpr std::size_t kMinimumLength = 4;
constexpr std::size_t kPrefixLength = 4;
constexpr std::size_t kExpiryWidth = 10;
constexpr std::size_t kCheckWidth = 16;
// Places in the block: expiry 0 to 9, check 10 to 25, text from 26.
constexpr std::size_t kHeaderWidth = kExpiryWidth + kCheckWidth;
// readExpiry turns this into 0, so tokens sealed here do not expire.
constexpr std::u16string_view kNoExpiry = u"0000000000";

struct DerivedKeys {
    std::u16string left;   // enters the cipher key only
    std::u16string right;  // enters the check only
};

DerivedKeys deriveKeys(std::u16string_view key) {
    const std::u16string hashed = Php_MD5(key);
    return {Php_MD5(std::u16string_view(hashed).substr(0, 16)),
            Php_MD5(std::u16string_view(hashed).substr(16, 16))};
}

// The key is 64 hex digits: left, then the digest of left and prefix, so another prefix gives
// another key stream. RC4 advances its state as it runs, so each block needs a fresh cipher.
Rc4 cipherFor(const DerivedKeys& keys, std::u16string_view prefix) {
    std::u16string prefixed = keys.left;
    prefixed += prefix;
    const std::u16string cipherKey = keys.left + Php_MD5(prefixed);
    return Rc4(std::string(cipherKey.begin(), cipherKey.end()));  // hex digits are ASCII
}

std::u16string checkFor(std::u16string_view text, const DerivedKeys& keys) {
    std::u16string checked(text);
    checked += keys.right;
    return Php_MD5(checked).substr(0, kCheckWidth);
}

// Differences are gathered over the whole length instead of stopping at the first, so the time
// taken does not tell how many digits matched. block must hold offset + expected.size() bytes,
// which the header test in openAt ensures.
bool constantTimeEquals(std::u16string_view expected, const ByteArray& block, std::size_t offset) {
    unsigned difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned>(expected[i]) ^ block[offset + i];
    }
    return difference == 0;
}

// The expiry stamp as the peer reads it: the number the field starts with, rounded half
// to even, 0 (none) when it starts with no number, nullopt when it cannot be a time.
std::optional<std::int64_t> readExpiry(const ByteArray& block) {
    const std::string field(block.begin(), block.begin() + kExpiryWidth);
    const auto value = parseLeadingDecimal(field);
    if (!value) {
        return 0;
    }
    const double rounded = std::nearbyint(*value);
    constexpr double kLimit = 9.2e18;  // inside int64 with room for rounding
    // Tested before the cast, because converting a double that int64 cannot hold is undefined.
    if (!std::isfinite(rounded) || std::fabs(rounded) > kLimit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

}  // namespace

// openAt cuts off exactly 4 characters, so a prefix of another length gives a token it cannot
// open.
std::u16string sealWithPrefix(std::u16string_view str, std::u16string_view key,
                              std::u16string_view prefix) {
    if (str.size() < kMinimumLength) {
        return {};
    }
    const DerivedKeys keys = deriveKeys(key);
    std::u16string blockText(kNoExpiry);
    blockText += checkFor(str, keys);
    blockText += str;
    const ByteString plain = StrToBytes(blockText);
    ByteArray block(plain.begin(), plain.end());
    cipherFor(keys, prefix).apply(block);

    std::u16string token(prefix);
    // Padding can go because php_Base64Decode restores it: a block of 31 bytes gives 44
    // characters, 2 of them padding, so 42 follow the prefix.
    for (const char16_t c : php_Base64Encode(block)) {
        if (c != u'=') {
            token.push_back(c);
        }
    }
    return token;
}

std::u16string openAt(std::u16string_view token, std::u16string_view key, std::int64_t now) {
    if (token.size() < kMinimumLength) {
        return {};
    }
    auto block = php_Base64Decode(token.substr(kPrefixLength));
    if (!block || block->size() < kHeaderWidth) {
        return {};
    }
    const DerivedKeys keys = deriveKeys(key);
    // RC4 is its own inverse, so the same key stream deciphers the block; the header fields are
    // unreadable before this.
    cipherFor(keys, token.substr(0, kPrefixLength)).apply(*block);

    const auto expiry = readExpiry(*block);
    // A stamp equal to now counts as expired.
    if (!expiry || (*expiry != 0 && *expiry <= now)) {
        return {};
    }
    std::u16string payload = BytesToStr(std::string(block->begin() + kHeaderWidth, block->end()));
    if (!constantTimeEquals(checkFor(payload, keys), *block, kExpiryWidth)) {
        return {};
    }
    return payload;
}

std::u16string uc_authcode(std::u16string_view str, std::u16string_view operation,
                           std::u16string_view key, const Clock& clock) {
    if (operation == kDecodeOperation) {
        return openAt(str, key, php_time(clock));
    }
    return sealWithPrefix(str, key, tokenPrefix(microtime(clock)));
}

std::int64_t php_time(const Clock& clock) {
    return std::chrono::floor<std::chrono::seconds>(clock.now().time_since_epoch()).count();
}

std::u16string microtime(const Clock& clock) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // One reading of the clock: two could straddle a second and pair one second's
    // milliseconds with the next second.
    const auto sinceEpoch = clock.now().time_since_epoch();
    const auto wholeSeconds = std::chrono::floor<seconds>(sinceEpoch);
    // Rounding down keeps this within 0 to 999 even before 1970, where a cast toward zero could
    // give a negative count.
    const auto millis = std::chrono::floor<milliseconds>(sinceEpoch) - wholeSeconds;
    const std::string m = std::to_string(millis.count());
    // 123 ms at second 1700000000 gets 8 - 3 = 5 zeros: "0.12300000 1700000000".
    const auto fill = MaxOf<std::ptrdiff_t>(0, 8 - static_cast<std::ptrdiff_t>(m.size()));
    const std::string text =
        "0." + m + std::string(fill, '0') + " " + std::to_string(wholeSeconds.count());
    return {text.begin(), text.end()};
}

std::u16string tokenPrefix(std::u16string_view microtimeText) {
    return Php_MD5(microtimeText).substr(28, kPrefixLength);
}

const Clock& systemClock() {
    // Built on first use and kept until the program ends, so the returned reference can be held.
    static const SystemClock clock;
    return clock;
}

}  // namespace cellspot
