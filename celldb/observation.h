#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/coordinates.h"

// What a measurement log says about one cell at one moment, and what is learnt from many.
namespace cellspot::celldb {

// A cell's identity as the dumps write it: for CDMA, SID, NID and BID.
struct CellKey {
    std::int64_t mcc = 0;
    std::int64_t mnc = 0;
    std::int64_t area = 0;
    std::int64_t cell = 0;
    std::string radio;  // GSM, UMTS, LTE, NR or CDMA

    // NOLINTNEXTLINE(modernize-use-nullptr): the defaulted comparison is not a pointer
    friend auto operator<=>(const CellKey&, const CellKey&) = default;
};

struct Observation {
    CellKey key;
    std::int64_t timeMs = 0;    // Unix time in milliseconds
    geo::LatLon position;       // WGS-84, of the device
    double accuracyMetres = 0;  // the fix's accuracy; 0 when not given
    std::optional<double> signalDbm;
    std::optional<std::int64_t> timingAdvance;
    std::optional<std::int64_t> arfcn;  // ARFCN, UARFCN, EARFCN or NR-ARFCN
    bool trusted = false;               // from a log the user vouched for: a move it shows is real
};

// Where devices were that heard a cell with one timing advance (none for a radio or log
// without it) and one signal, to the nearest kHeardSignalStepDb: a piece of the cell's
// radio map. Weights are those of the fixes (1 / accuracy squared, relative to a 5 m fix).
inline constexpr double kHeardSignalStepDb = 2;
struct HeardBin {
    std::optional<std::int64_t> timingAdvance;
    std::optional<double> signalDbm;
    geo::LatLon position;      // weighted mean of the fixes
    double weight = 0;         // sum of the weights
    double weightSquares = 0;  // sum of the squared weights
    double spreadSquares = 0;  // weighted mean squared distance of the fixes from position
    std::int64_t count = 0;
};

// Observations of a cell far from everything else known of it, held apart and not
// believed: too few sessions and days to show a move.
struct HeldConflict {
    geo::LatLon centre;
    std::int64_t observations = 0;
    std::int64_t sessions = 0;
    std::int64_t days = 0;
};

// Where a cell is heard, learnt from the user's own observations.
struct LearntCell {
    geo::LatLon centre;                  // where devices hearing it are, robustly averaged
    std::optional<geo::LatLon> antenna;  // where the timing advance puts the antenna
    double rangeMetres = 0;              // holds about 68 % of the observations around centre
    double timingAccuracyMetres = 0;     // the same, for positions placed by timing advance
    std::int64_t observations = 0;       // used for the estimate
    std::int64_t discarded = 0;          // bad fixes, outliers, and those before a move
    std::int64_t firstMs = 0;            // of the observations used
    std::int64_t lastMs = 0;
    bool moved = false;  // earlier observations lie elsewhere and were left out
    std::optional<std::int64_t> arfcn;
    std::vector<HeardBin> heard;  // the radio map of the observations used
    std::int64_t sessions = 0;    // runs of observations without an hour's gap
    std::int64_t days = 0;        // distinct UTC days of the observations used
    std::optional<HeldConflict> conflict;
    bool trusted = false;  // some observations used come from a log the user vouched for
};

}  // namespace cellspot::celldb
