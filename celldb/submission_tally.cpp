/*
 * Merges counts of taken and dropped submissions in memory and accumulates them in a table keyed
 * by outcome and reason. TallyCount::add and the upsert follow the same rule: counts add up, the
 * first time takes the minimum and the last time the maximum. Reading turns the rows back into a
 * SubmissionTally.
 */
#include "submission_tally.h"

#include <algorithm>
#include <string_view>

namespace cellspot::celldb {
namespace {

constexpr std::string_view kTable = "submission_tally";
// A row is an outcome and, for drops, the kind of problem; what was taken has no kind.
constexpr std::string_view kTaken = "taken";
constexpr std::string_view kDropped = "dropped";

void addRow(Statement& upsert, std::string_view outcome, std::string_view reason,
            const TallyCount& count) {
    upsert.bind(1, outcome).bind(2, reason).bind(3, static_cast<std::int64_t>(count.count));
    upsert.bind(4, count.firstTime).bind(5, count.lastTime);
    upsert.run();
}

}  // namespace

// An empty count has no real times, so neither side's zeros may enter the minimum or maximum. For
// example, 2 from 100 to 200 plus 3 from 50 to 150 gives 5 from 50 to 200.
void TallyCount::add(const TallyCount& more) {
    if (more.count == 0) {
        return;
    }
    firstTime = count == 0 ? more.firstTime : std::min(firstTime, more.firstTime);
    lastTime = count == 0 ? more.lastTime : std::max(lastTime, more.lastTime);
    count += more.count;
}

void SubmissionTally::add(const SubmissionTally& more) {
    taken.add(more.taken);
    for (const auto& [reason, count] : more.dropped) {
        // A reason seen for the first time starts as an empty count here, which then adopts the
        // other's times.
        dropped[reason].add(count);
    }
}

void addSubmissionTally(Connection& connection, const SubmissionTally& tally) {
    if (tally.empty()) {
        return;
    }
    connection.execute(
        "CREATE TABLE IF NOT EXISTS submission_tally ("
        " outcome TEXT NOT NULL, reason TEXT NOT NULL, count INTEGER NOT NULL,"
        " first_time INTEGER NOT NULL, last_time INTEGER NOT NULL,"
        " PRIMARY KEY (outcome, reason)) WITHOUT ROWID");
    // In the update, bare column names mean the stored row and "excluded" the row that was to be
    // inserted. The conflict target must match the table's primary key.
    Statement upsert(connection,
                     "INSERT INTO submission_tally (outcome, reason, count, first_time, last_time)"
                     " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (outcome, reason) DO UPDATE SET"
                     " count = count + excluded.count,"
                     " first_time = min(first_time, excluded.first_time),"
                     " last_time = max(last_time, excluded.last_time)");
    // Zero counts are not written, as their placeholder times would pull a stored first_time down
    // to 0.
    if (tally.taken.count > 0) {
        addRow(upsert, kTaken, "", tally.taken);
    }
    for (const auto& [reason, count] : tally.dropped) {
        if (count.count > 0) {
            addRow(upsert, kDropped, reason, count);
        }
    }
}

SubmissionTally readSubmissionTally(const Connection& connection) {
    SubmissionTally tally;
    // Checked first because preparing a SELECT on a table that does not exist would throw.
    if (!hasTable(connection, kTable)) {
        return tally;
    }
    Statement select(connection,
                     "SELECT outcome, reason, count, first_time, last_time FROM submission_tally");
    while (select.step()) {
        const TallyCount count{static_cast<std::uint64_t>(select.integer(2)), select.integer(3),
                               select.integer(4)};
        const std::string outcome = select.text(0);
        if (outcome == kTaken) {
            tally.taken = count;
        } else if (outcome == kDropped) {
            tally.dropped[select.text(1)] = count;
        }  // an outcome a later version counts is not this one's to show
    }
    return tally;
}

}  // namespace cellspot::celldb
