#pragma once

#include <string>

// Where a point lies, in words: the country and, in China, the province-level division, the
// prefecture-level city and the county-level district, with their division codes (GB/T 2260)
// where known. Empty strings are levels the data does not give.
namespace cellspot::places {

struct Place {
    std::string country;
    std::string countryCode;  // ISO 3166-1 alpha-2
    std::string province;
    std::string provinceCode;
    std::string city;
    std::string cityCode;
    std::string district{};
    std::string districtCode{};
    int districtYear = 0;         // the year of the district data; 0 with no district
    bool districtFormer = false;  // the current division list no longer has the district
    // The district whose border runs within kNearBorderMetres of the point, if any.
    std::string districtNear{};
    std::string districtNearCode{};
};

// "浙江省 杭州市 西湖区" in China, a municipality's district once ("北京市 东城区"), the
// country elsewhere. The district says when it lies near a border ("西湖区（近拱墅区界）")
// and when it is a former division ("江干区（2021 年前区划）").
[[nodiscard]] std::string placeLine(const Place& place);

// The line with the year of the district data after it ("浙江省 杭州市 西湖区（区县界 2020
// 年数据）"), for details; the line alone with no district.
[[nodiscard]] std::string placeDetails(const Place& place);

// The district alone with those remarks; empty with no district.
[[nodiscard]] std::string districtWords(const Place& place);

}  // namespace cellspot::places
