#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "clock.h"

// Sealed tokens: a text enciphered with RC4 under a key derived through MD5 from a
// shared key and a 4-character prefix, guarded by a 16-digit check and an expiry stamp,
// written as the prefix followed by Base64 without "=". The map service opens the same
// tokens, so every byte of the format is fixed.
namespace cellspot {

inline constexpr std::u16string_view kDecodeOperation = u"DECODE";
inline constexpr std::u16string_view kEncodeOperation = u"ENCODE";

// Seals str when operation is anything but exactly "DECODE", opens it otherwise.
// Returns the token, the opened text, or the empty text for a refusal: a str of fewer
// than 4 code units, a token that does not open under key, fails its check or has
// expired. Never throws for any input.
[[nodiscard]] std::u16string uc_authcode(std::u16string_view str, std::u16string_view operation,
                                         std::u16string_view key,
                                         const Clock& clock = systemClock());

// Seals str with a given prefix instead of one drawn from the clock; the empty text
// when str has fewer than 4 code units.
[[nodiscard]] std::u16string sealWithPrefix(std::u16string_view str, std::u16string_view key,
                                            std::u16string_view prefix);

// Opens token as of the Unix time now; the empty text for any refusal.
[[nodiscard]] std::u16string openAt(std::u16string_view token, std::u16string_view key,
                                    std::int64_t now);

// Seconds since 1970-01-01 00:00:00 UTC.
[[nodiscard]] std::int64_t php_time(const Clock& clock = systemClock());

// "0.<milliseconds, zero-filled on the right to 8 digits> <php_time>", the text each
// sealing draws its prefix from.
[[nodiscard]] std::u16string microtime(const Clock& clock = systemClock());

// The prefix a sealing takes from a microtime text: the last 4 digits of its digest.
[[nodiscard]] std::u16string tokenPrefix(std::u16string_view microtimeText);

// p when p is greater than q, otherwise q.
template <typename T>
[[nodiscard]] constexpr T MaxOf(T p, T q) {
    return p > q ? p : q;
}

}  // namespace cellspot
