#include "cell_learner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

namespace cellspot::learning {
namespace {

using celldb::LatLon;
using celldb::Observation;

constexpr double kMetresPerDegreeLat = 110'574;
constexpr double kMetresPerDegreeLonAtEquator = 111'320;
constexpr std::int64_t kSessionGapMs = 3'600'000;
constexpr std::size_t kMinimumGroup = 3;
constexpr double kMinimumMoveMetres = 1'000;
constexpr double kOutlierSpreads = 4;
constexpr double kMinimumOutlierMetres = 300;
constexpr double kCoverage = 0.72;  // a little over 68 %: unseen walks miss by more
constexpr double kMinimumAccuracyMetres = 30;
constexpr std::size_t kMinimumTimedObservations = 4;
constexpr int kSolverSteps = 25;
constexpr double kMaximumFitMetres = 250;  // root mean square misfit of a usable antenna
constexpr double kSingleSessionWidening = 2.5;
constexpr std::size_t kMinimumMoveGroup = 5;
constexpr double kMoveSpreads = 3;
constexpr double kFewObservationsMetres = 1'500;
constexpr std::size_t kFolds = 5;
// Fewer observations with timing advance fit an antenna too loosely to place devices by.
constexpr std::size_t kMinimumTimedForPlacing = 20;
// Timing advance must do better in the tail of its misses too, not only in the middle.
constexpr double kChoiceQuantile = 0.5;
constexpr std::size_t kMostRangedForFit = 1'500;  // a cell heard more often is fit on a sample

// Metres east and north of a reference point: flat over the few kilometres of a cell.
struct Point {
    double x = 0;
    double y = 0;
};

class LocalFrame {
  public:
    explicit LocalFrame(LatLon origin)
        : origin_(origin),
          metresPerDegreeLon_(kMetresPerDegreeLonAtEquator *
                              std::cos(origin.lat * std::numbers::pi / 180)) {}

    [[nodiscard]] Point toPoint(LatLon position) const {
        return {(position.lon - origin_.lon) * metresPerDegreeLon_,
                (position.lat - origin_.lat) * kMetresPerDegreeLat};
    }
    [[nodiscard]] LatLon toLatLon(Point point) const {
        return {origin_.lat + point.y / kMetresPerDegreeLat,
                origin_.lon + point.x / metresPerDegreeLon_};
    }

