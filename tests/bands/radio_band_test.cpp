/*
 * Checks the band lookups by turning their matches into text and comparing it with tables of
 * channel numbers. Each table test pairs a channel with the full list of descriptions it must
 * give, runs one radio's lookup through described() and compares whole lists, so a missing, extra
 * or misplaced band fails. The last test goes through bandsForRadio instead, where the radio's
 * name picks the lookup, and looks only at the first match or at the list being empty.
 */
#include "bands/radio_band.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cellspot::bands {
namespace {

// An empty list is an expectation of its own: no band may hold that channel.
struct ChannelCase {
    std::int64_t channel;
    std::vector<std::string> described;  // every band that holds the channel, in order
};

// Keeps the order of the matches and gives an empty list for none, so one comparison covers band,
// duplex mode, frequencies and order at once.
std::vector<std::string> described(const std::vector<BandMatch>& matches) {
    std::vector<std::string> texts;
    for (const BandMatch& match : matches) {
        texts.push_back(describe(match));
    }
    return texts;
}

// Channels lie 200 kHz apart: 124 gives an uplink of 890 + 124 × 0.2 = 914.8 MHz, with the
// downlink 45 MHz above. From 975 the count runs up to 1024 as zero, so 975 is 890 - 49 × 0.2 =
// 880.2 MHz. 512 belongs to both DCS 1800 and PCS 1900, as the number alone can't tell them apart.
TEST(RadioBandTest, GsmArfcnsAtTheEdgesOfTheirBands) {
    const ChannelCase cases[] = {
        {0, {"E-GSM 900 FDD, 下行 935.000 MHz, 上行 890.000 MHz"}},
        {1, {"GSM 900 FDD, 下行 935.200 MHz, 上行 890.200 MHz"}},
        {124, {"GSM 900 FDD, 下行 959.800 MHz, 上行 914.800 MHz"}},
        {125, {}},
        {128, {"GSM 850 FDD, 下行 869.200 MHz, 上行 824.200 MHz"}},
        {512,
         {"DCS 1800 FDD, 下行 1805.200 MHz, 上行 1710.200 MHz",
          "PCS 1900 FDD, 下行 1930.200 MHz, 上行 1850.200 MHz"}},
        {811, {"DCS 1800 FDD, 下行 1865.000 MHz, 上行 1770.000 MHz"}},
        {885, {"DCS 1800 FDD, 下行 1879.800 MHz, 上行 1784.800 MHz"}},
        {886, {}},
        {975, {"E-GSM 900 FDD, 下行 925.200 MHz, 上行 880.200 MHz"}},
        {1023, {"E-GSM 900 FDD, 下行 934.800 MHz, 上行 889.800 MHz"}},
        {1024, {}},
    };
    for (const ChannelCase& c : cases) {
        EXPECT_EQ(described(gsmBands(c.channel)), c.described) << "ARFCN " << c.channel;
    }
}

// Each band counts in 100 kHz steps from its own first channel: B3 starts at 1200 with 1805 MHz,
// so 1300 is 1805 + 100 × 0.1 = 1815 MHz. Neighbours such as 599 and 600 pin the border between
// two bands. 18000 is an uplink number and must find nothing here.
TEST(RadioBandTest, LteEarfcnsAtTheEdgesOfTheirBands) {
    const ChannelCase cases[] = {
        {0, {"B1 FDD, 下行 2110.000 MHz, 上行 1920.000 MHz"}},
        {599, {"B1 FDD, 下行 2169.900 MHz, 上行 1979.900 MHz"}},
        {600, {"B2 FDD, 下行 1930.000 MHz, 上行 1850.000 MHz"}},
        {1200, {"B3 FDD, 下行 1805.000 MHz, 上行 1710.000 MHz"}},
        {1300, {"B3 FDD, 下行 1815.000 MHz, 上行 1720.000 MHz"}},
        {1949, {"B3 FDD, 下行 1879.900 MHz, 上行 1784.900 MHz"}},
        {3450, {"B8 FDD, 下行 925.000 MHz, 上行 880.000 MHz"}},
        {3799, {"B8 FDD, 下行 959.900 MHz, 上行 914.900 MHz"}},
        {4950, {}},
        {6150, {"B20 FDD, 下行 791.000 MHz, 上行 832.000 MHz"}},
        {9210, {"B28 FDD, 下行 758.000 MHz, 上行 703.000 MHz"}},
        {18000, {}},
        {37900, {"B38 TDD, 下行 2585.000 MHz"}},
        {38400, {"B39 TDD, 下行 1895.000 MHz"}},
        {38649, {"B39 TDD, 下行 1919.900 MHz"}},
        {38650, {"B40 TDD, 下行 2300.000 MHz"}},
        {39650, {"B41 TDD, 下行 2496.000 MHz"}},
        {41589, {"B41 TDD, 下行 2689.900 MHz"}},
        {-1, {}},
    };
    for (const ChannelCase& c : cases) {
        EXPECT_EQ(described(lteBands(c.channel)), c.described) << "EARFCN " << c.channel;
    }
}

// Below 600000 a step is 5 kHz, so 428000 is 2140 MHz; from there it is 15 kHz, so 653333 is 3000
// + 53333 × 0.015 = 3799.995 MHz. The next channel lies at 3800.010 MHz, past the end of n78, and
// only n77 is left.
TEST(RadioBandTest, NrArfcnsFollowTheGlobalRasterAndMayLieInSeveralBands) {
    const ChannelCase cases[] = {
        {155010, {"n28 FDD, 下行 775.050 MHz, 上行 720.050 MHz"}},
        {428000,
         {"n1 FDD, 下行 2140.000 MHz, 上行 1950.000 MHz",
          "n65 FDD, 下行 2140.000 MHz, 上行 1950.000 MHz",
          "n66 FDD, 下行 2140.000 MHz, 上行 1740.000 MHz"}},
        {504990, {"n41 TDD, 下行 2524.950 MHz", "n90 TDD, 下行 2524.950 MHz"}},
        // Bands checked against TS 38.101-1: n14's uplink lies above its downlink, n65
        // shares n1's and n66's downlink, n105 reaches below n71.
        {152000,
         {"n14 FDD, 下行 760.000 MHz, 上行 790.000 MHz",
          "n28 FDD, 下行 760.000 MHz, 上行 705.000 MHz"}},
        {150000, {"n13 FDD, 下行 750.000 MHz, 上行 781.000 MHz"}},
        {122400, {"n105 FDD, 下行 612.000 MHz, 上行 663.000 MHz"}},
        {144000, {"n29 SDL, 下行 720.000 MHz"}},
        {403000, {"n34 TDD, 下行 2015.000 MHz", "n70 FDD, 下行 2015.000 MHz, 上行 1715.000 MHz"}},
        {760000, {"n46 TDD, 下行 5400.000 MHz"}},
        // 600000 is where the 15 kHz raster starts at 3000 MHz.
        {599999, {}},
        {627264, {"n77 TDD, 下行 3408.960 MHz", "n78 TDD, 下行 3408.960 MHz"}},
        {653333, {"n77 TDD, 下行 3799.995 MHz", "n78 TDD, 下行 3799.995 MHz"}},
        {653334, {"n77 TDD, 下行 3800.010 MHz"}},
        {723360, {"n79 TDD, 下行 4850.400 MHz"}},
        // 2016667 is where the 60 kHz raster starts at 24250.08 MHz.
        {2016667, {"n258 TDD, 下行 24250.080 MHz"}},
        {3279166, {}},
    };
    for (const ChannelCase& c : cases) {
        EXPECT_EQ(described(nrBands(c.channel)), c.described) << "NR-ARFCN " << c.channel;
    }
}

// TS 36.101 table 5.7.3-1: an FDD band's uplink EARFCNs lie 18000 above its downlink's.
TEST(RadioBandTest, UplinkEarfcnsNameTheBandWhoseUplinkHoldsThem) {
    // 19850 - 18000 = 1850, which is 1805 + 650 × 0.1 = 1870 MHz in B3's downlink.
    const std::vector<ChannelCase> cases = {
        {18000, {"B1 FDD, 下行 2110.000 MHz, 上行 1920.000 MHz"}},
        {19850, {"B3 FDD, 下行 1870.000 MHz, 上行 1775.000 MHz"}},
        {27210, {"B28 FDD, 下行 758.000 MHz, 上行 703.000 MHz"}},
        {27700, {}},  // B29's downlink-only channels have no uplink
        {1850, {}},   // a downlink channel
        {-5, {}},
    };
    for (const ChannelCase& c : cases) {
        EXPECT_EQ(described(lteUplinkBands(c.channel)), c.described) << "EARFCN " << c.channel;
    }
}

// The same number means different things to different radios: 283 read as an LTE channel would
// fall in B1, but as CDMA it must give no band.
TEST(RadioBandTest, MeasuredChannelsAreReadByTheirRadio) {
    EXPECT_EQ(bandsForRadio("LTE", 1300).front().band, "B3");
    EXPECT_EQ(bandsForRadio("GSM", 1).front().band, "GSM 900");
    EXPECT_EQ(bandsForRadio("NR", 504990).front().band, "n41");
    EXPECT_TRUE(bandsForRadio("UMTS", 10700).empty());
    EXPECT_TRUE(bandsForRadio("CDMA", 283).empty());
}

}  // namespace
}  // namespace cellspot::bands
