#pragma once

#include <optional>
#include <vector>

#include "celldb/cell_lookup.h"

// Whether a cell learnt from the user's own observations is believed over what else is
// known of it: a handful of observations far from a public row is a conflict, not a move.
namespace cellspot::celldb {

// A learnt cell farther than this (and than kConflictRanges times the row's range) from
// the public row of its radio contradicts the row.
inline constexpr double kConflictMetres = 5'000;
inline constexpr double kConflictRanges = 3;
// A contradiction is believed as a move once it was seen in this many sessions on as many
// different days.
inline constexpr std::int64_t kMoveSessions = 2;
inline constexpr std::int64_t kMoveDays = 2;

// How far the learnt cell lies from the public row of its radio when it contradicts the
// row and has not been seen in kMoveSessions sessions on kMoveDays days; nullopt when it
// agrees, when it has shown a move, when it rests on a trusted log, or when no row of its
// radio is known.
[[nodiscard]] std::optional<double> dumpConflictMetres(const LearntHit& learnt,
                                                       const std::vector<CellHit>& dumpHits);

// The learnt cell that answers for the radio (any radio when empty): one that does not
// contradict the public row, and that has minimumObservations, rests on a trusted log, or
// is all there is. nullptr when none answers.
[[nodiscard]] const LearntHit* answeringLearnt(const LookupResult& result, std::string_view radio,
                                               std::int64_t minimumObservations);

// The source name that answers learnt from the user's own observations carry.
inline constexpr std::string_view kOwnMeasurementsSource = "本机测量";

// A learnt cell as a row of the query's cell: its centre, its accuracy as the range, its
// observations as the samples and their first and last times (Unix seconds).
[[nodiscard]] CellHit learntAsHit(const LearntHit& learnt, const CellQuery& query);

}  // namespace cellspot::celldb
