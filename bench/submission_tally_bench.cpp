// What counting dropped observations adds to a post: SubmissionWriter::submit of 100
// observations alone (the anchor) against submit and countDropped of three kinds, taking
// turns post by post in one run, with the writer storing batches and the tally meanwhile.
// Prints the median and 90th percentile time a post of each, and their ratios.
//   build/bench/cellspot_bench_submission_tally [POSTS]     (default 2000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "service/submission_count.h"
#include "service/submission_writer.h"

namespace {

using cellspot::celldb::Observation;
using cellspot::service::SubmissionCount;
using cellspot::service::SubmissionWriter;
using Clock = std::chrono::steady_clock;

// A post's observations: random LTE cells of several networks around Hangzhou.
std::vector<Observation> post(std::mt19937_64& random, std::int64_t& timeMs) {
    std::uniform_int_distribution<std::int64_t> mnc(0, 11);
    std::uniform_int_distribution<std::int64_t> cell(1, (1 << 28) - 1);
    std::uniform_real_distribution<double> offset(0, 0.2);
    std::vector<Observation> observations;
    for (int i = 0; i < 100; ++i) {
        Observation observation;
        observation.key = {460, mnc(random), 4321, cell(random), "LTE"};
        observation.timeMs = timeMs += 1000;
        observation.position = {30.2 + offset(random), 120.1 + offset(random)};
        observation.accuracyMetres = 8;
        observations.push_back(observation);
    }
    return observations;
}

// The time at fraction q of the sorted times.
double quantile(std::vector<double> times, double q) {
    std::ranges::sort(times);
    return times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int posts = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("cellspot-tally-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const SubmissionCount dropped{97,
                                  7,
                                  {{"timestamp in seconds, not milliseconds", 4},
                                   {"unknown radio type", 2},
                                   {"position 0,0", 1}}};
    std::mt19937_64 random(5);
    std::int64_t timeMs = 1'760'000'000'000;
    std::vector<double> anchor;
    std::vector<double> counted;
    int refused = 0;
    {
        SubmissionWriter writer((folder / "cells.sqlite").string());
        for (int i = 0; i < posts; ++i) {
            const bool counting = i % 2 == 1;
            const std::vector<Observation> observations = post(random, timeMs);
            const auto start = Clock::now();
            if (writer.submit(observations) != cellspot::service::SubmitOutcome::Accepted) {
                ++refused;  // the writer fell behind: a flood's answer, not timed
                continue;
            }
            if (counting) {
                writer.countDropped(dropped);
            }
            (counting ? counted : anchor)
                .push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    std::filesystem::remove_all(folder);
    std::printf("%d posts, %d refused while the writer caught up\n", posts, refused);
    for (const double q : {0.5, 0.9}) {
        const double a = quantile(anchor, q);
        const double c = quantile(counted, q);
        std::printf("p%.0f a post: submit %.1f us, submit + countDropped %.1f us, ratio %.3f\n",
                    q * 100, a, c, c / a);
    }
    return 0;
}
