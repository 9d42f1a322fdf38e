/*
 * Decides whether a learnt cell may answer beside the dump rows, and shapes it as one.
 * answeringLearnt drops each hit that dumpConflictMetres finds in conflict, then weighs its
 * observations; learntAsHit only converts.
 */
#include "learnt_trust.h"

#include <algorithm>
#include <cmath>

namespace cellspot::celldb {

std::optional<double> dumpConflictMetres(const LearntHit& learnt,
                                         const std::vector<CellHit>& dumpHits) {
    const LearntCell& cell = learnt.cell;
    // Both counts must be reached: five sessions on a single day still leave the conflict
    // standing.
    if (cell.trusted || (cell.sessions >= kMoveSessions && cell.days >= kMoveDays)) {
        return std::nullopt;
    }
    for (const CellHit& dump : dumpHits) {
        if (dump.row.radio != learnt.radio) {
            continue;
        }
        const double apart = geo::distanceMetres(cell.centre, {dump.row.lat, dump.row.lon});
        // A range of 1000 m gives a limit of 5000 m, one of 4000 m gives 12000 m.
        const double limit =
            std::max(kConflictMetres, kConflictRanges * static_cast<double>(dump.row.range));
        // The first row of the radio decides; later ones are not compared.
        return apart > limit ? std::optional(apart) : std::nullopt;
    }
    return std::nullopt;
}

const LearntHit* answeringLearnt(const LookupResult& result, std::string_view radio,
                                 std::int64_t minimumObservations) {
    for (const LearntHit& hit : result.learnt) {
        if (!radio.empty() && hit.radio != radio) {
            continue;
        }
        if (dumpConflictMetres(hit, result.cells)) {
            continue;
        }
        const bool rowOfRadio = std::ranges::any_of(
            result.cells, [&](const CellHit& dump) { return dump.row.radio == hit.radio; });
        // Too few observations rule a hit out only where a dump row of its radio can answer
        // instead.
        if (hit.cell.observations >= minimumObservations || hit.cell.trusted || !rowOfRadio) {
            // Points into result.learnt, so it must not outlive result.
            return &hit;
        }
    }
    return nullptr;
}

CellHit learntAsHit(const LearntHit& learnt, const CellQuery& query) {
    constexpr std::int64_t kMsPerSecond = 1000;
    const LearntCell& cell = learnt.cell;
    CellHit hit;
    // The key comes from the query, which must therefore be the one that found this hit.
    hit.row = {learnt.radio,
               query.mcc,
               query.mnc,
               query.area,
               query.cell,
               cell.centre.lon,
               cell.centre.lat,
               std::llround(cell.rangeMetres),
               cell.observations,
               cell.firstMs / kMsPerSecond,
               cell.lastMs / kMsPerSecond};
    hit.source = std::string(kOwnMeasurementsSource);
    return hit;
}

}  // namespace cellspot::celldb
