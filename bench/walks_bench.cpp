// Locating a device from its serving cell on real walks (measurement logs recorded with a
// phone), leaving one walk out at a time: the cells learnt from the other walks place each
// point of the left-out walk by its serving cell, its timing advance and its signal. The
// anchor is the plain centroid of the other walks' observations of the cell; beside it,
// the centroid of those with the point's own timing advance. The logged fix is the truth.
//   cellspot_bench_walks [FOLDER]     (default: the walks in bench/data/walks)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "geo/coordinates.h"
#include "geolocate/position_estimate.h"
#include "learning/cell_learner.h"
#include "learning/measurement_log.h"

namespace {

using cellspot::celldb::CellKey;
using cellspot::celldb::Observation;
using cellspot::geo::distanceMetres;
using cellspot::geo::LatLon;

using Walk = std::vector<Observation>;

std::vector<Walk> readWalks(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".csv") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Walk> walks;
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        const auto layout = cellspot::learning::layoutOf(line);
        if (layout != cellspot::learning::LogLayout::OpenCellIdMeasurements &&
            layout != cellspot::learning::LogLayout::AndroidLogger) {
            std::fprintf(stderr, "%s: not a measurement log, skipped\n", file.c_str());
            continue;
        }
        const cellspot::learning::CsvLogReader reader(layout, line);
        Walk walk;
        while (std::getline(in, line)) {
            const auto read = reader.read(line);
            if (const auto* observation = std::get_if<Observation>(&read)) {
                walk.push_back(*observation);
            }
        }
        walks.push_back(std::move(walk));
    }
    return walks;
}

double quantile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

LatLon centroid(const std::vector<const Observation*>& observations) {
    LatLon sum;
    for (const Observation* observation : observations) {
        sum.lat += observation->position.lat / static_cast<double>(observations.size());
        sum.lon += observation->position.lon / static_cast<double>(observations.size());
    }
    return sum;
}

// The observations of the cell with the point's timing advance; all when none has it.
LatLon sameTimingCentroid(const std::vector<Observation>& observations, const Observation& point) {
    std::vector<const Observation*> same;
    std::vector<const Observation*> all;
    for (const Observation& observation : observations) {
        all.push_back(&observation);
        if (point.timingAdvance && observation.timingAdvance == point.timingAdvance) {
            same.push_back(&observation);
        }
    }
    return centroid(same.empty() ? all : same);
}

// At most `most` of the observations, spread evenly over them; all when most is 0.
std::vector<Observation> thinned(const std::vector<Observation>& observations, std::size_t most) {
    if (most == 0 || observations.size() <= most) {
        return observations;
    }
    std::vector<Observation> kept;
    for (std::size_t i = 0; i < most; ++i) {
        kept.push_back(observations[i * observations.size() / most]);
    }
    return kept;
}

// A dump's row made of the other walks' observations as the public dumps make theirs: the
// centroid, and as range the farthest observation from it.
cellspot::celldb::CellRow dumpRow(const CellKey& key,
                                  const std::vector<Observation>& observations) {
    std::vector<const Observation*> all;
    for (const Observation& observation : observations) {
        all.push_back(&observation);
    }
    const LatLon centre = centroid(all);
    double farthest = 0;
    for (const Observation& observation : observations) {
        farthest = std::max(farthest, distanceMetres(centre, observation.position));
    }
    return {key.radio,
            key.mcc,
            key.mnc,
            key.area,
            key.cell,
            centre.lon,
            centre.lat,
            std::llround(farthest),
            static_cast<std::int64_t>(observations.size()),
            0,
            0};
}

struct Figures {
    std::vector<double> ours;
    // Geolocation from the dump's row alone: errors, each over the accuracy it gave, and
    // how often the accuracy holds the point; [0] with the point's timing advance, [1]
    // without.
    std::array<std::vector<double>, 2> rowErrors;
    std::array<std::vector<double>, 2> rowMisses;
    std::array<std::size_t, 2> rowCovered{};
    std::vector<double> centroid;
    std::vector<double> sameTiming;
    std::size_t covered = 0;
    std::size_t points = 0;
    std::size_t unanswered = 0;  // the cell was observed on another walk, yet no position
    std::size_t unseen = 0;      // no other walk heard the cell
};

