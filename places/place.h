#pragma once

#include <string>

// Where a point lies, in words: the country and, in China, the province-level division
// and the prefecture-level city, with their division codes (GB/T 2260) where known.
// Empty strings are levels the data does not give.
namespace cellspot::places {

struct Place {
    std::string country;
    std::string countryCode;  // ISO 3166-1 alpha-2
    std::string province;
    std::string provinceCode;
    std::string city;
    std::string cityCode;
};

// "浙江省 杭州市" in China, a municipality once ("北京市"), the country elsewhere.
[[nodiscard]] std::string placeLine(const Place& place);

}  // namespace cellspot::places
