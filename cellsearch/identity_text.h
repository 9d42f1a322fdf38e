#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a cell identity as people write it: "460-00-22547-123456789", "46000 22547 123456789",
// an LTE ECI in hex ("0x75BCD15"), an eNB and sector ("482253-21", "482253/21"), an NR NCI,
// a CDMA SID/NID/BID triple, or named parts ("eci=0x75BCD15", "sid 13824 nid 1 bid 3456").
// Parts are parted by '-', spaces, ',', ':', '/', ';', '=' (and their full-width forms); each
// part is decimal, hex with 0x, or hex with a letter a to f in it.
namespace cellspot::cellsearch {

inline constexpr std::int64_t kAnyValue = -1;

// One way to read the text: the values it fixes (kAnyValue for those it leaves open) and the
// radio it names ("" for any).
struct Reading {
    std::string summary;  // what was understood: "LTE ECI 0x75BCD15 = eNB 482253, sector 21"
    std::string radio;    // GSM, UMTS, LTE, NR, CDMA or ""
    std::int64_t mcc = kAnyValue;
    std::int64_t mnc = kAnyValue;  // the SID for CDMA
    std::int64_t area = kAnyValue;
    std::int64_t cell = 0;

    [[nodiscard]] bool fullKey() const { return mcc >= 0 && mnc >= 0 && area >= 0; }
};

struct IdentityText {
    std::vector<Reading> readings;  // most likely first; several when the text is ambiguous
    std::string problem;            // why nothing was read; empty when readings has some
};

// Every reading of the text; NR cell identities split with gnbBits (22 to 32). Text with no
// digit in it gives no reading and no problem: it may be a place name.
[[nodiscard]] IdentityText readIdentityText(std::string_view text, int gnbBits = 24);

// Whether the text has any ASCII digit, i.e. is meant as a cell identity rather than a place.
[[nodiscard]] bool looksLikeIdentity(std::string_view text);

}  // namespace cellspot::cellsearch
