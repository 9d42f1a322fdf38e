#include "cell_learner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <set>

namespace cellspot::learning {
namespace {

using celldb::Observation;
using geo::LatLon;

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
// Timing advance is chosen for a cell only where its median miss on held-out folds beats
// the centroid's and comes within kAntennaTie of the radio map's.
constexpr double kChoiceQuantile = 0.5;
constexpr std::size_t kMostRangedForFit = 1'500;  // a cell heard more often is fit on a sample
// The radio map's kernel: a bin weighs exp(-(timing advance steps apart)^2) and
// exp(-(signal apart / kSignalScaleDb)^2); a bin without timing advance, when the device
// has one, weighs kUntimedShare. Tuned on real walks (leave one walk out).
constexpr double kSignalScaleDb = 6;
// An antenna within this share of the radio map's misses ties with it, and places: its
// distance comes from the device's own timing advance.
constexpr double kAntennaTie = 1.05;
constexpr double kUntimedShare = 0.2;
// A placed device's accuracy: this many times the weighted spread of the bins used.
constexpr double kSpreadToAccuracy = 1.0;
// Below this many observations, the accuracy is no smaller than a share of how far two
// devices of the cell may be apart: their two timing advance distances, or twice
// kFewObservationsMetres without one.
constexpr double kFewShare = 0.5;
constexpr double kFewObservations = 2;
constexpr double kReferenceFixMetres = 5;
constexpr double kMaximumFixWeight = 1;      // fixes better than kReferenceFixMetres weigh as it
constexpr std::size_t kMinimumConflict = 3;  // scattered wild fixes are no conflict
constexpr double kConflictClusterMetres = 1'000;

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
    const auto index =
        static_cast<std::size_t>(std::lround(share * static_cast<double>(values.size() - 1)));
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

struct Sorted {
    std::vector<Heard> kept;
    std::vector<Heard> left;  // outliers
};

Sorted withoutOutliers(const std::vector<Heard>& heard) {
    const Point median = medianPoint(heard, 0, heard.size());
    const double limit = std::max(kMinimumOutlierMetres,
                                  kOutlierSpreads * medianDistance(heard, 0, heard.size(), median));
    Sorted sorted;
    for (const Heard& item : heard) {
        (distance(item.point, median) <= limit ? sorted.kept : sorted.left).push_back(item);
    }
    if (sorted.kept.empty()) {
        return {heard, {}};
    }
    return sorted;
}

// Runs of observations (in time order) without a gap of kSessionGapMs.
std::int64_t sessionsOf(const std::vector<Heard>& heard) {
    std::int64_t sessions = heard.empty() ? 0 : 1;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        if (heard[i].observation->timeMs - heard[i - 1].observation->timeMs >= kSessionGapMs) {
            ++sessions;
        }
    }
    return sessions;
}

std::int64_t daysOf(const std::vector<Heard>& heard) {
    constexpr std::int64_t kDayMs = 86'400'000;
    std::set<std::int64_t> days;
    for (const Heard& item : heard) {
        days.insert(item.observation->timeMs / kDayMs);
    }
    return static_cast<std::int64_t>(days.size());
}

// The largest group of outliers that lie together, as a conflict; nullopt when they are
// scattered wild fixes.
std::optional<celldb::HeldConflict> conflictOf(const std::vector<Heard>& left,
                                               const LocalFrame& frame) {
    if (left.size() < kMinimumConflict) {
        return std::nullopt;
    }
    const Point median = medianPoint(left, 0, left.size());
    std::vector<Heard> group;
    Point sum;
    for (const Heard& item : left) {
        if (distance(item.point, median) <= kConflictClusterMetres) {
            group.push_back(item);
            sum.x += item.point.x;
            sum.y += item.point.y;
        }
    }
    if (group.size() < kMinimumConflict) {
        return std::nullopt;
    }
    const auto count = static_cast<double>(group.size());
    return celldb::HeldConflict{frame.toLatLon({sum.x / count, sum.y / count}),
                                static_cast<std::int64_t>(group.size()), sessionsOf(group),
                                daysOf(group)};
}

// A fix's weight: 1 / accuracy squared, relative to a kReferenceFixMetres fix; a fix that
// does not say weighs as that.
double fixWeight(const Observation& observation) {
    const double metres = std::max(observation.accuracyMetres, kReferenceFixMetres);
    return std::min(kMaximumFixWeight,
                    (kReferenceFixMetres / metres) * (kReferenceFixMetres / metres));
}

// A bin of the radio map in the cell's frame.
struct Bin {
    std::optional<std::int64_t> timingAdvance;
    std::optional<double> signalDbm;
    Point point;
    double weight = 0;
    double weightSquares = 0;
    double spreadSquares = 0;
    std::int64_t count = 0;
};

std::vector<Bin> binsOf(const std::vector<Heard>& heard) {
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    struct Sums {
        Bin bin;
        double x = 0;
        double y = 0;
        double squares = 0;
    };
    std::map<std::pair<std::int64_t, std::int64_t>, Sums> sums;
    for (const Heard& item : heard) {
        const Observation& observation = *item.observation;
        const std::int64_t signalStep =
            observation.signalDbm
                ? std::llround(*observation.signalDbm / celldb::kHeardSignalStepDb)
                : kNone;
        Sums& entry = sums[{observation.timingAdvance.value_or(kNone), signalStep}];
        const double weight = fixWeight(observation);
        entry.bin.timingAdvance = observation.timingAdvance;
        if (observation.signalDbm) {
            entry.bin.signalDbm = static_cast<double>(signalStep) * celldb::kHeardSignalStepDb;
        }
        entry.bin.weight += weight;
        entry.bin.weightSquares += weight * weight;
        ++entry.bin.count;
        entry.x += weight * item.point.x;
        entry.y += weight * item.point.y;
        entry.squares += weight * (item.point.x * item.point.x + item.point.y * item.point.y);
    }
    std::vector<Bin> bins;
    for (auto& [key, entry] : sums) {
        Bin bin = entry.bin;
        bin.point = {entry.x / bin.weight, entry.y / bin.weight};
        bin.spreadSquares = std::max(0.0, entry.squares / bin.weight - (bin.point.x * bin.point.x +
                                                                        bin.point.y * bin.point.y));
        bins.push_back(bin);
    }
    return bins;
}

struct Placed {
    Point position;
    double accuracy = 0;
};

double median(std::vector<double> values) {
    return quantile(std::move(values), 0.5);
}

// The accuracy no smaller than a share of how far apart two devices of a cell seen few
// times may be.
double fewFloor(const std::vector<Bin>& bins, std::optional<std::int64_t> timingAdvance,
                double step, std::int64_t observations) {
    std::vector<double> advances;
    for (const Bin& bin : bins) {
        if (bin.timingAdvance) {
            advances.push_back(static_cast<double>(*bin.timingAdvance));
        }
    }
    const double reach = timingAdvance && !advances.empty() && step > 0
                             ? (static_cast<double>(*timingAdvance) + median(advances) + 1) * step
                             : 2 * kFewObservationsMetres;
    const double few = std::min(
        1.0, kFewObservations / static_cast<double>(std::max<std::int64_t>(1, observations)));
    return kFewShare * reach * few;
}

// Where the radio map puts a device with the given timing advance and signal: the
// weighted mean of the bins, each weighing as close as its timing advance and signal are.
Placed placeByMap(const std::vector<Bin>& bins, std::optional<std::int64_t> timingAdvance,
                  std::optional<double> signalDbm, double step, std::int64_t observations) {
    double sum = 0;
    double sumSquares = 0;
    double x = 0;
    double y = 0;
    std::vector<double> factors;
    for (int pass = 0; pass < 2 && sum <= 0; ++pass) {
        // The second pass, should the kernel leave nothing, weighs the fixes alone.
        const bool kernel = pass == 0;
        factors.clear();
        sum = sumSquares = x = y = 0;
        for (const Bin& bin : bins) {
            double factor = 1;
            if (kernel && timingAdvance) {
                const double apart = bin.timingAdvance
                                         ? static_cast<double>(*bin.timingAdvance - *timingAdvance)
                                         : 0;
                factor *= bin.timingAdvance ? std::exp(-apart * apart) : kUntimedShare;
            }
            if (kernel && signalDbm && bin.signalDbm) {
                const double apart = (*bin.signalDbm - *signalDbm) / kSignalScaleDb;
                factor *= std::exp(-apart * apart);
            }
            factors.push_back(factor);
            sum += factor * bin.weight;
            sumSquares += factor * factor * bin.weightSquares;
            x += factor * bin.weight * bin.point.x;
            y += factor * bin.weight * bin.point.y;
        }
    }
    const Point centre{x / sum, y / sum};
    double variance = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const double apart = distance(bins[i].point, centre);
        variance += factors[i] * bins[i].weight * (bins[i].spreadSquares + apart * apart) / sum;
    }
    const double effective = sum * sum / sumSquares;
    const double spread = kSpreadToAccuracy * std::sqrt(variance * (1 + 1 / effective));
    return {centre, std::max({kMinimumAccuracyMetres, spread,
                              fewFloor(bins, timingAdvance, step, observations)})};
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
        const bool vouched =
            std::any_of(heard.begin() + static_cast<std::ptrdiff_t>(split), heard.end(),
                        [](const Heard& item) { return item.observation->trusted; });
        if (!earlier.enoughTiming || !later.enoughTiming || vouched) {
            return split;  // no timing advance to tell, or the user vouches: where it is heard
        }
        if (earlier.antenna && later.antenna &&
            distance(*earlier.antenna, *later.antenna) > kMinimumMoveMetres) {
            return split;
        }
    }
    return 0;
}

