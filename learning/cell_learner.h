#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "celldb/learnt_trust.h"
#include "celldb/observation.h"

// Learns where a cell is heard, and where its antenna stands, from the user's own
// observations of it.
namespace cellspot::learning {

// Observations whose fix is less accurate than this are left out while enough others
// remain; an observation that says nothing of its accuracy is kept.
inline constexpr double kBadFixMetres = 50;
// From this many observations on, a learnt cell is preferred to a public dump's row.
inline constexpr std::int64_t kTrustedObservations = 5;

// Metres per step of timing advance for the radio: LTE and NR 78.12, GSM 553.5; 0 for
// radios without it.
[[nodiscard]] double timingAdvanceStep(std::string_view radio);

// Learns one cell from its observations (any order):
// 1. fixes worse than kBadFixMetres are left out, unless fewer than three remain;
// 2. when a later session (after a gap of an hour or more) hears the cell far from the
//    earlier ones, farther than three times both groups' spread and 1 km, and timing
//    advance (where there is any: 20 observations with it on each side) puts its antenna
//    over 1 km from the earlier one too, the cell moved: only the later observations count;
// 3. observations farther from the median position than four times the median distance
//    (and at least 300 m) are GPS outliers and left out;
// 4. the centre is the mean of the rest;
// 5. with timing advance, the antenna is where the distances it gives fit best (least
//    squares from eight starting points around the centre);
// 6. each session is placed by a model learnt from the other sessions (in up to five
//    folds): timing advance places devices only where 20 observations or more have it and
//    it misses by less than the centre does on those unseen walks, and
//    the accuracies hold 72 % of those misses (no less than 1500 m over the square root
//    of the observations), so that they hold about 68 % on the next walk.
[[nodiscard]] std::optional<celldb::LearntCell> learnCell(
    std::vector<celldb::Observation> observations);

// Where a device that hears the cell is, and how sure (metres, about 68 %): with a timing
// advance and a learnt antenna, at that distance from the antenna towards where the cell
// is heard; otherwise at the centre.
struct PlacedDevice {
    celldb::LatLon position;
    double accuracyMetres = 0;
};
[[nodiscard]] PlacedDevice placeDevice(const celldb::LearntCell& cell, std::string_view radio,
                                       std::optional<std::int64_t> timingAdvance,
                                       std::optional<double> signalDbm = std::nullopt);

}  // namespace cellspot::learning
