#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The base station a cell belongs to, read from the cell identity: LTE cells as eNodeB
// and sector, 5G NR cells as gNB and cell.
namespace cellspot::celldb {

// The LTE split of an E-UTRAN cell identity: ECI = eNodeB x 256 + sector.
struct LteSplit {
    std::int64_t eNodeB = 0;
    std::int64_t sector = 0;
};
[[nodiscard]] LteSplit splitLteCell(std::int64_t eci);

// An NR cell identity has 36 bits: the gNB ID in the top gnbBits (22 to 32, chosen by each
// operator; 24 for the Chinese operators) and the cell in the rest.
inline constexpr int kNrCellIdentityBits = 36;
inline constexpr int kMinGnbBits = 22;
inline constexpr int kMaxGnbBits = 32;
inline constexpr int kDefaultGnbBits = 24;
inline constexpr const char* kGnbBitsVariable = "CELLSPOT_GNB_BITS";

struct NrSplit {
    std::int64_t gnb = 0;
    std::int64_t cell = 0;
};
// gnbBits must lie in kMinGnbBits to kMaxGnbBits.
[[nodiscard]] NrSplit splitNrCell(std::int64_t nci, int gnbBits);

// The station and the cell within it, named for the radio ("eNodeB" and "sector" for LTE,
// "gNB" and "cell" for NR, "RNC" and "cell" for UMTS, whose 28-bit UTRAN cell identity
// is RNC x 65536 + cell); nullopt for radios whose identity does not split.
struct StationSplit {
    std::string_view stationName;
    std::int64_t station = 0;
    std::string_view localName;
    std::int64_t local = 0;
    int localBits = 0;  // the low bits of the identity that number the cell in its station
};
[[nodiscard]] std::optional<StationSplit> splitStation(std::string_view radio, std::int64_t cell,
                                                       int gnbBits);

// CELLSPOT_GNB_BITS as a number of bits, kDefaultGnbBits when unset or empty, or why the
// value cannot be used.
using GnbBitsSetting = std::variant<int, std::string>;
[[nodiscard]] GnbBitsSetting gnbBitsFromEnvironment();

}  // namespace cellspot::celldb
