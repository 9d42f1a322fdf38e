// Writes a made-up cell dump of N rows in the public dump layout, in scattered key
// order like real dumps: generate_dump N FILE. Row i is the cell with
// mnc = {0, 1, 11}[i % 3], area = i / 500, cell = i.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: generate_dump ROWS FILE\n", stderr);
        return 2;
    }
    const std::uint64_t rows = std::strtoull(argv[1], nullptr, 10);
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
    constexpr std::uint64_t kStride = 1'000'003;  // prime: visits every row once, scattered
    constexpr std::array<const char*, 3> kRadios = {"GSM", "UMTS", "LTE"};
    constexpr std::array<int, 3> kNets = {0, 1, 11};
    for (std::uint64_t n = 0; n < rows; ++n) {
        const std::uint64_t i = (n * kStride) % rows;
        const double lon = 73.5 + static_cast<double>((i * 7919) % 62000) / 1000.0;
        const double lat = 18.2 + static_cast<double>((i * 104729) % 35000) / 1000.0;
        std::fprintf(out, "%s,460,%d,%llu,%llu,,%.6f,%.6f,%llu,%llu,1,1500000000,%llu,0\n",
                     kRadios[i % 3], kNets[i % 3], static_cast<unsigned long long>(i / 500),
                     static_cast<unsigned long long>(i), lon, lat,
                     static_cast<unsigned long long>(200 + i % 3000),
                     static_cast<unsigned long long>(1 + i % 97),
                     static_cast<unsigned long long>(1600000000 + i % 86400));
    }
    return std::ferror(out) == 0 ? 0 : 1;
}
