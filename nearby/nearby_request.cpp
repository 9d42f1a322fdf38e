#include "nearby_request.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/decimal_text.h"
#include "core/printable.h"

namespace cellspot::nearby {
namespace {

constexpr std::size_t kShownValueLength = 40;
constexpr double kPageRadiusMin = 2'000;
constexpr double kPageRadiusMax = 10'000;

std::string shown(std::string_view value) {
    return "\"" + escapeControls(value.substr(0, kShownValueLength)) +
           (value.size() > kShownValueLength ? "...\"" : "\"");
}

struct Range {
    const char* name;
    double lowest;
    double highest;
    const char* unit;
};

// The parameter's value within its range, or why not.
std::variant<double, std::string> readParameter(std::optional<std::string_view> text,
                                                const Range& range,
                                                std::optional<double> otherwise) {
    const std::string bounds = "from " + std::to_string(static_cast<long long>(range.lowest)) +
                               " to " + std::to_string(static_cast<long long>(range.highest)) +
                               " " + range.unit;
    if (!text) {
        if (otherwise) {
            return *otherwise;
        }
        return std::string(range.name) + " is missing: give it in " + range.unit + ", " + bounds;
    }
    const auto value = readDecimal(*text);
    if (!value) {
        return std::string(range.name) + " " + shown(*text) + " is not a number (" + range.unit +
               ", with a decimal point)";
    }
    if (*value < range.lowest || *value > range.highest) {
        return std::string(range.name) + " " + shown(*text) + " is out of range: " + bounds;
    }
    return *value;
}

}  // namespace

NearbyRequest readNearbyRequest(const NearbyParameters& parameters) {
    const auto lat = readParameter(parameters.lat, {"lat", -90, 90, "degrees"}, std::nullopt);
    const auto lon = readParameter(parameters.lon, {"lon", -180, 180, "degrees"}, std::nullopt);
    const auto radius =
        readParameter(parameters.radius, {"radius", 0, kMaxRadiusMetres, "metres"}, 1'000.0);
    const auto limit = readParameter(parameters.limit, {"limit", 1, kMaxLimit, "cells"}, 100.0);
    for (const auto* value : {&lat, &lon, &radius, &limit}) {
        if (const auto* why = std::get_if<std::string>(value)) {
            return *why;
        }
    }
    const double count = std::get<double>(limit);
    if (count != std::floor(count)) {
        return "limit " + shown(*parameters.limit) + " is not a whole number";
    }
    NearbyQuery query;
    query.centre = {std::get<double>(lat), std::get<double>(lon)};
    query.radiusMetres = std::get<double>(radius);
    query.limit = static_cast<int>(count);
    return query;
}

}  // namespace cellspot::nearby

namespace cellspot::nearby {

std::optional<NearbyQuery> neighboursOfLookup(const celldb::CellQuery& query,
                                              const celldb::LookupResult& result) {
    NearbyQuery around;
    around.limit = kPageNeighbours;
    if (!result.cells.empty()) {
        const celldb::CellRow& cell = result.cells.front().row;
        around.centre = {cell.lat, cell.lon};
        around.radiusMetres = static_cast<double>(3 * cell.range);
        around.leaveOut = CellKey{query.mcc, query.mnc, query.area, query.cell};
    } else if (result.area) {
        around.centre = result.area->centre;
        around.radiusMetres = result.area->spreadMetres;
    } else {
        return std::nullopt;
    }
    around.radiusMetres = std::clamp(around.radiusMetres, kPageRadiusMin, kPageRadiusMax);
    return around;
}

}  // namespace cellspot::nearby
