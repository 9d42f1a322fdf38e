/*
 * Turns a channel number into the bands that contain it, each with its downlink and, for paired
 * bands, its uplink in whole kHz. GSM and LTE channels go through linearMatches, which works out
 * the frequency from the matching row's own start and step. NR rows hold only channel ranges, so
 * there the frequency comes from nrRasterKHz. Both paths end in matchOf, which derives the uplink
 * from the row's duplex distance. The tables are constant and no call leaves state behind, so
 * calls may come in any order. Matches keep the order of the table rows, and the describe
 * functions turn one match into a line of text.
 */
#include "radio_band.h"

#include <array>

#include "core/decimal_text.h"

namespace cellspot::bands {
namespace {

// Both ends of a range are inclusive. A band numbered in separate pieces takes one row per piece
// under the same name, as E-GSM 900 does with channel 0 and channels 975 to 1023.
struct LinearBand {
    std::string_view name;
    Duplex duplex;
    std::int64_t firstChannel;
    std::int64_t lastChannel;
    std::int64_t firstDownlinkKHz;  // at firstChannel
    std::int64_t stepKHz;
    // Signed: a negative distance puts the uplink above the downlink. For B13 at channel 5180 the
    // uplink is 746000 - (-31000) = 777000 kHz.
    std::int64_t uplinkBelowKHz;  // downlink minus uplink, for FDD; 0 otherwise
};

constexpr Duplex kFdd = Duplex::Fdd;
constexpr Duplex kTdd = Duplex::Tdd;
constexpr Duplex kSdl = Duplex::DownlinkOnly;

// TS 45.005 clause 2: the downlink of each ARFCN range.
constexpr std::array kGsmBands = {
    LinearBand{"GSM 900", kFdd, 1, 124, 935'200, 200, 45'000},
    LinearBand{"E-GSM 900", kFdd, 0, 0, 935'000, 200, 45'000},
    LinearBand{"E-GSM 900", kFdd, 975, 1023, 925'200, 200, 45'000},
    LinearBand{"R-GSM 900", kFdd, 955, 974, 921'200, 200, 45'000},
    LinearBand{"GSM 450", kFdd, 259, 293, 460'600, 200, 10'000},
    LinearBand{"GSM 480", kFdd, 306, 340, 489'000, 200, 10'000},
    LinearBand{"GSM 850", kFdd, 128, 251, 869'200, 200, 45'000},
    LinearBand{"DCS 1800", kFdd, 512, 885, 1'805'200, 200, 95'000},
    LinearBand{"PCS 1900", kFdd, 512, 810, 1'930'200, 200, 80'000},
};

// TS 36.101 table 5.7.3-1: F_DL = F_DL_low + 0.1 (N_DL - N_Offs-DL).
constexpr std::array kLteBands = {
    LinearBand{"B1", kFdd, 0, 599, 2'110'000, 100, 190'000},
    LinearBand{"B2", kFdd, 600, 1199, 1'930'000, 100, 80'000},
    LinearBand{"B3", kFdd, 1200, 1949, 1'805'000, 100, 95'000},
    LinearBand{"B4", kFdd, 1950, 2399, 2'110'000, 100, 400'000},
    LinearBand{"B5", kFdd, 2400, 2649, 869'000, 100, 45'000},
    LinearBand{"B6", kFdd, 2650, 2749, 875'000, 100, 45'000},
    LinearBand{"B7", kFdd, 2750, 3449, 2'620'000, 100, 120'000},
    LinearBand{"B8", kFdd, 3450, 3799, 925'000, 100, 45'000},
    LinearBand{"B9", kFdd, 3800, 4149, 1'844'900, 100, 95'000},
    LinearBand{"B10", kFdd, 4150, 4749, 2'110'000, 100, 400'000},
    LinearBand{"B11", kFdd, 4750, 4949, 1'475'900, 100, 48'000},
    LinearBand{"B12", kFdd, 5010, 5179, 729'000, 100, 30'000},
    LinearBand{"B13", kFdd, 5180, 5279, 746'000, 100, -31'000},
    LinearBand{"B14", kFdd, 5280, 5379, 758'000, 100, -30'000},
    LinearBand{"B17", kFdd, 5730, 5849, 734'000, 100, 30'000},
    LinearBand{"B18", kFdd, 5850, 5999, 860'000, 100, 45'000},
    LinearBand{"B19", kFdd, 6000, 6149, 875'000, 100, 45'000},
    LinearBand{"B20", kFdd, 6150, 6449, 791'000, 100, -41'000},
    LinearBand{"B21", kFdd, 6450, 6599, 1'495'900, 100, 48'000},
    LinearBand{"B25", kFdd, 8040, 8689, 1'930'000, 100, 80'000},
    LinearBand{"B26", kFdd, 8690, 9039, 859'000, 100, 45'000},
    LinearBand{"B28", kFdd, 9210, 9659, 758'000, 100, 55'000},
    LinearBand{"B29", kSdl, 9660, 9769, 717'000, 100, 0},
    LinearBand{"B32", kSdl, 9920, 10359, 1'452'000, 100, 0},
    LinearBand{"B33", kTdd, 36000, 36199, 1'900'000, 100, 0},
    LinearBand{"B34", kTdd, 36200, 36349, 2'010'000, 100, 0},
    LinearBand{"B38", kTdd, 37750, 38249, 2'570'000, 100, 0},
    LinearBand{"B39", kTdd, 38250, 38649, 1'880'000, 100, 0},
    LinearBand{"B40", kTdd, 38650, 39649, 2'300'000, 100, 0},
    LinearBand{"B41", kTdd, 39650, 41589, 2'496'000, 100, 0},
    LinearBand{"B42", kTdd, 41590, 43589, 3'400'000, 100, 0},
    LinearBand{"B43", kTdd, 43590, 45589, 3'600'000, 100, 0},
    LinearBand{"B46", kTdd, 46790, 54539, 5'150'000, 100, 0},
    LinearBand{"B48", kTdd, 55240, 56739, 3'550'000, 100, 0},
    LinearBand{"B66", kFdd, 66436, 67335, 2'110'000, 100, 400'000},
    LinearBand{"B71", kFdd, 68586, 68935, 617'000, 100, -46'000},
};

// TS 38.101-1 table 5.4.2.3-1: each band's downlink NR-ARFCN range and, for FDD, its
// duplex distance. Frequencies come from the global raster, not from the band. Bands that
// carry only uplink are left out, as are n91 to n94, whose uplink lies at no one distance
// from their downlink.
struct NrBand {
    std::string_view name;
    Duplex duplex;
    // Ranges include both ends and may overlap or share an end: 149200 lies in n12, n13 and n85 at
    // once.
    std::int64_t firstChannel;
    std::int64_t lastChannel;
    // In kHz with the same sign rule as in LinearBand, and 0 in rows that are not FDD, where
    // matchOf does not read it.
    std::int64_t uplinkBelowKHz;
};

// The row order is the order of the results: 630000 gives n77 and then n78. The array takes its
// size from the rows, so adding one needs no count changed.
constexpr std::array kNrBands = {
    NrBand{"n1", kFdd, 422000, 434000, 190'000},   NrBand{"n2", kFdd, 386000, 398000, 80'000},
    NrBand{"n3", kFdd, 361000, 376000, 95'000},    NrBand{"n5", kFdd, 173800, 178800, 45'000},
    NrBand{"n7", kFdd, 524000, 538000, 120'000},   NrBand{"n8", kFdd, 185000, 192000, 45'000},
    NrBand{"n12", kFdd, 145800, 149200, 30'000},   NrBand{"n13", kFdd, 149200, 151200, -31'000},
    NrBand{"n14", kFdd, 151600, 153600, -30'000},  NrBand{"n18", kFdd, 172000, 175000, 45'000},
    NrBand{"n20", kFdd, 158200, 164200, -41'000},  NrBand{"n24", kFdd, 305000, 311800, -101'500},
    NrBand{"n25", kFdd, 386000, 399000, 80'000},   NrBand{"n26", kFdd, 171800, 178800, 45'000},
    NrBand{"n28", kFdd, 151600, 160600, 55'000},   NrBand{"n29", kSdl, 143400, 145600, 0},
    NrBand{"n30", kFdd, 470000, 472000, 45'000},   NrBand{"n34", kTdd, 402000, 405000, 0},
    NrBand{"n38", kTdd, 514000, 524000, 0},        NrBand{"n39", kTdd, 376000, 384000, 0},
    NrBand{"n40", kTdd, 460000, 480000, 0},        NrBand{"n41", kTdd, 499200, 537999, 0},
    NrBand{"n46", kTdd, 743334, 795000, 0},        NrBand{"n48", kTdd, 636667, 646666, 0},
    NrBand{"n50", kTdd, 286400, 303400, 0},        NrBand{"n51", kTdd, 285400, 286400, 0},
    NrBand{"n53", kTdd, 496700, 499000, 0},        NrBand{"n65", kFdd, 422000, 440000, 190'000},
    NrBand{"n66", kFdd, 422000, 440000, 400'000},  NrBand{"n70", kFdd, 399000, 404000, 300'000},
    NrBand{"n71", kFdd, 123400, 130400, -46'000},  NrBand{"n74", kFdd, 295000, 303600, 48'000},
    NrBand{"n75", kSdl, 286400, 303400, 0},        NrBand{"n76", kSdl, 285400, 286400, 0},
    NrBand{"n77", kTdd, 620000, 680000, 0},        NrBand{"n78", kTdd, 620000, 653333, 0},
    NrBand{"n79", kTdd, 693334, 733333, 0},        NrBand{"n85", kFdd, 145600, 149200, 30'000},
    NrBand{"n90", kTdd, 499200, 538000, 0},        NrBand{"n96", kTdd, 795000, 875000, 0},
    NrBand{"n100", kFdd, 183880, 185000, 45'000},  NrBand{"n101", kTdd, 380000, 382000, 0},
    NrBand{"n102", kTdd, 796334, 828333, 0},       NrBand{"n104", kTdd, 828334, 875000, 0},
    NrBand{"n105", kFdd, 122400, 130400, -51'000}, NrBand{"n106", kFdd, 187000, 188000, 39'000},
    NrBand{"n257", kTdd, 2054166, 2104165, 0},     NrBand{"n258", kTdd, 2016667, 2070832, 0},
    NrBand{"n259", kTdd, 2270833, 2337499, 0},     NrBand{"n260", kTdd, 2229166, 2279165, 0},
    NrBand{"n261", kTdd, 2070833, 2084999, 0},     NrBand{"n262", kTdd, 2399166, 2415832, 0},
};

// TS 38.104 clause 5.4.2.1: the global frequency raster.
std::int64_t nrRasterKHz(std::int64_t channel) {
    // Steps of 5 kHz from zero: 422000 gives 2110000 kHz.
    if (channel < 600'000) {
        return channel * 5;
    }
    // Steps of 15 kHz from 3 GHz: 620000 gives 3000000 + 20000 * 15 = 3300000 kHz.
    if (channel < 2'016'667) {
        return 3'000'000 + (channel - 600'000) * 15;
    }
    // Steps of 60 kHz: 2054166 gives 24250080 + 37499 * 60 = 26500020 kHz. There is no upper check
    // here, as nrBands has already limited the channel.
    return 24'250'080 + (channel - 2'016'667) * 60;
}

BandMatch matchOf(std::string_view name, Duplex duplex, std::int64_t downlinkKHz,
                  std::int64_t uplinkBelowKHz) {
    BandMatch match{std::string(name), duplex, downlinkKHz, std::nullopt};
    // The uplink stays nullopt for TDD and downlink-only bands instead of becoming a copy of the
    // downlink. lteUplinkBands and describeWith both rely on that.
    if (duplex == Duplex::Fdd) {
        match.uplinkKHz = downlinkKHz - uplinkBelowKHz;
    }
    return match;
}

// The table length is a template parameter so that the GSM and LTE tables, which differ in size,
// share one scan.
template <std::size_t N>
std::vector<BandMatch> linearMatches(const std::array<LinearBand, N>& table, std::int64_t channel) {
    std::vector<BandMatch> matches;
    for (const LinearBand& band : table) {
        // The scan goes on after a match because ranges may overlap: GSM channel 512 is in both
        // DCS 1800 and PCS 1900. No row starts below 0, so a negative channel matches nothing.
        if (channel >= band.firstChannel && channel <= band.lastChannel) {
            // For EARFCN 1650 in B3 this is 1805000 + (1650 - 1200) * 100 = 1850000 kHz, and
            // matchOf then takes off 95000 for an uplink of 1755000.
            const std::int64_t downlink =
                band.firstDownlinkKHz + (channel - band.firstChannel) * band.stepKHz;
            matches.push_back(matchOf(band.name, band.duplex, downlink, band.uplinkBelowKHz));
        }
    }
    return matches;
}

std::string megahertz(std::int64_t kiloHertz) {
    // Every raster is a whole number of kHz: three decimals show each exactly, in one format.
    return fixedDecimal(static_cast<double>(kiloHertz) / 1000.0, 3);
}

}  // namespace

std::vector<BandMatch> gsmBands(std::int64_t arfcn) {
    return linearMatches(kGsmBands, arfcn);
}

std::vector<BandMatch> lteBands(std::int64_t earfcn) {
    return linearMatches(kLteBands, earfcn);
}

std::vector<BandMatch> lteUplinkBands(std::int64_t uplinkEarfcn) {
    // TS 36.101 table 5.7.3-1: N_Offs-UL = N_Offs-DL + 18000 for the FDD bands up to 28.
    constexpr std::int64_t kUplinkOffset = 18000;
    std::vector<BandMatch> matches;
    // Shifts the uplink number to its downlink twin and looks that up: 19850 becomes 1850, which
    // is B3 with a downlink of 1870000 and an uplink of 1775000 kHz. Numbers below 18000 turn
    // negative and match no row.
    for (BandMatch& match : lteBands(uplinkEarfcn - kUplinkOffset)) {
        // The shifted number can also land in a band without a paired uplink: 54000 becomes 36000,
        // which is B33, a TDD band, and is dropped here.
        if (match.duplex == Duplex::Fdd && match.uplinkKHz) {
            // Moving is fine because the list from lteBands is a temporary that lives until the
            // loop ends and is not read again.
            matches.push_back(std::move(match));
        }
    }
    return matches;
}

std::vector<BandMatch> nrBands(std::int64_t nrArfcn) {
    std::vector<BandMatch> matches;
    // Each row lies inside these limits, so a channel outside them would match nothing anyway and
    // the scan is skipped. A band added above the upper limit would not be found until the limit
    // is raised too.
    if (nrArfcn < 0 || nrArfcn > 3'279'165) {
        return matches;
    }
    for (const NrBand& band : kNrBands) {
        if (nrArfcn >= band.firstChannel && nrArfcn <= band.lastChannel) {
            // The frequency depends on the channel alone, so overlapping bands share the downlink
            // and differ in name and uplink. Channel 430000 is 2150000 kHz in n1, n65 and n66, but
            // the uplink is 1960000 in the first two and 1750000 in n66.
            matches.push_back(
                matchOf(band.name, band.duplex, nrRasterKHz(nrArfcn), band.uplinkBelowKHz));
        }
    }
    return matches;
}

// Names are compared exactly, so "lte" gives an empty list. An LTE channel is taken as a downlink
// number here; uplink numbers need lteUplinkBands.
std::vector<BandMatch> bandsForRadio(std::string_view radio, std::int64_t channel) {
    if (radio == "GSM") {
        return gsmBands(channel);
    }
    if (radio == "LTE") {
        return lteBands(channel);
    }
    if (radio == "NR") {
        return nrBands(channel);
    }
    return {};
}

namespace {

// The band, its duplex mode and its carriers, each named by the words given.
std::string describeWith(const BandMatch& match, std::string_view downlink,
                         std::string_view uplink) {
    // Indexed by the value of Duplex, so the names must keep the order of its enumerators, and a
    // new enumerator needs a name here. at() throws for a value past the end instead of reading
    // beyond the array.
    static constexpr std::array kDuplexNames = {"FDD", "TDD", "SDL"};
    std::string text = match.band + " " + kDuplexNames.at(static_cast<std::size_t>(match.duplex)) +
                       ", " + std::string(downlink) + " " + megahertz(match.downlinkKHz) + " MHz";
    // Without an uplink the text ends after the downlink, as in "B40 TDD, downlink 2300.000 MHz"
    // for EARFCN 38650.
    if (match.uplinkKHz) {
        text += ", " + std::string(uplink) + " " + megahertz(*match.uplinkKHz) + " MHz";
    }
    return text;
}

}  // namespace

std::string describe(const BandMatch& match) {
    return describeWith(match, "下行", "上行");
}

std::string describeInEnglish(const BandMatch& match) {
    return describeWith(match, "downlink", "uplink");
}

}  // namespace cellspot::bands
