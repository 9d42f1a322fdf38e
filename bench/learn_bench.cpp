// Locating a device from its serving cell with cells learnt from the user's own walks,
// against the plain centroid of the same observations, leaving one walk out at a time;
// or, with --write-log, a measurement log of simulated walks for the import benchmark.
//   cellspot_bench_learn [WALKS [SECONDS]]        (default 8 walks of 1800 s)
//   cellspot_bench_learn --write-log FILE ROWS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "geo/coordinates.h"
#include "geolocate/position_estimate.h"
#include "learning/cell_learner.h"
#include "walk_simulator.h"

namespace {

using cellspot::bench::Walk;
using cellspot::bench::WalkSimulator;
using cellspot::celldb::CellKey;
using cellspot::celldb::Observation;
using cellspot::geo::LatLon;

// Walks are simulated a day apart, then each one in turn is left out and its points are located
// from cells learnt on the rest, with a centroid of the same observations as the yardstick. main
// makes the walks from a fixed seed, leaveOneOut fills one shared Errors, and the printed
// quantiles come from that. poisoning then reuses the same walks to see how far planted
// observations move an answer. With --write-log none of this runs, and simulated points are
// streamed to a CSV until the row count is reached.
constexpr std::int64_t kStartMs = 1'760'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

// Works on its own copy, so sorting leaves the caller's order alone. The rank is cut down to a
// whole index without interpolation: ten values at share 0.9 give 0.9 * 9 = 8.1, so index 8, the
// ninth smallest. values must hold at least one element, as size() - 1 is unsigned.
double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

// ours and anchor grow together, one entry per located point, so the two quantiles compare the
// same set of points. covered is a count out of ours.size().
struct Errors {
    std::vector<double> ours;
    std::vector<double> anchor;
    std::size_t covered = 0;
};

void leaveOneOut(const std::vector<Walk>& walks, Errors& errors) {
    for (std::size_t out = 0; out < walks.size(); ++out) {
        // Rebuilt for each left-out walk, so that none of its own observations help to learn the
        // cells it is scored against.
        std::map<CellKey, std::vector<Observation>> byCell;
        for (std::size_t i = 0; i < walks.size(); ++i) {
            if (i == out) {
                continue;
            }
            for (const auto& point : walks[i]) {
                byCell[point.observation.key].push_back(point.observation);
            }
        }
        std::map<CellKey, cellspot::celldb::LearntCell> learnt;
        std::map<CellKey, LatLon> centroids;
        for (const auto& [key, observations] : byCell) {
            // A key enters byCell only together with an observation, so learnCell gets a non-empty
            // list here, and the dereference counts on it returning a cell for one.
            learnt[key] = *cellspot::learning::learnCell(observations);
            LatLon sum;
            for (const Observation& observation : observations) {
                // Each term is divided before it is added, so sum ends as the mean: latitudes 30.0
                // and 30.2 give 15.0 + 15.1 = 30.1.
                sum.lat += observation.position.lat / static_cast<double>(observations.size());
                sum.lon += observation.position.lon / static_cast<double>(observations.size());
            }
            centroids[key] = sum;
        }
        for (const auto& point : walks[out]) {
            const auto found = learnt.find(point.observation.key);
            if (found == learnt.end()) {
                continue;  // a cell no other walk heard: neither method can answer
            }
            // The placement gets only what a device would report, its radio, timing advance and
            // signal. The true point is kept for measuring the error.
            const auto placed = cellspot::learning::placeDevice(
                found->second, point.observation.key.radio, point.observation.timingAdvance,
                point.observation.signalDbm);
            const double error = cellspot::geo::distanceMetres(placed.position, point.truth);
            errors.ours.push_back(error);
            // An error equal to the reported accuracy still counts as covered: with 100 m
            // reported, 100 m adds one and 101 m adds none.
            errors.covered += error <= placed.accuracyMetres ? 1 : 0;
            // Both maps were filled from the same keys, so a cell found in learnt has a centroid
            // and this [] doesn't insert an empty one.
            errors.anchor.push_back(
                cellspot::geo::distanceMetres(centroids[point.observation.key], point.truth));
        }
    }
}

// Far-away observations submitted against a cell: where geolocation then puts a device
// that hears it, against where the honest cell says.
const LatLon kFarAway{40.71, -74.0};

// The day cycles with i, so 5 observations over 3 days fall on days 0, 1, 2, 0, 1, each also a
// second later than the one before within its day's clock. The list is therefore not in time order
// when days is above 1. days must not be zero, as it divides.
std::vector<Observation> farAway(const CellKey& key, std::size_t count, std::int64_t startMs,
                                 int days) {
    std::vector<Observation> poison;
    for (std::size_t i = 0; i < count; ++i) {
        Observation observation;
        observation.key = key;
        // Spread over the given days, one session each.
        observation.timeMs =
            startMs + static_cast<std::int64_t>(i % static_cast<std::size_t>(days)) * kDayMs +
            static_cast<std::int64_t>(i) * 1000;
        // The two remainders repeat together after 7 * 5 = 35 observations, so 500 of them share
        // 35 distinct points, a tight cluster and not one repeated position.
        observation.position = {kFarAway.lat + 0.0001 * static_cast<double>(i % 7),
                                kFarAway.lon + 0.0001 * static_cast<double>(i % 5)};
        observation.accuracyMetres = 5;
        observation.timingAdvance = 3;
        observation.signalDbm = -80;
        poison.push_back(observation);
    }
    return poison;
}

// Where geolocation puts a device that hears the cell (timing advance 3, -80 dBm).
std::optional<cellspot::geolocate::PositionEstimate> answer(
    const CellKey& key, const std::optional<cellspot::celldb::CellRow>& row,
    const std::vector<Observation>& observations) {
    // The lookup is faked: the callback below ignores its query and hands back this result, so the
    // estimate rests on the given row and observations alone.
    cellspot::celldb::LookupResult result;
    if (row) {
        result.cells.push_back({*row, "dump.csv"});
    }
    // An empty list adds no learnt cell at all, which is how the honest dump row gets to answer by
    // itself.
    if (!observations.empty()) {
        result.learnt.push_back({key.radio, *cellspot::learning::learnCell(observations)});
    }
    cellspot::geolocate::GeolocationRequest request;
    // The same signal and timing advance that farAway gives its observations, so the planted data
    // matches what the device reports.
    request.cellTowers.push_back({key.radio, key.mcc, key.mnc, key.area, key.cell, -80.0, 3});
    return cellspot::geolocate::estimatePosition(
        request, [&](const cellspot::celldb::CellQuery&) { return result; });
}

// -1 marks a missing answer, as no real distance is negative.
double apart(const std::optional<cellspot::geolocate::PositionEstimate>& a,
             const std::optional<cellspot::geolocate::PositionEstimate>& b) {
    return a && b ? cellspot::geo::distanceMetres(a->position, b->position) : -1;
}

// 5, 50 and 500 far-away observations against a dump row and against 2 000 of the
// user's own: how far the answer moves from the honest one.
void poisoning(const std::vector<Walk>& walks) {
    std::map<CellKey, std::vector<Observation>> byCell;
    for (const auto& walk : walks) {
        for (const auto& point : walk) {
            byCell[point.observation.key].push_back(point.observation);
        }
    }
    // On a tie the first cell in key order wins, so the choice is repeatable. The walks must hold
    // at least one observation for busiest to be dereferenced.
    const auto busiest = std::max_element(
        byCell.begin(), byCell.end(),
        [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    const CellKey key = busiest->first;
    std::vector<Observation> own = busiest->second;
    // Drops from the front and so keeps the observations added last, those of the latest walks: of
    // 2600, the first 600 go.
    if (own.size() > 2000) {
        own.erase(own.begin(), own.end() - 2000);
    }
    // The dump row is placed at the centre learnt from the user's own observations, so both honest
    // answers describe the same spot and the two columns of moves can be compared.
    const LatLon centre = cellspot::learning::learnCell(own)->centre;
    const cellspot::celldb::CellRow row{
        key.radio, key.mcc, key.mnc, key.area, key.cell, centre.lon, centre.lat, 1000, 60, 0, 0};
    const auto honestRow = answer(key, row, {});
    const auto honestOwn = answer(key, std::nullopt, own);
    // Planted observations start three days after the last of the own ones, so they come as newer
    // evidence and don't share a day with it.
    const std::int64_t laterMs = own.back().timeMs + 3 * kDayMs;
    std::printf("poisoning: the honest answers' accuracy %.0f m (dump row), %.0f m (%zu own)\n",
                honestRow->accuracyMetres, honestOwn->accuracyMetres, own.size());
    for (const std::size_t count : {5, 50, 500}) {
        for (const int days : {1, 3}) {
            const auto poison = farAway(key, count, laterMs, days);
            // Against the dump row the planted observations are the only learnt data, while here
            // they are learnt as one cell together with the user's own.
            std::vector<Observation> mixed = own;
            mixed.insert(mixed.end(), poison.begin(), poison.end());
            std::printf(
                "  %3zu far-away observations on %d day(s): answer moves %.0f m against "
                "the dump row, %.0f m against the own%s\n",
                count, days, apart(answer(key, row, poison), honestRow),
                apart(answer(key, std::nullopt, mixed), honestOwn),
                days > 1 ? " (a move shown on several days: believed)" : "");
        }
    }
}

int writeLog(const char* path, std::uint64_t rows) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        std::perror(path);
        return 1;
    }
    std::fputs(
        "mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,speed,direction,act,ta,psc,"
        "tac,pci,sid,nid,bid\n",
        file);
    // The fixed seed makes the same row count give the same simulated points on each run.
    WalkSimulator simulator(7);
    std::uint64_t written = 0;
    // Adds one-hour walks, each a day after the last, until enough rows are out, and the inner
    // break stops in mid-walk so the count is exact. With rows at 0 only the header is written.
    for (int walk = 0; written < rows; ++walk) {
        for (const auto& point : simulator.walk(3600, kStartMs + walk * kDayMs)) {
            const Observation& o = point.observation;
            // The area fills both the lac and the tac column, and the accuracy goes under rating.
            // Signal and timing advance are dereferenced unchecked, so the simulator has to set
            // both on each point.
            std::fprintf(
                file, "%lld,%lld,%lld,%lld,%.7f,%.7f,%.0f,%lld,%.0f,,,LTE,%lld,,%lld,,,,\n",
                static_cast<long long>(o.key.mcc), static_cast<long long>(o.key.mnc),
                static_cast<long long>(o.key.area), static_cast<long long>(o.key.cell),
                o.position.lat, o.position.lon, *o.signalDbm, static_cast<long long>(o.timeMs),
                o.accuracyMetres, static_cast<long long>(*o.timingAdvance),
                static_cast<long long>(o.key.area));
            if (++written == rows) {
                break;
            }
        }
    }
    std::fclose(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-log") == 0) {
        return writeLog(argv[2], std::strtoull(argv[3], nullptr, 10));
    }
    const int walkCount = argc > 1 ? std::atoi(argv[1]) : 8;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 1800;
    // One simulator makes all the walks in turn, so changing how many are made or how long they
    // are also changes what later walks draw from it.
    WalkSimulator simulator(42);
    std::vector<Walk> walks;
    for (int i = 0; i < walkCount; ++i) {
        walks.push_back(simulator.walk(seconds, kStartMs + i * kDayMs));
    }
    Errors errors;
    leaveOneOut(walks, errors);
    const double oursMedian = quantile(errors.ours, 0.5);
    const double anchorMedian = quantile(errors.anchor, 0.5);
    const double ours90 = quantile(errors.ours, 0.9);
    const double anchor90 = quantile(errors.anchor, 0.9);
    std::printf("%d walks of %d s, %zu points located (leave one walk out)\n", walkCount, seconds,
                errors.ours.size());
    // A ratio under 1 means the learnt cells did better: 45 m against 50 m prints 0.90 and just
    // meets the goal.
    std::printf("median error: learnt %.0f m, centroid %.0f m, ratio %.2f (goal at most 0.9)\n",
                oursMedian, anchorMedian, oursMedian / anchorMedian);
    std::printf("90th percentile: learnt %.0f m, centroid %.0f m, ratio %.2f (goal at most 1)\n",
                ours90, anchor90, ours90 / anchor90);
    std::printf(
        "reported accuracy holds the true point for %.1f %% (goal 60 to 85 %%)\n",
        100.0 * static_cast<double>(errors.covered) / static_cast<double>(errors.ours.size()));
    poisoning(walks);
    return 0;
}
