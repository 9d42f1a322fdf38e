#include "place_names.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/printable.h"

namespace cellspot::places {
namespace {

constexpr std::size_t kNamesListed = 10;

struct Naming {
    std::string bare;  // the region's own name
    std::string full;  // with the names of the places holding it
};

// The names a region answers to; an empty bare name for a region without one. A city may
// name its province only by code: `provinces` gives the name of each code.
Naming namingOf(const Region& region, const std::map<std::string, std::string>& provinces) {
    const Place& place = region.place;
    if (region.kind == RegionKind::Prefecture && !place.city.empty()) {
        std::string province = place.province;
        if (const auto named = provinces.find(place.provinceCode);
            province.empty() && named != provinces.end()) {
            province = named->second;
        }
        return {place.city, province.empty() ? place.city : province + " " + place.city};
    }
    if (!place.province.empty()) {
        return {place.province, place.province};
    }
    return {place.country, place.country};
}

Box joinedBox(const Box& a, const Box& b) {
    return {{std::min(a.low.lon, b.low.lon), std::min(a.low.lat, b.low.lat)},
            {std::max(a.high.lon, b.high.lon), std::max(a.high.lat, b.high.lat)}};
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i) {
        text += (i == 0 ? "" : ", ") + names[i];
    }
    return text + (names.size() > kNamesListed ? ", …" : "");
}

}  // namespace

std::variant<NamedArea, std::string> findNamedArea(const std::vector<Region>& regions,
                                                   std::string_view name) {
    std::map<std::string, std::string> provinces;  // code -> name
    for (const Region& region : regions) {
        if (region.kind == RegionKind::Area && !region.place.provinceCode.empty()) {
            provinces.emplace(region.place.provinceCode, region.place.province);
        }
    }
    // Full name -> box, for the regions the name fits, and every full name for suggestions.
    std::map<std::string, Box> matches;
    std::set<std::string> fullNames;
    for (const Region& region : regions) {
        const Naming naming = namingOf(region, provinces);
        if (naming.bare.empty()) {
            continue;
        }
        fullNames.insert(naming.full);
        if (naming.bare != name && naming.full != name) {
            continue;
        }
        const auto [at, added] = matches.emplace(naming.full, region.box);
        if (!added) {
            at->second = joinedBox(at->second, region.box);
        }
    }
    // A city named as its province (a municipality's own prefecture) is that province.
    std::erase_if(matches, [&matches](const auto& match) {
        const auto space = match.first.rfind(' ');
        return space != std::string::npos && matches.contains(match.first.substr(0, space)) &&
               match.first.substr(space + 1) == match.first.substr(0, space);
    });
    const std::string shown = "\"" + escapeControls(name) + "\"";
    if (matches.size() == 1) {
        return NamedArea{matches.begin()->first, matches.begin()->second};
    }
    if (matches.size() > 1) {
        std::vector<std::string> names;
        for (const auto& match : matches) {
            names.push_back(match.first);
        }
        return "the place name " + shown + " fits " + std::to_string(names.size()) +
               " places; give one in full: " + listed(names);
    }
    std::vector<std::string> near;
    for (const std::string& full : fullNames) {
        if (!name.empty() && full.find(name) != std::string::npos) {
            near.push_back(full);
        }
    }
    if (near.empty()) {
        return "no province, city or country called " + shown +
               " is in the place data (give it as it is written there, like 杭州市)";
    }
    return "no place is called exactly " + shown +
           "; places with that in their name: " + listed(near);
}

}  // namespace cellspot::places
