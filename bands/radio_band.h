#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bands and carrier frequencies of radio channel numbers (3GPP TS 45.005, 36.101, 38.101-1, 38.104).
namespace cellspot::bands {

enum class Duplex { Fdd, Tdd, DownlinkOnly };

struct BandMatch {
    std::string band;  // "GSM 900", "B3", "n78"
    Duplex duplex = Duplex::Fdd;
    std::int64_t downlinkKHz = 0;
    std::optional<std::int64_t> uplinkKHz;  // FDD only
};

// Every band whose downlink holds the channel: a GSM ARFCN, an LTE EARFCN or an NR-ARFCN.
// GSM ARFCNs 512-810 are read as DCS 1800 first, then PCS 1900; NR bands overlap, so an
// NR-ARFCN may lie in several. Empty for a channel in no band.
[[nodiscard]] std::vector<BandMatch> gsmBands(std::int64_t arfcn);
[[nodiscard]] std::vector<BandMatch> lteBands(std::int64_t earfcn);
[[nodiscard]] std::vector<BandMatch> nrBands(std::int64_t nrArfcn);
// The FDD bands whose uplink holds an LTE uplink EARFCN (19850 is B3's uplink at 1775.000
// MHz), each described by its downlink twin; empty when none does.
[[nodiscard]] std::vector<BandMatch> lteUplinkBands(std::int64_t uplinkEarfcn);

// The bands of a channel measured on a radio ("GSM", "LTE", "NR"); empty for others.
[[nodiscard]] std::vector<BandMatch> bandsForRadio(std::string_view radio, std::int64_t channel);

// "B3 FDD, 下行 1850.000 MHz, 上行 1755.000 MHz".
[[nodiscard]] std::string describe(const BandMatch& match);
// The same in English for the command line: "B3 FDD, downlink 1850.000 MHz, uplink 1755.000 MHz".
[[nodiscard]] std::string describeInEnglish(const BandMatch& match);

}  // namespace cellspot::bands