  private:
    LatLon origin_;
    double metresPerDegreeLon_;
};

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

double quantile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(
        std::lround(share * static_cast<double>(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                     values.end());
    return values[index];
}

// A point observed, in the cell's frame.
struct Heard {
    Point point;
    const Observation* observation = nullptr;
};

Point medianPoint(const std::vector<Heard>& heard, std::size_t first, std::size_t last) {
    std::vector<double> xs;
    std::vector<double> ys;
    for (std::size_t i = first; i < last; ++i) {
        xs.push_back(heard[i].point.x);
        ys.push_back(heard[i].point.y);
    }
    return {quantile(xs, 0.5), quantile(ys, 0.5)};
}

double medianDistance(const std::vector<Heard>& heard, std::size_t first, std::size_t last,
                      Point centre) {
    std::vector<double> distances;
    for (std::size_t i = first; i < last; ++i) {
        distances.push_back(distance(heard[i].point, centre));
    }
    return quantile(distances, 0.5);
}

std::vector<Heard> withoutOutliers(const std::vector<Heard>& heard) {
    const Point median = medianPoint(heard, 0, heard.size());
    const double limit = std::max(kMinimumOutlierMetres,
                                  kOutlierSpreads * medianDistance(heard, 0, heard.size(), median));
    std::vector<Heard> kept;
    for (const Heard& item : heard) {
        if (distance(item.point, median) <= limit) {
            kept.push_back(item);
        }
    }
    return kept.empty() ? heard : kept;
}

double timingMetres(std::int64_t timingAdvance, double step) {
    return (static_cast<double>(timingAdvance) + 0.5) * step;
}

// Observations with a timing advance, as points and the distances they give.
struct Ranged {
    Point point;
    double metres = 0;
};

double misfit(Point antenna, const std::vector<Ranged>& ranged) {
    double squares = 0;
    for (const Ranged& item : ranged) {
        const double error = distance(antenna, item.point) - item.metres;
        squares += error * error;
    }
    return squares / static_cast<double>(ranged.size());
}

// Gauss-Newton on the distances from start; the point reached.
Point fitAntenna(Point start, const std::vector<Ranged>& ranged) {
    Point antenna = start;
    for (int step = 0; step < kSolverSteps; ++step) {
        double a11 = 0;
        double a12 = 0;
        double a22 = 0;
        double b1 = 0;
        double b2 = 0;
        for (const Ranged& item : ranged) {
            const double dx = antenna.x - item.point.x;
            const double dy = antenna.y - item.point.y;
            const double length = std::max(1.0, std::hypot(dx, dy));
            const double ux = dx / length;
            const double uy = dy / length;
            const double residual = length - item.metres;
            a11 += ux * ux;
            a12 += ux * uy;
            a22 += uy * uy;
            b1 += ux * residual;
            b2 += uy * residual;
        }
        const double determinant = a11 * a22 - a12 * a12;
        if (std::abs(determinant) < 1e-9) {
            break;
        }
        antenna.x -= (a22 * b1 - a12 * b2) / determinant;
        antenna.y -= (a11 * b2 - a12 * b1) / determinant;
    }
    return antenna;
}

std::optional<Point> locateAntenna(const std::vector<Ranged>& all, Point centre) {
    if (all.size() < kMinimumTimedObservations) {
        return std::nullopt;
    }
    std::vector<Ranged> sample;
    const std::size_t stride = (all.size() + kMostRangedForFit - 1) / kMostRangedForFit;
    for (std::size_t i = 0; i < all.size(); i += stride) {
        sample.push_back(all[i]);
    }
    const std::vector<Ranged>& ranged = sample;
    double meanMetres = 0;
    for (const Ranged& item : ranged) {
        meanMetres += item.metres / static_cast<double>(ranged.size());
    }
    std::optional<Point> best;
    double bestMisfit = 0;
    constexpr int kDirections = 8;
    for (int direction = 0; direction < kDirections; ++direction) {
        const double angle = 2 * std::numbers::pi * direction / kDirections;
        const Point start{centre.x + meanMetres * std::cos(angle),
                          centre.y + meanMetres * std::sin(angle)};
        const Point antenna = fitAntenna(start, ranged);
        const double fit = misfit(antenna, ranged);
        if (!best || fit < bestMisfit) {
            best = antenna;
            bestMisfit = fit;
        }
    }
    if (std::sqrt(bestMisfit) > kMaximumFitMetres) {
        return std::nullopt;
    }
    return best;
}

// The antenna that the observations' timing advance puts, if it fits; nullopt also when
// too few have one.
struct AntennaFit {
    bool enoughTiming = false;
    std::optional<Point> antenna;
};

AntennaFit antennaOf(const std::vector<Heard>& heard, std::size_t first, std::size_t last,
                     double step) {
    std::vector<Ranged> ranged;
    Point centre;
    for (std::size_t i = first; i < last; ++i) {
        centre.x += heard[i].point.x / static_cast<double>(last - first);
        centre.y += heard[i].point.y / static_cast<double>(last - first);
        if (step > 0 && heard[i].observation->timingAdvance) {
            ranged.push_back(
                {heard[i].point, timingMetres(*heard[i].observation->timingAdvance, step)});
        }
    }
    if (ranged.size() < kMinimumTimedObservations) {
        return {};
    }
    if (ranged.size() < kMinimumTimedForPlacing) {
        return {true, std::nullopt};  // timing advance, too little to place an antenna by
    }
    return {true, locateAntenna(ranged, centre)};
}

// The first observation of the latest session from which on the cell is heard elsewhere:
// far from where it was heard before (farther than both groups spread), and, where timing
// advance tells, from an antenna of its own far from the earlier one. 0 when it did not
// move. Walks on two sides of one wide cell are far apart too; timing advance tells them
// apart.
std::size_t moveStart(const std::vector<Heard>& heard, double step) {
    for (std::size_t split = heard.size() - kMinimumMoveGroup; split >= kMinimumMoveGroup;
         --split) {
        if (heard[split].observation->timeMs - heard[split - 1].observation->timeMs <
            kSessionGapMs) {
            continue;
        }
        const Point before = medianPoint(heard, 0, split);
        const Point after = medianPoint(heard, split, heard.size());
        const double spread = medianDistance(heard, 0, split, before) +
                              medianDistance(heard, split, heard.size(), after);
        if (distance(before, after) <= std::max(kMinimumMoveMetres, kMoveSpreads * spread)) {
            continue;
        }
        const AntennaFit earlier = antennaOf(heard, 0, split, step);
        const AntennaFit later = antennaOf(heard, split, heard.size(), step);
        if (!earlier.enoughTiming || !later.enoughTiming) {
            return split;  // no timing advance to tell: where it is heard decides
        }
        if (earlier.antenna && later.antenna &&
            distance(*earlier.antenna, *later.antenna) > kMinimumMoveMetres) {
            return split;
        }
    }
    return 0;
}

// Where antenna, direction and distance put a device.
Point placeAt(Point antenna, Point centre, double metres) {
    const double length = distance(antenna, centre);
    if (length < 1) {
        return centre;
    }
    return {antenna.x + (centre.x - antenna.x) / length * metres,
            antenna.y + (centre.y - antenna.y) / length * metres};
}

std::optional<std::int64_t> commonestArfcn(const std::vector<Heard>& heard) {
    std::map<std::int64_t, int> counts;
    for (const Heard& item : heard) {
        if (item.observation->arfcn) {
            ++counts[*item.observation->arfcn];
        }
    }
    const auto commonest =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return commonest == counts.end() ? std::nullopt : std::optional(commonest->first);
}

// A cell's model in its frame: the centre of where it is heard and, when timing advance
// fits, its antenna.
struct Model {
    Point centre;
    std::optional<Point> antenna;
};

Model fitModel(const std::vector<Heard>& heard, double step) {
    Model model;
    std::vector<Ranged> ranged;
    for (const Heard& item : heard) {
        model.centre.x += item.point.x / static_cast<double>(heard.size());
        model.centre.y += item.point.y / static_cast<double>(heard.size());
        if (step > 0 && item.observation->timingAdvance) {
            ranged.push_back({item.point, timingMetres(*item.observation->timingAdvance, step)});
        }
    }
    model.antenna = locateAntenna(ranged, model.centre);
    return model;
}

// How far the model misses each observation: placed at the centre, and placed by timing
// advance (only observations that have one).
struct Misses {
    std::vector<double> centre;
    std::vector<double> timed;
};

void addMisses(const Model& model, const std::vector<Heard>& heard, double step, Misses& misses) {
    for (const Heard& item : heard) {
        misses.centre.push_back(distance(model.centre, item.point));
        if (model.antenna && step > 0 && item.observation->timingAdvance) {
            const double metres = timingMetres(*item.observation->timingAdvance, step);
            misses.timed.push_back(
                distance(placeAt(*model.antenna, model.centre, metres), item.point));
        }
    }
}

// The observations in up to kFolds folds, whole sessions (runs without a gap of
// kSessionGapMs) dealt to them in turn.
std::vector<std::vector<Heard>> foldsOf(const std::vector<Heard>& heard) {
    std::vector<std::vector<Heard>> folds;
    std::size_t session = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        if (i > 0 &&
            heard[i].observation->timeMs - heard[i - 1].observation->timeMs >= kSessionGapMs) {
            ++session;
        }
        const std::size_t fold = session % kFolds;
        if (fold >= folds.size()) {
            folds.resize(fold + 1);
        }
        folds[fold].push_back(heard[i]);
    }
    return folds;
}

// Each fold's misses by a model learnt from the other folds: how the model does on walks
// it has not seen. With one session, its own misses widened by kSingleSessionWidening.
Misses heldOutMisses(const std::vector<Heard>& heard, double step) {
    Misses misses;
    const auto folds = foldsOf(heard);
    if (folds.size() < 2) {
        addMisses(fitModel(heard, step), heard, step, misses);
        for (double& miss : misses.centre) {
            miss *= kSingleSessionWidening;
        }
        for (double& miss : misses.timed) {
            miss *= kSingleSessionWidening;
        }
        return misses;
    }
    for (std::size_t out = 0; out < folds.size(); ++out) {
        std::vector<Heard> others;
        for (std::size_t i = 0; i < folds.size(); ++i) {
            if (i != out) {
                others.insert(others.end(), folds[i].begin(), folds[i].end());
            }
        }
        addMisses(fitModel(others, step), folds[out], step, misses);
    }
    return misses;
}

}  // namespace

double timingAdvanceStep(std::string_view radio) {
    if (radio == "LTE" || radio == "NR") {
        return 78.12;
    }
    return radio == "GSM" ? 553.5 : 0;
}

std::optional<celldb::LearntCell> learnCell(std::vector<Observation> observations) {
    if (observations.empty()) {
        return std::nullopt;
    }
    std::sort(observations.begin(), observations.end(),
              [](const Observation& a, const Observation& b) { return a.timeMs < b.timeMs; });
    const std::size_t total = observations.size();
    const LocalFrame frame(observations.front().position);
    std::vector<Heard> heard;
    for (const Observation& observation : observations) {
        if (observation.accuracyMetres <= kBadFixMetres) {
            heard.push_back({frame.toPoint(observation.position), &observation});
        }
    }
    if (heard.size() < kMinimumGroup) {
        heard.clear();
        for (const Observation& observation : observations) {
            heard.push_back({frame.toPoint(observation.position), &observation});
        }
    }
    celldb::LearntCell cell;
    if (heard.size() >= 2 * kMinimumMoveGroup) {
        if (const std::size_t start =
                moveStart(heard, timingAdvanceStep(heard.front().observation->key.radio));
            start > 0) {
            heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(start));
            cell.moved = true;
        }
    }
    heard = withoutOutliers(heard);

