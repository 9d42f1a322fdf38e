#include "place_names.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

#include "core/printable.h"

namespace cellspot::places {
namespace {

constexpr std::size_t kNamesListed = 10;

struct Naming {
    std::string bare;  // the region's own name
    std::string full;  // with the names of the places holding it
};

// A name without the kind of place it names: 杭州市 -> 杭州, 西湖区 -> 西湖; a name that would
// keep under two characters is kept whole (东区 stays 东区).
std::string_view shortName(std::string_view name) {
    for (const std::string_view kind : {"自治县", "地区", "区", "县", "市", "旗", "盟"}) {
        if (name.size() >= kind.size() + 6 && name.ends_with(kind)) {
            return name.substr(0, name.size() - kind.size());
        }
    }
    return name;
}

std::string withoutSpaces(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (c != ' ') {
            kept += c;
        }
    }
    return kept;
}

bool hasOwnCity(const Place& place) {
    return !place.city.empty() && place.city != place.province;
}

// A district's full name: its province, its city unless a municipality's, and its own name
// unless it is the city's.
Naming districtNaming(const Place& place) {
    std::string full = place.province;
    if (hasOwnCity(place)) {
        full += " " + place.city;
    }
    if (place.district != place.city) {
        full += " " + place.district;
    }
    return {place.district, full};
}

// Whether the text, spaces left out, is a form a district answers to: its own name or its
// short form, after nothing, its city, or its province and city, each whole or short
// (西湖区, 西湖, 杭州市西湖区, 杭州西湖, 浙江省杭州市西湖区). Compared in place, since every
// district is asked at every search.
bool isDistrictForm(const Place& place, std::string_view spaceless) {
    const bool ownCity = hasOwnCity(place);
    const std::string_view city = ownCity ? place.city : place.province;
    const std::string_view province = place.province;
    const auto fitsAfter = [&](std::string_view own) {
        if (!spaceless.ends_with(own)) {
            return false;
        }
        const std::string_view before = spaceless.substr(0, spaceless.size() - own.size());
        return before.empty() || before == city || before == shortName(city) ||
               (before.starts_with(province) &&
                before.substr(province.size()) == (ownCity ? city : std::string_view()));
    };
    const std::array<std::string_view, 2> owns{place.district, shortName(place.district)};
    return std::ranges::any_of(owns, fitsAfter);
}

// The names a region answers to; an empty bare name for a region without one. A city may
// name its province only by code: `provinces` gives the name of each code.
Naming namingOf(const Region& region, const std::map<std::string, std::string>& provinces) {
    const Place& place = region.place;
    if (region.kind == RegionKind::District && !place.district.empty()) {
        return districtNaming(place);
    }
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

// Whether the region answers to `name` (`spaceless` without its spaces): by its bare or full
// name (namingOf), or a district by one of its forms. The full name is made only where the
// name could be it.
bool answersTo(const Region& region, const std::map<std::string, std::string>& provinces,
               std::string_view name, std::string_view spaceless) {
    const Place& place = region.place;
    if (region.kind == RegionKind::District && !place.district.empty()) {
        return place.district == name || isDistrictForm(place, spaceless) ||
               (name.starts_with(place.province) && districtNaming(place).full == name);
    }
    if (region.kind == RegionKind::Prefecture && !place.city.empty()) {
        return place.city == name ||
               (name.ends_with(place.city) && namingOf(region, provinces).full == name);
    }
    const std::string& own = place.province.empty() ? place.country : place.province;
    return !own.empty() && own == name;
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

template <typename Visit>
void forEachRegion(RegionLists lists, Visit visit) {
    for (const std::vector<Region>* list : lists) {
        for (const Region& region : *list) {
            visit(region);
        }
    }
}

}  // namespace

std::variant<NamedArea, std::string> findNamedArea(const std::vector<Region>& regions,
                                                   std::string_view name) {
    const std::array<const std::vector<Region>*, 1> lists{&regions};
    return findNamedArea(RegionLists(lists), name);
}

std::variant<NamedArea, std::string> findNamedArea(RegionLists lists, std::string_view name) {
    std::map<std::string, std::string> provinces;  // code -> name
    forEachRegion(lists, [&provinces](const Region& region) {
        if (region.kind == RegionKind::Area && !region.place.provinceCode.empty()) {
            provinces.emplace(region.place.provinceCode, region.place.province);
        }
    });
    // Full name -> box, for the regions the name fits.
    std::map<std::string, Box> matches;
    const std::string spaceless = withoutSpaces(name);
    forEachRegion(lists, [&](const Region& region) {
        if (!answersTo(region, provinces, name, spaceless)) {
            return;
        }
        const auto [at, added] = matches.emplace(namingOf(region, provinces).full, region.box);
        if (!added) {
            at->second = joinedBox(at->second, region.box);
        }
    });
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
        names.reserve(matches.size());
        for (const auto& match : matches) {
            names.push_back(match.first);
        }
        return "the place name " + shown + " fits " + std::to_string(names.size()) +
               " places; give one in full: " + listed(names);
    }
    // No place has the name: the full names that hold it, as suggestions.
    std::set<std::string> near;
    forEachRegion(lists, [&](const Region& region) {
        std::string full = namingOf(region, provinces).full;
        if (!name.empty() && !full.empty() && full.find(name) != std::string::npos) {
            near.insert(std::move(full));
        }
    });
    if (near.empty()) {
        return "no province, city or country called " + shown +
               ", nor any district, is in the place data (give it as it is written there, "
               "like 杭州市, 西湖区 or 杭州 西湖)";
    }
    return "no place is called exactly " + shown +
           "; places with that in their name: " + listed({near.begin(), near.end()});
}

}  // namespace cellspot::places
