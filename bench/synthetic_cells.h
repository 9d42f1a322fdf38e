#pragma once

// Made-up cells with realistic spreads, for benchmarks: cell n of a synthetic dump is a
// pure function of n, so a generator writes them and a lookup benchmark finds them
// again without reading the file. Keys come out in random order.
#include <array>
#include <cstdint>
#include <string_view>

namespace cellspot::bench {

struct SyntheticCell {
    std::string_view radio;
    std::int64_t net = 0;   // MNC, or CDMA SID
    std::int64_t area = 0;  // LAC, TAC or CDMA NID
    std::int64_t cell = 0;  // up to 2^16 (GSM, CDMA BID), 2^28 (UMTS, LTE), 2^36 (NR)
    double lon = 0;
    double lat = 0;
    std::int64_t range = 0;
    std::int64_t samples = 0;
};

// SplitMix64: a fast, well-spread 64-bit mix.
constexpr std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Areas are dense or sparse: the square of a uniform draw favours low area numbers, so
// some areas hold thousands of cells and most hold few.
constexpr std::int64_t skewedArea(std::uint64_t draw, std::int64_t areas) {
    const double u = static_cast<double>(draw % 1'000'003) / 1'000'003.0;
    return 1 + static_cast<std::int64_t>(u * u * static_cast<double>(areas - 1));
}

constexpr SyntheticCell syntheticCell(std::uint64_t n) {
    const std::uint64_t h = mix(n);
    const std::uint64_t h2 = mix(h);
    const std::uint64_t h3 = mix(h2);
    const auto pick = h % 100;
    SyntheticCell cell;
    if (pick < 25) {
        constexpr std::array<std::int64_t, 4> kNets = {0, 1, 2, 7};
        cell = {"GSM", kNets[h2 % 4], skewedArea(h3, 65'535), static_cast<std::int64_t>(h2 >> 48)};
    } else if (pick < 40) {
        cell = {"UMTS", static_cast<std::int64_t>(h2 % 2), skewedArea(h3, 65'535),
                static_cast<std::int64_t>((h2 >> 20) & 0x0FFF'FFFF)};
    } else if (pick < 85) {
        constexpr std::array<std::int64_t, 3> kNets = {0, 1, 11};
        cell = {"LTE", kNets[h2 % 3], skewedArea(h3, 1 << 20),
                static_cast<std::int64_t>((h2 >> 20) & 0x0FFF'FFFF)};
    } else if (pick < 95) {
        constexpr std::array<std::int64_t, 4> kNets = {0, 1, 11, 15};
        cell = {"NR", kNets[h2 % 4], skewedArea(h3, 1 << 20),
                static_cast<std::int64_t>((h2 >> 8) & 0xF'FFFF'FFFF)};
    } else {
        cell = {"CDMA", 13'824 + static_cast<std::int64_t>(h2 % 512), skewedArea(h3, 65'535),
                static_cast<std::int64_t>(h2 >> 48)};
    }
    // Cells of one area stand near each other, somewhere in China.
    const std::uint64_t place = mix(static_cast<std::uint64_t>(cell.area) * 31 + cell.net);
    cell.lon = 75.0 + static_cast<double>(place % 5'000) / 100.0 +
               static_cast<double>(h3 % 2'000) / 10'000.0;
    cell.lat = 20.0 + static_cast<double>((place >> 20) % 2'500) / 100.0 +
               static_cast<double>((h3 >> 20) % 2'000) / 10'000.0;
    cell.range = 100 + static_cast<std::int64_t>(h3 % 5'000);
    cell.samples = 1 + static_cast<std::int64_t>((h3 >> 40) % 500);
    return cell;
}

}  // namespace cellspot::bench
