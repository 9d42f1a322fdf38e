/*
 * Splits a cell identity into its station and the cell's number there, by fixed widths for LTE and
 * UMTS and by the caller's gNB width for NR. That width can come from the environment, where it is
 * checked against the range that splitNrCell relies on.
 */
#include "station_split.h"

#include <charconv>
#include <cstdlib>

namespace cellspot::celldb {
namespace {

constexpr int kSectorBits = 8;
constexpr std::int64_t kSectorsPerENodeB = std::int64_t{1} << kSectorBits;
constexpr int kUtranLocalCellBits = 16;

}  // namespace

LteSplit splitLteCell(std::int64_t eci) {
    // Dividing by 256 keeps all but the low 8 bits: 256005 gives eNodeB 1000 and sector 5.
    return {eci / kSectorsPerENodeB, eci % kSectorsPerENodeB};
}

NrSplit splitNrCell(std::int64_t nci, int gnbBits) {
    // With 24 gNB bits, 12 remain for the cell and the mask is 4095, so 20487 gives gNB 5 and cell
    // 7.
    const int cellBits = kNrCellIdentityBits - gnbBits;
    return {nci >> cellBits, nci & ((std::int64_t{1} << cellBits) - 1)};
}

std::optional<StationSplit> splitStation(std::string_view radio, std::int64_t cell, int gnbBits) {
    if (radio == "LTE") {
        const LteSplit split = splitLteCell(cell);
        return StationSplit{"eNodeB", split.eNodeB, "sector", split.sector, kSectorBits};
    }
    if (radio == "NR") {
        const NrSplit split = splitNrCell(cell, gnbBits);
        return StationSplit{"gNB", split.gnb, "cell", split.cell, kNrCellIdentityBits - gnbBits};
    }
    if (radio == "UMTS") {
        // The low 16 bits are the cell: 196617 is 3 x 65536 + 9, so RNC 3 and cell 9.
        return StationSplit{"RNC", cell >> kUtranLocalCellBits, "cell",
                            cell & ((std::int64_t{1} << kUtranLocalCellBits) - 1),
                            kUtranLocalCellBits};
    }
    return std::nullopt;
}

GnbBitsSetting gnbBitsFromEnvironment() {
    const char* value = std::getenv(kGnbBitsVariable);
    if (value == nullptr || *value == '\0') {
        return kDefaultGnbBits;
    }
    const std::string_view text(value);
    int bits = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    // from_chars stops at the first character that it cannot use, so "24x" parses as 24 but is
    // refused because the end was not reached.
    if (error != std::errc() || end != text.data() + text.size() || bits < kMinGnbBits ||
        bits > kMaxGnbBits) {
        return std::string(kGnbBitsVariable) + " must be a whole number from " +
               std::to_string(kMinGnbBits) + " to " + std::to_string(kMaxGnbBits);
    }
    return bits;
}

}  // namespace cellspot::celldb