// The move's start taken back over the earlier sessions heard where the cell went to:
// a move shown on several days is judged as a whole, not by its last session.
std::size_t extendMove(const std::vector<Heard>& heard, std::size_t split) {
    const Point after = medianPoint(heard, split, heard.size());
    const double near = std::max(kMinimumMoveMetres,
                                 kMoveSpreads * medianDistance(heard, split, heard.size(), after));
    while (split > 0) {
        std::size_t start = split - 1;
        while (start > 0 &&
               heard[start].observation->timeMs - heard[start - 1].observation->timeMs <
                   kSessionGapMs) {
            --start;
        }
        if (start == 0 || distance(medianPoint(heard, start, split), after) > near) {
            break;
        }
        split = start;
    }
    return split;
}

// Whether observations heard elsewhere show a move: seen in celldb::kMoveSessions sessions
// on celldb::kMoveDays days, or vouched for by the user.
bool provesMove(const std::vector<Heard>& later) {
    const bool vouched =
        std::ranges::any_of(later, [](const Heard& item) { return item.observation->trusted; });
    return vouched ||
           (sessionsOf(later) >= celldb::kMoveSessions && daysOf(later) >= celldb::kMoveDays);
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
    std::vector<Bin> bins;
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
    model.bins = binsOf(heard);
    return model;
}