    const double step = timingAdvanceStep(heard.front().observation->key.radio);
    const Model model = fitModel(heard, step);
    const Misses misses = heldOutMisses(heard, step);
    cell.centre = frame.toLatLon(model.centre);
    // Few observations say little of how far a cell reaches: the floor falls as they grow.
    const double floor =
        std::max(kMinimumAccuracyMetres,
                 kFewObservationsMetres / std::sqrt(static_cast<double>(heard.size())));
    cell.rangeMetres = std::max(floor, quantile(misses.centre, kCoverage));
    cell.timingAccuracyMetres = cell.rangeMetres;
    // Timing advance places devices only where it does better on unseen walks.
    if (model.antenna && misses.timed.size() >= kMinimumTimedForPlacing &&
        quantile(misses.timed, kChoiceQuantile) < quantile(misses.centre, kChoiceQuantile)) {
        cell.antenna = frame.toLatLon(*model.antenna);
        cell.timingAccuracyMetres = std::max(floor, quantile(misses.timed, kCoverage));
    }
    cell.observations = static_cast<std::int64_t>(heard.size());
    cell.discarded = static_cast<std::int64_t>(total - heard.size());
    cell.firstMs = heard.front().observation->timeMs;
    cell.lastMs = heard.back().observation->timeMs;
    cell.arfcn = commonestArfcn(heard);
    return cell;
}

PlacedDevice placeDevice(const celldb::LearntCell& cell, std::string_view radio,
                         std::optional<std::int64_t> timingAdvance) {
    const double step = timingAdvanceStep(radio);
    if (!cell.antenna || !timingAdvance || step <= 0) {
        return {cell.centre, cell.rangeMetres};
    }
    const LocalFrame frame(*cell.antenna);
    const Point placed =
        placeAt({0, 0}, frame.toPoint(cell.centre), timingMetres(*timingAdvance, step));
    return {frame.toLatLon(placed), cell.timingAccuracyMetres};
}

}  // namespace cellspot::learning
