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

// Learns one cell from its observations (any order); nullopt only for none:
// 1. fixes worse than kBadFixMetres are left out, unless fewer than three remain;
// 2. when a later session (after a gap of an hour or more) hears the cell far from the
//    earlier ones, farther than three times both groups' spread and 1 km, and timing
//    advance (where there is any) puts its antenna over 1 km from the earlier one too,
//    the later group is a move when it spans celldb::kMoveSessions sessions on
//    celldb::kMoveDays days, or holds observations of a trusted log (only it counts then);
//    otherwise it is held apart as the cell's conflict and the earlier observations count;
// 3. observations farther from the median position than four times the median distance
//    (and at least 300 m) are outliers and left out; three or more of them lying together
//    are the cell's conflict;
// 4. the centre is the mean of the rest, and the radio map keeps them by timing advance
//    and signal, weighted by 1 / fix accuracy squared;
// 5. with 20 observations or more with timing advance, an antenna is fitted to the
//    distances it gives; it places devices only where it misses held-out sessions (up to
//    five folds) no more than the centre and (within 5 %) the radio map do;
// 6. the range holds 72 % of the centre's held-out misses (no less than 1500 m over the
//    square root of the observations).
[[nodiscard]] std::optional<celldb::LearntCell> learnCell(
    std::vector<celldb::Observation> observations);

// Where a device that hears the cell is, and how sure (metres, about 68 %): where the
// radio map heard devices with a similar timing advance and signal (the accuracy from the
// spread of those fixes, wider for a cell seen a few times); with a timing advance and an
// antenna that places, at that distance from the antenna in the map's direction; knowing
// neither, at the centre with the range.
struct PlacedDevice {
    geo::LatLon position;
    double accuracyMetres = 0;
};
[[nodiscard]] PlacedDevice placeDevice(const celldb::LearntCell& cell, std::string_view radio,
                                       std::optional<std::int64_t> timingAdvance,
                                       std::optional<double> signalDbm = std::nullopt);

}  // namespace cellspot::learning
