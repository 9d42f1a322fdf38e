#include "position_estimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "celldb/learnt_trust.h"
#include "learning/cell_learner.h"

namespace cellspot::geolocate {
namespace {

constexpr double kMinRangeMetres = 50;
constexpr double kAgreementSlackMetres = 2'000;  // beyond both ranges, cells still agree
constexpr double kWeakestSignalDbm = -120;
constexpr double kSignalDecadeDb = 40;  // 40 dB stronger weighs ten times more
// A dump's range reaches the farthest device heard; about 68 % of devices lie within this
// share of it, or of the distance their timing advance gives. Measured on real walks
// (bench/walks_bench.cpp, one walk left out at a time).
constexpr double kRowRangeShare = 0.71;
constexpr double kRowTimedShare = 0.88;

// Metres per step of timing advance: GSM steps are 550 m, LTE and NR steps 78 m.
std::optional<double> timingAdvanceMetres(const CellTower& tower) {
    if (!tower.timingAdvance) {
        return std::nullopt;
    }
    const double step = tower.radio == "GSM" ? 550.0 : 78.12;
    return (static_cast<double>(*tower.timingAdvance) + 0.5) * step;
}

// A place the device may be near, with how far from it and how much it counts.
struct Evidence {
    geo::LatLon point;
    double radius = 0;
    double weight = 0;
};

Evidence evidenceFor(const CellTower& tower, geo::LatLon point, double range,
                     std::int64_t samples) {
    double radius = std::max(range, kMinRangeMetres);
    if (const auto distance = timingAdvanceMetres(tower)) {
        radius = std::clamp(*distance, kMinRangeMetres, radius);
    }
    double weight = 1.0 / (radius * radius);
    if (tower.signalStrength) {
        // No real signal is stronger than 0 dBm; beyond it the weight would overflow.
        const double above =
            std::clamp(*tower.signalStrength - kWeakestSignalDbm, 0.0, -kWeakestSignalDbm);
        weight *= std::pow(10.0, above / kSignalDecadeDb);
    }
    weight *= std::min(1.0, std::sqrt(static_cast<double>(std::max<std::int64_t>(samples, 1))) / 3);
    return {point, radius, weight};
}

std::optional<celldb::CellHit> hitFor(const CellTower& tower, const celldb::LookupResult& result) {
    for (const celldb::CellHit& hit : result.cells) {
        if (tower.radio.empty() || hit.row.radio == tower.radio) {
            return hit;
        }
    }
    return std::nullopt;
}

// The evidence that agrees with the most weight: each item's neighbours are those whose
// circles come within the slack of its own.
std::vector<Evidence> largestAgreement(const std::vector<Evidence>& all) {
    std::vector<Evidence> best;
    double bestWeight = -1;
    for (const Evidence& seed : all) {
        std::vector<Evidence> group;
        double weight = 0;
        for (const Evidence& other : all) {
            if (geo::distanceMetres(seed.point, other.point) <=
                seed.radius + other.radius + kAgreementSlackMetres) {
                group.push_back(other);
                weight += other.weight;
            }
        }
        if (weight > bestWeight) {
            bestWeight = weight;
            best = std::move(group);
        }
    }
    return best;
}

PositionEstimate combine(const std::vector<Evidence>& evidence) {
    double sumWeight = 0;
    double lat = 0;
    double lon = 0;
    for (const Evidence& item : evidence) {
        sumWeight += item.weight;
        lat += item.weight * item.point.lat;
        lon += item.weight * item.point.lon;
    }
    const geo::LatLon centre{lat / sumWeight, lon / sumWeight};
    // Spread of the cells around the centre and their own ranges, both weighted.
    double squares = 0;
    for (const Evidence& item : evidence) {
        const double distance = geo::distanceMetres(centre, item.point);
        squares += item.weight * (distance * distance + item.radius * item.radius);
    }
    return {centre, std::sqrt(squares / sumWeight), false, static_cast<int>(evidence.size())};
}

}  // namespace

std::optional<PositionEstimate> estimatePosition(const GeolocationRequest& request,
                                                 const CellFinder& find) {
    std::vector<Evidence> cells;
    std::vector<Evidence> areas;
    for (const CellTower& tower : request.cellTowers) {
        const celldb::LookupResult result = find({tower.mcc, tower.mnc, tower.area, tower.cell});
        if (const celldb::LearntHit* learnt =
                celldb::answeringLearnt(result, tower.radio, learning::kTrustedObservations)) {
            // Placed by its own timing advance and signal; both are then used up.
            const learning::PlacedDevice placed = learning::placeDevice(
                learnt->cell, learnt->radio, tower.timingAdvance, tower.signalStrength);
            CellTower usedUp = tower;
            usedUp.timingAdvance.reset();
            usedUp.signalStrength.reset();
            cells.push_back(evidenceFor(usedUp, placed.position, placed.accuracyMetres,
                                        learnt->cell.observations));
        } else if (const auto hit = hitFor(tower, result)) {
            Evidence row = evidenceFor(tower, {hit->row.lat, hit->row.lon},
                                       static_cast<double>(hit->row.range), hit->row.samples);
            row.radius =
                std::max(kMinRangeMetres,
                         row.radius * (tower.timingAdvance ? kRowTimedShare : kRowRangeShare));
            cells.push_back(row);
        } else if (result.area) {
            // The timing advance tells the distance to the unknown cell's antenna, not to
            // the centre of its area: the area's own spread stands.
            CellTower untimed = tower;
            untimed.timingAdvance.reset();
            const double reach = std::hypot(result.area->spreadMetres, result.area->reachMetres);
            areas.push_back(
                evidenceFor(untimed, result.area->centre, reach, result.area->cellCount));
        }
    }
    if (!cells.empty()) {
        return combine(largestAgreement(cells));
    }
    if (!areas.empty()) {
        PositionEstimate estimate = combine(largestAgreement(areas));
        estimate.fromAreasOnly = true;
        return estimate;
    }
    return std::nullopt;
}

}  // namespace cellspot::geolocate
