/*
 * Checks how old data is judged and what the user is told to do about it. staleDays judges a whole
 * database by its day, and cellDoubt a single cell by its update time and sample count.
 * fresheningOf reads the recorded updates to choose a Freshening, which staleAdvice and
 * fresheningCommand turn into a command. The current time is passed in as a fixed noon, so the
 * results don't depend on the day the tests run.
 */
#include "celldb/data_age.h"

#include <gtest/gtest.h>

#include <string>

#include "celldb/cell_database.h"
#include "celldb/update_record.h"
#include "temp_dir.h"

namespace cellspot::celldb {
namespace {

constexpr long long kNoon20261213 = 1797163200;  // 2026-12-13 12:00 UTC
constexpr long long kDay = 86400;

TEST(DataAge, StaleDaysCallsOutOnlyOldRealData) {
    struct Case {
        const char* name;
        const char* day;
        bool sample;
        // The limit is 30 days and is itself still fresh: from 13 November to 13 December is 30
        // days, from the 12th it is 31. An empty or impossible day gives no age rather than a
        // wrong one.
        std::optional<int> expected;
    } const cases[] = {
        {"today", "2026-12-13", false, std::nullopt},
        {"exactly the limit", "2026-11-13", false, std::nullopt},
        {"one day past the limit", "2026-11-12", false, 31},
        {"a year old", "2025-12-13", false, 365},
        {"old sample data is never called old", "2014-01-01", true, std::nullopt},
        {"an unknown day", "", false, std::nullopt},
        {"not a day", "2026-13-40", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(staleDays(c.day, c.sample, kNoon20261213), c.expected);
    }
}

TEST(DataAge, AdviceNamesACommandThatWorksForTheDatabase) {
    struct Case {
        Freshening how;
        const char* names;
        const char* never;
    } const cases[] = {
        {Freshening::Diffs, "cellspot-cli update --diffs", "--mcc"},
        // Diffs fail on a hand-imported database: the advice switches it to update.
        {Freshening::SwitchToUpdate, "cellspot-cli update --mcc 460", "--diffs"},
        {Freshening::Unknown, "cellspot-cli update --mcc 460", "cellspot-cli import"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        const std::string advice = staleAdvice(c.how);
        EXPECT_NE(advice.find(c.names), std::string::npos) << advice;
        EXPECT_EQ(advice.find(c.never), std::string::npos) << advice;
    }
    EXPECT_EQ(fresheningCommand(Freshening::Diffs), "cellspot-cli update --diffs");
    EXPECT_EQ(fresheningCommand(Freshening::SwitchToUpdate), "cellspot-cli update --mcc 460");
}

TEST(DataAge, ADatabaseFedByUpdateTakesDiffsAndAHandImportedOneSwitches) {
    const testing_support::TempDir folder;
    CellDatabase database = CellDatabase::openForImport(folder.file("cells.sqlite"));
    // A new database has no recorded update, so it counts as hand-imported.
    EXPECT_EQ(fresheningOf(database.connection()), Freshening::SwitchToUpdate);
    recordUpdate(database.connection(),
                 {"OpenCellID", "diff", "OCID-diff-cell-export-2026-12-12-T000000.csv.gz", "",
                  "2026-12-12", 1, 1, kNoon20261213});
    EXPECT_EQ(fresheningOf(database.connection()), Freshening::SwitchToUpdate)
        << "a diff alone gives later diffs nothing to apply to";
    // A full country file gives diffs a base to apply to. The answer changes although the diff was
    // recorded first, so it doesn't rest on the first record alone.
    recordUpdate(database.connection(),
                 {"OpenCellID", "mcc", "460.csv.gz", "460", "2026-12-13", 1, 1, kNoon20261213});
    EXPECT_EQ(fresheningOf(database.connection()), Freshening::Diffs);
}

TEST(DataAge, ACellLongUnchangedOrOnFewSamplesIsDoubtful) {
    // 12 * 365 + 10 = 4390 days, while twelve calendar years back from this noon are 4383 because
    // of three leap days. The spare week keeps the age at 12 whole years, with or without leap
    // days counted.
    const long long updated2014 = kNoon20261213 - 12LL * 365 * kDay - 10 * kDay;
    struct Case {
        const char* name;
        long long updated;
        long long samples;
        bool sample;
        std::optional<int> years;
        std::optional<std::int64_t> few;
    } const cases[] = {
        {"last updated 2014 from 2 samples", updated2014, 2, false, 12, 2},
        {"fresh and well measured", kNoon20261213 - kDay, 40, false, std::nullopt, std::nullopt},
        {"one sample", kNoon20261213 - kDay, 1, false, std::nullopt, 1},
        {"an unknown sample count is not called few", kNoon20261213, 0, false, std::nullopt,
         std::nullopt},
        {"an unknown time is not called old", 0, 10, false, std::nullopt, std::nullopt},
        {"the bundled sample is flagged as such elsewhere", updated2014, 1, true, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CellDoubt doubt = cellDoubt(c.updated, c.samples, c.sample, kNoon20261213);
        EXPECT_EQ(doubt.updatedYearsAgo, c.years);
        EXPECT_EQ(doubt.fewSamples, c.few);
    }
}

}  // namespace
}  // namespace cellspot::celldb
