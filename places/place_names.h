#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "region.h"

// A place's outline box by its name, from the same boundaries that name places at points.
namespace cellspot::places {

struct NamedArea {
    std::string name;  // the place's full name: "浙江省", "浙江省 杭州市", "浙江省 杭州市 西湖区"
    Box box;  // holds every ring of the place
};

// The province-level division, prefecture-level city, county-level district (or country
// outside China) called `name`: a bare name ("杭州市", "西湖区") or a full one ("浙江省 杭州市");
// a district also by its city and its name, each whole or without its kind, spaces or not
// ("杭州市西湖区", "杭州 西湖", "西湖"). A name that several places share is the error,
// listing their full names (a district's with its city) so that one can be given; an unknown
// name is the error, listing up to ten names that hold the text.
[[nodiscard]] std::variant<NamedArea, std::string> findNamedArea(const std::vector<Region>& regions,
                                                                 std::string_view name);

// Regions kept in lists of their own (a PlaceFinder keeps each kind apart), read as one.
using RegionLists = std::span<const std::vector<Region>* const>;

// The same over several lists, so that the holder of boundaries need not join them.
[[nodiscard]] std::variant<NamedArea, std::string> findNamedArea(RegionLists lists,
                                                                 std::string_view name);

}  // namespace cellspot::places