// Leaves each walk out in turn; each cell learnt from at most `most` of the others'
// observations (0: all of them).
Figures leaveOneWalkOut(const std::vector<Walk>& walks, std::size_t most) {
    Figures figures;
    for (std::size_t out = 0; out < walks.size(); ++out) {
        std::map<CellKey, std::vector<Observation>> byCell;
        for (std::size_t i = 0; i < walks.size(); ++i) {
            for (const Observation& observation : i == out ? Walk{} : walks[i]) {
                byCell[observation.key].push_back(observation);
            }
        }
        std::map<CellKey, cellspot::celldb::LearntCell> learnt;
        for (auto& [key, observations] : byCell) {
            observations = thinned(observations, most);
            if (auto cell = cellspot::learning::learnCell(observations)) {
                learnt[key] = *cell;
            }
        }
        for (const Observation& point : walks[out]) {
            ++figures.points;
            const auto known = byCell.find(point.key);
            if (known == byCell.end()) {
                ++figures.unseen;
                continue;
            }
            const auto found = learnt.find(point.key);
            if (found == learnt.end()) {
                ++figures.unanswered;
                continue;
            }
            const auto placed = cellspot::learning::placeDevice(
                found->second, point.key.radio, point.timingAdvance, point.signalDbm);
            const double error = distanceMetres(placed.position, point.position);
            figures.ours.push_back(error);
            figures.covered += error <= placed.accuracyMetres ? 1 : 0;
            std::vector<const Observation*> all;
            for (const Observation& observation : known->second) {
                all.push_back(&observation);
            }
            figures.centroid.push_back(distanceMetres(centroid(all), point.position));
            figures.sameTiming.push_back(
                distanceMetres(sameTimingCentroid(known->second, point), point.position));
            // The same point located by geolocation from the dump's row alone.
            const cellspot::celldb::LookupResult row{
                {{dumpRow(point.key, known->second), "dump.csv"}}, {}, std::nullopt};
            for (std::size_t timed = 0; timed < 2; ++timed) {
                cellspot::geolocate::GeolocationRequest request;
                request.cellTowers.push_back({point.key.radio, point.key.mcc, point.key.mnc,
                                              point.key.area, point.key.cell, point.signalDbm,
                                              timed == 0 ? point.timingAdvance : std::nullopt});
                if (const auto estimate = cellspot::geolocate::estimatePosition(
                        request, [&row](const cellspot::celldb::CellQuery&) { return row; })) {
                    const double rowError = distanceMetres(estimate->position, point.position);
                    figures.rowErrors[timed].push_back(rowError);
                    figures.rowMisses[timed].push_back(rowError / estimate->accuracyMetres);
                    figures.rowCovered[timed] += rowError <= estimate->accuracyMetres ? 1 : 0;
                }
            }
        }
    }
    return figures;
}

double share(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : CELLSPOT_WALKS_FOLDER;
    const std::vector<Walk> walks = readWalks(folder);
    if (walks.size() < 2) {
        std::fprintf(stderr, "%s: fewer than two walks to leave one out of\n", folder.c_str());
        return 1;
    }
    const Figures all = leaveOneWalkOut(walks, 0);
    const double median = quantile(all.ours, 0.5);
    const double ninety = quantile(all.ours, 0.9);
    const double centroidMedian = quantile(all.centroid, 0.5);
    const double centroidNinety = quantile(all.centroid, 0.9);
    std::printf(
        "%zu real walks, %zu points; %zu of cells no other walk heard, %zu of heard "
        "cells without a position\n",
        walks.size(), all.points, all.unseen, all.unanswered);
    std::printf(
        "median error: learnt %.0f m, centroid %.0f m, ratio %.2f (goal at most 0.85); "
        "same-TA centroid %.2f\n",
        median, centroidMedian, median / centroidMedian,
        quantile(all.sameTiming, 0.5) / centroidMedian);
    std::printf(
        "90th percentile: learnt %.0f m, centroid %.0f m, ratio %.2f (goal at most "
        "0.95); same-TA centroid %.2f\n",
        ninety, centroidNinety, ninety / centroidNinety,
        quantile(all.sameTiming, 0.9) / centroidNinety);
    std::printf("reported accuracy holds the true point for %.1f %% (goal 60 to 85 %%)\n",
                share(all.covered, all.ours.size()));
    for (std::size_t timed = 0; timed < 2; ++timed) {
        std::printf(
            "dump rows (centroid, range to the farthest observation) %s timing advance: median "
            "error %.0f m, accuracy holds %.1f %% (goal about 68 %%; 68 %% takes %.2f x it)\n",
            timed == 0 ? "with" : "without", quantile(all.rowErrors[timed], 0.5),
            share(all.rowCovered[timed], all.rowErrors[timed].size()),
            quantile(all.rowMisses[timed], 0.68));
    }
    // Cells seen only a few times still answer, and say how unsure they are.
    for (const std::size_t most : {1, 2, 4}) {
        const Figures few = leaveOneWalkOut(walks, most);
        std::printf(
            "cells learnt from at most %zu observation(s): median error %.0f m, "
            "accuracy holds %.1f %%, %zu without a position\n",
            most, quantile(few.ours, 0.5), share(few.covered, few.ours.size()), few.unanswered);
    }
    return 0;
}