// How far the model misses each observation: placed at the centre, and placed by timing
// advance (only observations that have one).
struct Misses {
    std::vector<double> centre;
    std::vector<double> timed;
    std::vector<double> mapped;  // by the radio map, of the same observations as timed
};

void addMisses(const Model& model, const std::vector<Heard>& heard, double step, Misses& misses) {
    for (const Heard& item : heard) {
        misses.centre.push_back(distance(model.centre, item.point));
        if (model.antenna && step > 0 && item.observation->timingAdvance) {
            const double metres = timingMetres(*item.observation->timingAdvance, step);
            const Placed placed =
                placeByMap(model.bins, item.observation->timingAdvance, item.observation->signalDbm,
                           step, static_cast<std::int64_t>(heard.size()));
            misses.timed.push_back(
                distance(placeAt(*model.antenna, placed.position, metres), item.point));
            misses.mapped.push_back(distance(placed.position, item.point));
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

namespace {

// What is learnt from, placed in the cell's local frame: the observations with good fixes,
// or all of them when too few have one.
std::vector<Heard> heardOf(const std::vector<Observation>& observations, const LocalFrame& frame) {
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
    return heard;
}

// When the latest observations lie somewhere else, the cell moved and those before are
// dropped; a handful that prove no move are held apart as a conflict instead.
void separateMove(std::vector<Heard>& heard, const LocalFrame& frame, celldb::LearntCell& cell) {
    if (heard.size() < 2 * kMinimumMoveGroup) {
        return;
    }
    const std::size_t start =
        moveStart(heard, timingAdvanceStep(heard.front().observation->key.radio));
    if (start == 0) {
        return;
    }
    const auto split = heard.begin() + static_cast<std::ptrdiff_t>(extendMove(heard, start));
    const std::vector<Heard> later(split, heard.end());
    if (provesMove(later)) {
        heard.erase(heard.begin(), split);
        cell.moved = true;
        return;
    }
    // A handful somewhere else, from one session or one day: held apart.
    const Point where = medianPoint(later, 0, later.size());
    cell.conflict =
        celldb::HeldConflict{frame.toLatLon(where), static_cast<std::int64_t>(later.size()),
                             sessionsOf(later), daysOf(later)};
    heard.erase(split, heard.end());
}

// The cell's centre, reach, antenna and radio map, from the model fitted to what was heard.
void placeCell(const std::vector<Heard>& heard, const LocalFrame& frame, celldb::LearntCell& cell) {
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
    // An antenna places devices only where it does better on unseen walks than the
    // centre and the radio map.
    if (model.antenna && misses.timed.size() >= kMinimumTimedForPlacing &&
        quantile(misses.timed, kChoiceQuantile) < quantile(misses.centre, kChoiceQuantile) &&
        quantile(misses.timed, kChoiceQuantile) <=
            kAntennaTie * quantile(misses.mapped, kChoiceQuantile)) {
        cell.antenna = frame.toLatLon(*model.antenna);
        cell.timingAccuracyMetres =
            std::max(kMinimumAccuracyMetres, quantile(misses.timed, kCoverage));
    }
    for (const Bin& bin : model.bins) {
        cell.heard.push_back({bin.timingAdvance, bin.signalDbm, frame.toLatLon(bin.point),
                              bin.weight, bin.weightSquares, bin.spreadSquares, bin.count});
    }
}

// How many observations the cell was learnt from, of how many, when and from what.
void countObservations(const std::vector<Heard>& heard, std::size_t total,
                       celldb::LearntCell& cell) {
    cell.observations = static_cast<std::int64_t>(heard.size());
    cell.discarded = static_cast<std::int64_t>(total - heard.size());
    cell.firstMs = heard.front().observation->timeMs;
    cell.lastMs = heard.back().observation->timeMs;
    cell.arfcn = commonestArfcn(heard);
    cell.sessions = sessionsOf(heard);
    cell.days = daysOf(heard);
    cell.trusted =
        std::ranges::any_of(heard, [](const Heard& item) { return item.observation->trusted; });
}

}  // namespace

std::optional<celldb::LearntCell> learnCell(std::vector<Observation> observations) {
    if (observations.empty()) {
        return std::nullopt;
    }
    std::sort(observations.begin(), observations.end(),
              [](const Observation& a, const Observation& b) { return a.timeMs < b.timeMs; });
    const LocalFrame frame(observations.front().position);
    std::vector<Heard> heard = heardOf(observations, frame);
    celldb::LearntCell cell;
    separateMove(heard, frame, cell);
    Sorted sorted = withoutOutliers(heard);
    heard = std::move(sorted.kept);
    if (!cell.conflict) {
        cell.conflict = conflictOf(sorted.left, frame);
    }
    placeCell(heard, frame, cell);
    countObservations(heard, observations.size(), cell);
    return cell;
}

PlacedDevice placeDevice(const celldb::LearntCell& cell, std::string_view radio,
                         std::optional<std::int64_t> timingAdvance,
                         std::optional<double> signalDbm) {
    const double step = timingAdvanceStep(radio);
    if (step <= 0) {
        timingAdvance.reset();
    }
    // Where devices with this timing advance and signal were heard; the centre when
    // neither is known.
    std::optional<PlacedDevice> mapped;
    if (!cell.heard.empty() && (timingAdvance || signalDbm)) {
        const LocalFrame frame(cell.centre);
        std::vector<Bin> bins;
        for (const celldb::HeardBin& heard : cell.heard) {
            bins.push_back({heard.timingAdvance, heard.signalDbm, frame.toPoint(heard.position),
                            heard.weight, heard.weightSquares, heard.spreadSquares, heard.count});
        }
        const Placed placed = placeByMap(bins, timingAdvance, signalDbm, step, cell.observations);
        mapped = PlacedDevice{frame.toLatLon(placed.position), placed.accuracy};
    }
    if (!cell.antenna || !timingAdvance) {
        return mapped.value_or(PlacedDevice{cell.centre, cell.rangeMetres});
    }
    // The antenna tells how far, the radio map in which direction.
    const LocalFrame frame(*cell.antenna);
    const LatLon towards = mapped ? mapped->position : cell.centre;
    const Point placed =
        placeAt({0, 0}, frame.toPoint(towards), timingMetres(*timingAdvance, step));
    return {frame.toLatLon(placed), cell.timingAccuracyMetres};
}

}  // namespace cellspot::learning
