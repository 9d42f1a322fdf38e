/*
 * Turns the result of reading a geosubmit body into counts and puts them into text and JSON. The
 * counts come first, from one pass over the problems read; the text and the JSON reply are then
 * built from those alone, so both tell the same numbers.
 */
#include "submission_count.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace cellspot::service {

SubmissionCount countSubmission(const learning::GeosubmitRead& read) {
    SubmissionCount count;
    count.taken = read.observations.size();
    count.dropped = read.problems.size();
    // Each problem adds one to its kind, so the counts by kind sum to dropped.
    for (const std::string& problem : read.problems) {
        ++count.droppedBecause[problem];
    }
    return count;
}

std::string droppedText(const SubmissionCount& count) {
    if (count.droppedBecause.empty()) {
        return "nothing dropped";
    }
    std::vector<std::pair<std::string, std::uint64_t>> kinds(count.droppedBecause.begin(),
                                                             count.droppedBecause.end());
    // The map yields kinds in alphabetical order and the stable sort keeps that order among equal
    // counts: a 1, b 3, c 1 gives "3 b; 1 a; 1 c".
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [kind, times] : kinds) {
        text += (text.empty() ? "" : "; ") + std::to_string(times) + ' ' + kind;
    }
    return text;
}

nlohmann::json withCount(nlohmann::json body, const SubmissionCount& count) {
    // body must be an object or null; indexing any other JSON value by key throws.
    body["taken"] = count.taken;
    body["dropped"] = count.dropped;
    body["dropped_because"] = count.droppedBecause.empty() ? nlohmann::json::object()
                                                           : nlohmann::json(count.droppedBecause);
    return body;
}

}  // namespace cellspot::service
