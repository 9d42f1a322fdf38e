/*
 * Generates repeatable drive-test data with known true positions. The constructor lays out the
 * sectors; walk() then moves a device second by second and asks logAt() for a point per operator,
 * which picks the strongest sector by receivedDbm() and blurs the position. Everything random
 * except the shadowing is drawn from one seeded generator, so a walk depends on the seed and on
 * all calls made before it.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "celldb/observation.h"

// Simulated measurement walks: towers with three sectors for two operators, a path-loss
// model with shadowing, walks and drives logged once a second with GPS noise, bad fixes,
// wild fixes and gaps, timing advance in 78 m steps. Each point is logged with the
// serving cell of each operator.
namespace cellspot::bench {

struct Sector {
    celldb::CellKey key;
    double x = 0;        // metres east of the area's corner
    double y = 0;        // metres north
    double azimuth = 0;  // radians, clockwise from north
    int tower = 0;
};

struct LoggedPoint {
    celldb::Observation observation;  // as logged: noisy position, reported accuracy
    geo::LatLon truth;                // where the device was
};

using Walk = std::vector<LoggedPoint>;

class WalkSimulator {
  public:
    static constexpr double kOriginLat = 30.20;
    static constexpr double kOriginLon = 120.10;
    static constexpr double kAreaMetres = 8'000;
    static constexpr double kStepMetres = 78.12;

    explicit WalkSimulator(unsigned seed) : random_(seed) { placeTowers(); }

    [[nodiscard]] const std::vector<Sector>& sectors() const { return sectors_; }

    // One walk of the given number of seconds, starting at the given Unix time.
    Walk walk(int seconds, std::int64_t startMs) {
        Walk points;
        std::uniform_real_distribution<double> anywhere(500, kAreaMetres - 500);
        std::uniform_real_distribution<double> speedOf(1.2, 14.0);
        std::uniform_real_distribution<double> unit(0, 1);
        double x = anywhere(random_);
        double y = anywhere(random_);
        double targetX = anywhere(random_);
        double targetY = anywhere(random_);
        double speed = speedOf(random_);
        for (int second = 0; second < seconds; ++second) {
            const double dx = targetX - x;
            const double dy = targetY - y;
            const double left = std::hypot(dx, dy);
            // The target is less than one second's travel away: choose a new one and stand still
            // for this second. This also keeps the division below from meeting a zero distance,
            // since speed is at least 1.2.
            if (left < speed) {
                targetX = anywhere(random_);
                targetY = anywhere(random_);
                speed = speedOf(random_);
            } else {
                x += dx / left * speed;
                y += dy / left * speed;
            }
            if (unit(random_) < 0.002) {
                // The loop's own increment comes on top: a gap at second 100 logs nothing until
                // 161. The device does not move meanwhile, so it resumes one step from where it
                // was.
                second += 60;  // a tunnel, a dead battery: a gap in the log
                continue;
            }
            for (const int mnc : {0, 1}) {
                if (auto point = logAt(x, y, mnc, startMs + second * 1000LL)) {
                    points.push_back(*point);
                }
            }
        }
        return points;
    }

    // Treats the area as flat, with the origin's cosine used throughout: 1000 m north adds about
    // 0.0090 degrees of latitude, 1000 m east about 0.0104 of longitude.
    [[nodiscard]] static geo::LatLon toLatLon(double x, double y) {
        return {kOriginLat + y / 110'574.0,
                kOriginLon + x / (111'320.0 * std::cos(kOriginLat * std::numbers::pi / 180))};
    }

  private:
    void placeTowers() {
        std::uniform_real_distribution<double> jitter(-350, 350);
        std::uniform_real_distribution<double> turn(0, 2 * std::numbers::pi / 3);
        for (const int mnc : {0, 1}) {
            // Grid points start half a spacing in: 750 to 6750 gives 5 by 5 towers for MNC 0, and
            // 950 to 6650 gives 4 by 4 for MNC 1.
            const double spacing = mnc == 0 ? 1'500 : 1'900;
            int tower = 0;
            for (double ty = spacing / 2; ty < kAreaMetres; ty += spacing) {
                for (double tx = spacing / 2; tx < kAreaMetres; tx += spacing) {
                    ++tower;
                    const double base = turn(random_);
                    const double px = tx + jitter(random_);
                    const double py = ty + jitter(random_);
                    for (int sector = 0; sector < 3; ++sector) {
                        Sector s;
                        // Cell numbers of a tower are consecutive, 257 to 259 for tower 1. Both
                        // operators reuse the same numbers, so only the MNC keeps their keys
                        // apart.
                        s.key = {460, mnc, 1000 + tower / 4, tower * 256 + sector + 1, "LTE"};
                        s.x = px;
                        s.y = py;
                        s.azimuth = base + sector * 2 * std::numbers::pi / 3;
                        // The offset gives the operators different tower numbers, 1 and 1001 for
                        // their first, and so separate shadowing.
                        s.tower = tower + mnc * 1000;
                        sectors_.push_back(s);
                    }
                }
            }
        }
    }

    // Shadowing that stays the same for a tower over 50 m squares, as buildings do: a
    // normal draw made from a hash of the tower and the square.
    static double shadowing(int tower, double x, double y) {
        // The added million keeps the index positive for positions somewhat west or south of the
        // corner, as converting a negative double to unsigned is undefined. An x of 120 falls in
        // square 2, shared by 100 up to 150.
        const auto cellX = static_cast<std::uint64_t>(std::floor(x / 50) + 1'000'000);
        const auto cellY = static_cast<std::uint64_t>(std::floor(y / 50) + 1'000'000);
        const std::uint64_t a = mix(static_cast<std::uint64_t>(tower) * 0x9E3779B97F4A7C15ULL ^
                                    cellX * 0xC2B2AE3D27D4EB4FULL ^ cellY);
        const std::uint64_t b = mix(a);
        // The shift leaves 53 bits, which a double holds exactly, and the + 1 keeps u1 above zero
        // so its logarithm is finite. The Box-Muller step below turns both uniforms into a normal
        // value with a deviation of 7 dB.
        const double u1 = (static_cast<double>(a >> 11) + 1) / 9007199254740993.0;
        const double u2 = static_cast<double>(b >> 11) / 9007199254740992.0;
        return 7 * std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
    }

    static std::uint64_t mix(std::uint64_t z) {  // splitmix64's finaliser
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Draws fresh fading on each call, so calling it advances the generator. At 1000 m straight
    // ahead of the antenna it gives 46 - 128.1 = -82.1 dBm before shadowing and fading.
    double receivedDbm(const Sector& sector, double x, double y) {
        const double distance = std::max(20.0, std::hypot(x - sector.x, y - sector.y));
        const double pathLoss = 128.1 + 37.6 * std::log10(distance / 1000);
        // East comes before north in atan2, which makes the angle run clockwise from north like
        // azimuth. The remainder then wraps the difference to at most half a turn either way.
        const double bearing = std::atan2(x - sector.x, y - sector.y);
        double off = std::remainder(bearing - sector.azimuth, 2 * std::numbers::pi);
        off = std::abs(off) * 180 / std::numbers::pi;
        // The loss is 12 dB at 65 degrees off the axis and stops growing at 20 dB.
        const double gain = -std::min(12 * (off / 65) * (off / 65), 20.0);
        std::normal_distribution<double> fading(0, 2);
        return 46 - pathLoss + gain + shadowing(sector.tower, x, y) + fading(random_);
    }

    std::optional<LoggedPoint> logAt(double x, double y, int mnc, std::int64_t timeMs) {
        const Sector* serving = nullptr;
        double best = -1e9;
        for (const Sector& sector : sectors_) {
            if (sector.key.mnc != mnc) {
                continue;
            }
            const double power = receivedDbm(sector, x, y);
            if (power > best) {
                best = power;
                serving = &sector;
            }
        }
        // No point is logged when the operator has no sector or its strongest is under -125 dBm.
        if (serving == nullptr || best < -125) {
            return std::nullopt;
        }
        std::normal_distribution<double> gps(0, 4);
        std::uniform_real_distribution<double> unit(0, 1);
        double noisyX = x + gps(random_);
        double noisyY = y + gps(random_);
        double accuracy = 3 + 10 * unit(random_);
        const double draw = unit(random_);
        if (draw < 0.02) {  // a bad fix, and the phone knows it
            const double away = 200 + 1800 * unit(random_);
            const double angle = 2 * std::numbers::pi * unit(random_);
            noisyX += away * std::cos(angle);
            noisyY += away * std::sin(angle);
            accuracy = 300 + 1200 * unit(random_);
        } else if (draw < 0.025) {  // a wild fix that claims to be good
            const double away = 1000 + 4000 * unit(random_);
            const double angle = 2 * std::numbers::pi * unit(random_);
            noisyX += away * std::cos(angle);
            noisyY += away * std::sin(angle);
        }
        const double distance = std::hypot(x - serving->x, y - serving->y);
        celldb::Observation observation;
        observation.key = serving->key;
        observation.timeMs = timeMs;
        observation.position = toLatLon(noisyX, noisyY);
        observation.accuracyMetres = accuracy;
        observation.signalDbm = std::round(best);
        // Taken from the true distance, not the noisy fix, and cut to whole steps: 200 m / 78.12 =
        // 2.56 gives 2.
        observation.timingAdvance = static_cast<std::int64_t>(distance / kStepMetres);
        observation.arfcn = mnc == 0 ? 38950 : 1650;
        return LoggedPoint{observation, toLatLon(x, y)};
    }

    std::mt19937 random_;
    std::vector<Sector> sectors_;
};

}  // namespace cellspot::bench
