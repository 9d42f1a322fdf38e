// Writes a made-up cell dump of N rows in the public dump layout, keys in random order
// with realistic spreads (see synthetic_cells.h): generate_dump ROWS FILE [EDITION].
// Edition 1, 2, ... is a newer dump of the same cells: every row updated a month later
// per edition, moved a little, and written in another order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "synthetic_cells.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: generate_dump ROWS FILE [EDITION]\n", stderr);
        return 2;
    }
    const std::uint64_t rows = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t edition = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(argv[2], "wb"),
                                                               std::fclose);
    std::FILE* out = file.get();
    if (out == nullptr || rows == 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::fputs(
        "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,"
        "averageSignal\n",
        out);
    constexpr std::int64_t kMonth = 30 * 24 * 3600;
    for (std::uint64_t n = 0; n < rows; ++n) {
        const std::uint64_t i = edition % 2 == 0 ? n : rows - 1 - n;
        const cellspot::bench::SyntheticCell cell = cellspot::bench::syntheticCell(i);
        const double shift = static_cast<double>(edition) * 0.0001;
        const auto updated = 1'600'000'000 + static_cast<std::int64_t>(i % 86'400) +
                             static_cast<std::int64_t>(edition) * kMonth;
        std::fprintf(out, "%.*s,460,%lld,%lld,%lld,,%.6f,%.6f,%lld,%lld,1,1500000000,%lld,0\n",
                     static_cast<int>(cell.radio.size()), cell.radio.data(),
                     static_cast<long long>(cell.net), static_cast<long long>(cell.area),
                     static_cast<long long>(cell.cell), cell.lon + shift, cell.lat,
                     static_cast<long long>(cell.range), static_cast<long long>(cell.samples),
                     static_cast<long long>(updated));
    }
    return std::ferror(out) == 0 ? 0 : 1;
}
