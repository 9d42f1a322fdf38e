/*
 * Draws a clock-seeded random float, scales it to a range, and prints floats as plain decimal
 * text. The three-argument MyRnd takes the draw as a parameter, so its result depends on its
 * arguments alone.
 */
#include "random_number.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

namespace cellspot {

float drawUnit() {
    const auto seed = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::mt19937 generator(static_cast<std::mt19937::result_type>(seed));
    constexpr int kMantissaBits = 24;  // every value exact in a float, and never 1
    // Keeps the top 24 bits, so the largest draw is 16777215 / 16777216, just under 1.
    const auto bits = generator() >> (32 - kMantissaBits);
    return std::ldexp(static_cast<float>(bits), -kMantissaBits);
}

float MyRnd(int NumMin, int NumMax) {
    return MyRnd(NumMin, NumMax, drawUnit());
}

float MyRnd(int NumMin, int NumMax, float r) {
    const int span = NumMax - NumMin + 1;
    // The result keeps its fraction: 1, 6 and r = 0.5 give 1 + 6 * 0.5 = 4, and r = 0.75 gives
    // 5.5.
    return static_cast<float>(NumMin) + static_cast<float>(span) * r;
}

std::u16string formatSingle(float value) {
    // Also catches negative zero, which would otherwise print as "-0".
    if (value == 0.0F) {
        return u"0";
    }
    // "%.6e" rounds to 7 significant digits: d.dddddde±XX.
    std::array<char, 32> scientific{};
    std::snprintf(scientific.data(), scientific.size(), "%.6e", static_cast<double>(value));
    std::string_view text(scientific.data());
    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::string digits = std::string(1, text[0]) + std::string(text.substr(2, 6));
    const int exponent = std::atoi(std::string(text.substr(text.find('e') + 1)).c_str());

    std::string plain;
    if (exponent >= 6) {
        plain = digits + std::string(static_cast<std::size_t>(exponent - 6), '0');
    } else if (exponent >= 0) {
        // 12.5 prints as "1.250000e+01": digits "1250000" and exponent 1 give "12.50000", trimmed
        // below to "12.5".
        plain = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                digits.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
        plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    // Without a point the trailing zeros are part of the value and must stay, as in "10000000".
    if (plain.find('.') != std::string::npos) {
        plain.erase(plain.find_last_not_of('0') + 1);
        if (plain.back() == '.') {
            plain.pop_back();
        }
    }
    out += plain;
    return {out.begin(), out.end()};
}

}  // namespace cellspot
