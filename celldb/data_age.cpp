/*
 * Judges how old cell data is and words what to run about it. fresheningOf picks a way of
 * freshening from the database's update records, and the two text functions turn it into a command
 * or a sentence. staleDays judges a source by its day of data, cellDoubt a single row by its own
 * update time and sample count. Both are given the current time and pass over sample data.
 */
#include "celldb/data_age.h"

#include <algorithm>
#include <vector>

#include "celldb/data_credit.h"
#include "celldb/update_record.h"

namespace cellspot::celldb {

Freshening fresheningOf(const Connection& connection) {
    const std::vector<UpdateRecord> records =
        updatesOf(connection, std::string(kOpenCellIdProvider));
    // One record of a kind other than "diff" is enough. No records, or diffs alone, give
    // SwitchToUpdate.
    const bool complete =
        std::any_of(records.begin(), records.end(),
                    [](const UpdateRecord& record) { return record.kind != "diff"; });
    return complete ? Freshening::Diffs : Freshening::SwitchToUpdate;
}

std::string_view fresheningCommand(Freshening how) {
    return how == Freshening::Diffs ? "cellspot-cli update --diffs"
                                    : "cellspot-cli update --mcc 460";
}

std::string staleAdvice(Freshening how) {
    switch (how) {
        case Freshening::Diffs:
            return "bring it up to date with: cellspot-cli update --diffs";
        case Freshening::SwitchToUpdate:
            return "it was imported by hand, so daily diffs have nothing to apply to; switch to "
                   "data that `update` keeps fresh with: cellspot-cli update --mcc 460";
        case Freshening::Unknown:
            break;
    }
    return "bring it up to date with: cellspot-cli update --diffs (for data imported by hand: "
           "cellspot-cli update --mcc 460)";
}

std::optional<int> staleDays(std::string_view dataDay, bool sample, long long now) {
    if (sample) {
        return std::nullopt;
    }
    const auto age = daysSince(dataDay, now);
    // Exactly 30 days still counts as young and 31 is reported. A day in the future gives a
    // negative age and passes as young.
    if (!age || *age <= kStaleDataDays) {
        return std::nullopt;
    }
    return age;
}

CellDoubt cellDoubt(std::int64_t updated, std::int64_t samples, bool sample, long long now) {
    CellDoubt doubt;
    if (sample) {
        return doubt;
    }
    constexpr long long kSecondsPerDay = 86400;
    // At 1095 days nothing is reported; at 1096 the division by 365 gives 3 years.
    if (updated > 0 && now > updated && (now - updated) / kSecondsPerDay > kOldCellDays) {
        doubt.updatedYearsAgo = static_cast<int>((now - updated) / kSecondsPerDay / 365);
    }
    // Counts of 1 and 2 are reported; 0 is not.
    if (samples > 0 && samples < kFewSamples) {
        doubt.fewSamples = samples;
    }
    return doubt;
}

}  // namespace cellspot::celldb
