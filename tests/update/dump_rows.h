#pragma once

#include <utime.h>

#include <cstdint>
#include <random>
#include <string>

namespace cellspot::update::testing_support {

inline constexpr std::int64_t kDay = 24 * 3600;

// Rows of one MCC with cell ids from first, positions around Hangzhou, updated at time.
inline std::string dumpRows(int mcc, int first, int count, std::int64_t updated,
                            double lonShift = 0) {
    std::string rows;
    std::mt19937 random(static_cast<unsigned>(first + mcc));
    std::uniform_real_distribution<double> spread(-0.2, 0.2);
    for (int cell = first; cell < first + count; ++cell) {
        rows += "LTE," + std::to_string(mcc) + ",0,4321," + std::to_string(cell) + ",0," +
                std::to_string(120.15 + spread(random) + lonShift) + "," +
                std::to_string(30.28 + spread(random)) + ",500,7,1,1500000000," +
                std::to_string(updated) + ",0\n";
    }
    return rows;
}

// Sets a file's modification time, which the download service sends as Last-Modified.
inline void setModified(const std::string& path, std::int64_t time) {
    const utimbuf times{static_cast<time_t>(time), static_cast<time_t>(time)};
    utime(path.c_str(), &times);
}

}  // namespace cellspot::update::testing_support
