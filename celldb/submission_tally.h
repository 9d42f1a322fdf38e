#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "celldb/sqlite.h"

// What the map service made of submitted observations over its whole life: how many it
// took, and how many it dropped for each kind of problem, so that whoever runs it learns
// that a client sends what cannot be used even though only that client was told.
namespace cellspot::celldb {

struct TallyCount {
    std::uint64_t count = 0;
    std::int64_t firstTime = 0;  // Unix time
    std::int64_t lastTime = 0;   // Unix time

    // Adds `more`, widening the span of times to cover both.
    void add(const TallyCount& more);

    friend bool operator==(const TallyCount&, const TallyCount&) = default;
};

struct SubmissionTally {
    TallyCount taken;                           // count 0 when nothing ever was
    std::map<std::string, TallyCount> dropped;  // by kind of problem, as clients are told

    void add(const SubmissionTally& more);
    [[nodiscard]] bool empty() const { return taken.count == 0 && dropped.empty(); }

    friend bool operator==(const SubmissionTally&, const SubmissionTally&) = default;
};

// Adds the tally to the one stored, making the table first in a database from before it.
// Runs in the caller's transaction.
void addSubmissionTally(Connection& connection, const SubmissionTally& tally);

// The tally stored; an empty one in a database from before the table.
[[nodiscard]] SubmissionTally readSubmissionTally(const Connection& connection);

}  // namespace cellspot::celldb
