// Locating a device from its serving cell with cells learnt from the user's own walks,
// against the plain centroid of the same observations, leaving one walk out at a time;
// or, with --write-log, a measurement log of simulated walks for the import benchmark.
//   cellspot_bench_learn [WALKS [SECONDS]]        (default 8 walks of 1800 s)
//   cellspot_bench_learn --write-log FILE ROWS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "celldb/geo.h"
#include "learning/cell_learner.h"
#include "walk_simulator.h"

namespace {

using cellspot::bench::Walk;
using cellspot::bench::WalkSimulator;
using cellspot::celldb::CellKey;
using cellspot::celldb::LatLon;
using cellspot::celldb::Observation;

constexpr std::int64_t kStartMs = 1'760'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

struct Errors {
    std::vector<double> ours;
    std::vector<double> anchor;
    std::size_t covered = 0;
};

void leaveOneOut(const std::vector<Walk>& walks, Errors& errors) {
    for (std::size_t out = 0; out < walks.size(); ++out) {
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
            learnt[key] = *cellspot::learning::learnCell(observations);
            LatLon sum;
            for (const Observation& observation : observations) {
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
            const auto placed = cellspot::learning::placeDevice(
                found->second, point.observation.key.radio, point.observation.timingAdvance);
            const double error = cellspot::celldb::distanceMetres(placed.position, point.truth);
            errors.ours.push_back(error);
            errors.covered += error <= placed.accuracyMetres ? 1 : 0;
            errors.anchor.push_back(
                cellspot::celldb::distanceMetres(centroids[point.observation.key], point.truth));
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
    WalkSimulator simulator(7);
    std::uint64_t written = 0;
    for (int walk = 0; written < rows; ++walk) {
        for (const auto& point : simulator.walk(3600, kStartMs + walk * kDayMs)) {
            const Observation& o = point.observation;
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
    std::printf("median error: learnt %.0f m, centroid %.0f m, ratio %.2f (goal at most 0.9)\n",
                oursMedian, anchorMedian, oursMedian / anchorMedian);
    std::printf("90th percentile: learnt %.0f m, centroid %.0f m, ratio %.2f (goal at most 1)\n",
                ours90, anchor90, ours90 / anchor90);
    std::printf(
        "reported accuracy holds the true point for %.1f %% (goal 60 to 85 %%)\n",
        100.0 * static_cast<double>(errors.covered) / static_cast<double>(errors.ours.size()));
    return 0;
}
