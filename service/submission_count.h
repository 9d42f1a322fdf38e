#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "learning/measurement_log.h"

// What a geosubmit body gave: the observations taken, and the towers and items dropped,
// counted by why, so that a sender learns what it does wrong instead of a bare 200.
namespace cellspot::service {

struct SubmissionCount {
    std::uint64_t taken = 0;    // observations (one per usable cell tower)
    std::uint64_t dropped = 0;  // towers and items that gave none
    std::map<std::string, std::uint64_t> droppedBecause;  // by kind of problem
};

[[nodiscard]] SubmissionCount countSubmission(const learning::GeosubmitRead& read);

// "3 timestamp in seconds, not milliseconds; 1 unknown radio type", the most frequent
// first; "nothing dropped" when nothing was.
[[nodiscard]] std::string droppedText(const SubmissionCount& count);

// body with "taken", "dropped" and "dropped_because" (kind to count) added.
[[nodiscard]] nlohmann::json withCount(nlohmann::json body, const SubmissionCount& count);

}  // namespace cellspot::service
