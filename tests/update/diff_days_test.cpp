/*
 * Runs runUpdate() in process against the loopback download service, with files dated relative to
 * the day of the run, and checks which daily diffs end up applied and recorded. The suite shares
 * one served folder, one service and one now_, which is fixed before any file is dated; each test
 * has its own database and cache in work_. A test loads a country file first and then asks for the
 * diffs, which continue from the day that file recorded. A replacement importFile makes one chosen
 * day fail, and held() reads the database back for comparison.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "celldb/importer.h"
#include "celldb/sqlite.h"
#include "core/dates.h"
#include "download_service.h"
#include "dump_rows.h"
#include "tests/celldb/temp_dir.h"
#include "update/updater.h"

// Daily diffs up to today: a day that is not applied whole stops the run, unrecorded.
namespace cellspot::update {
namespace {

using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;
using testing_support::DownloadService;
using testing_support::dumpRows;
using testing_support::kDay;
using testing_support::setModified;

constexpr const char* kToken = "d1ffT0ken";
constexpr int kBaseCells = 20;

using ImportFile = decltype(UpdatePlan::importFile);

// What a database holds: the files recorded, in order, and each cell with its longitude.
struct Held {
    std::vector<std::string> recorded;
    // Each entry is "cell:lon", so two databases with the same cells still differ when one of them
    // missed a diff that moved cell 1.
    std::vector<std::string> cells;
    bool operator==(const Held&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Held;
// without it a failed comparison prints raw bytes.
void PrintTo(const Held& state, std::ostream* out) {
    *out << testing::PrintToString(state.recorded) << " " << testing::PrintToString(state.cells);
}

Held held(const std::string& path) {
    const celldb::Connection connection(path, celldb::Connection::Mode::ReadOnly);
    Held state;
    celldb::Statement updates(connection, "SELECT file FROM updates ORDER BY id");
    while (updates.step()) {
        state.recorded.push_back(updates.text(0));
    }
    celldb::Statement cells(connection, "SELECT cell, lon FROM cells ORDER BY cell");
    while (cells.step()) {
        state.cells.push_back(cells.text(0) + ":" + cells.text(1));
    }
    return state;
}

class DiffDaysTest : public testing::Test {
  protected:
    // A country file of four days ago and the diffs of the three days after it; today's
    // diff is not published yet.
    static void SetUpTestSuite() {
        files_ = std::make_unique<TempDir>();
        // Read once: the dates below, the expected days and plan.now derive from it, so a suite
        // that runs past midnight UTC still agrees with itself.
        now_ = static_cast<std::int64_t>(std::time(nullptr));
        std::filesystem::create_directories(files_->file("serve"));
        // 06:00 UTC four days ago becomes the modification time, and from it the day of the data,
        // while the rows themselves are dated a day earlier.
        const std::int64_t baseTime = dayStart(-4) + 6 * 3600;
        setModified(files_->writeGzip("serve/460.csv.gz",
                                      kHeader + dumpRows(460, 1, kBaseCells, baseTime - kDay)),
                    baseTime);
        // Each diff updates cell 1 and adds one cell: offset -3 shifts the longitude by 0.1 and
        // adds 10001, offset -2 by 0.2 and 10002, offset -1 by 0.3 and 10003. dumpRows() seeds its
        // random positions with first + mcc, so cell 1 starts from the same place each time and
        // differs by the shift alone.
        for (int offset = -3; offset <= -1; ++offset) {
            const std::int64_t time = dayStart(offset) + 3600;
            (void)files_->writeGzip("serve/" + diffName(offset),
                                    kHeader + dumpRows(460, 1, 1, time, 0.1 * (4 + offset)) +
                                        dumpRows(460, 10004 + offset, 1, time));
        }
        // Country files with a Last-Modified of the year 2999, of 1970, and of 100 days ago.
        const std::vector<std::pair<int, std::int64_t>> odd = {
            {461, 32'472'144'000}, {462, 3 * kDay}, {463, dayStart(-100)}};
        for (const auto& [mcc, time] : odd) {
            setModified(files_->writeGzip("serve/" + std::to_string(mcc) + ".csv.gz",
                                          kHeader + dumpRows(mcc, 1, 5, baseTime)),
                        time);
        }
        service_ =
            std::make_unique<DownloadService>(files_->file("serve"), kToken, files_->file("log"));
    }

    static void TearDownTestSuite() {
        service_.reset();
        files_.reset();
    }

    static std::int64_t dayStart(int offset) { return (now_ / kDay + offset) * kDay; }
    static std::string day(int offset) { return formatUtcDate(dayStart(offset)); }
    static std::string diffName(int offset) {
        return "OCID-diff-cell-export-" + day(offset) + "-T000000.csv.gz";
    }

    [[nodiscard]] UpdateResult run(const std::string& database, UpdateKind kind,
                                   ImportFile importFile = {}, std::vector<int> mccs = {460}) {
        UpdatePlan plan;
        plan.databasePath = database;
        plan.kind = kind;
        plan.mccs = std::move(mccs);
        plan.source = service_->source("ok");
        plan.token = kToken;
        plan.cacheFolder = work_.file("cache");
        plan.now = now_;
        plan.say = [this](const std::string& line) { said_ += line + "\n"; };
        plan.importFile = std::move(importFile);
        return runUpdate(plan);
    }

    // A database of the country file with the diffs up to today.
    Held upToDate() {
        // A file of its own, so the reference state is built beside the cells.sqlite under test.
        // The checks are EXPECT, since ASSERT returns without a value and cannot be used in a
        // function with a result.
        const std::string database = work_.file("clean.sqlite");
        EXPECT_TRUE(run(database, UpdateKind::Countries).outcome.ok());
        EXPECT_TRUE(run(database, UpdateKind::Diffs).outcome.ok());
        return held(database);
    }

    inline static std::unique_ptr<TempDir> files_;
    inline static std::unique_ptr<DownloadService> service_;
    inline static std::int64_t now_ = 0;
    TempDir work_;
    std::string said_;
};

TEST_F(DiffDaysTest, TodaysDiffNotPublishedYetIsNoFault) {
    const std::string database = work_.file("cells.sqlite");
    ASSERT_TRUE(run(database, UpdateKind::Countries).outcome.ok());
    const UpdateResult diffs = run(database, UpdateKind::Diffs);
    EXPECT_TRUE(diffs.outcome.ok());
    ASSERT_EQ(diffs.applied.size(), 3U);
    EXPECT_EQ(diffs.applied.back().dataDay, day(-1));
    EXPECT_NE(said_.find("the diff of " + day(0) + " is not published yet"), std::string::npos)
        << said_;
    EXPECT_EQ(held(database).recorded,
              (std::vector<std::string>{"460.csv.gz", diffName(-3), diffName(-2), diffName(-1)}));
    // 20 cells of the country file and 10001 to 10003; the rows for cell 1 replace its old one and
    // add nothing.
    EXPECT_EQ(held(database).cells.size(), kBaseCells + 3U);
}

TEST_F(DiffDaysTest, ADayNotAppliedWholeStopsTheRunUnrecordedAndTheNextRunResumesAtIt) {
    const Held clean = upToDate();
    // The middle one of three, so there is a day before it that must stay and a day after it that
    // must wait.
    const std::string badDay = diffName(-2);
    struct Case {
        std::string name;
        ImportFile importFile;
    };
    const std::vector<Case> cases = {
        {"refused before any row is written",
         [&](celldb::CellDatabase& database, const std::string& file,
             const celldb::ImportOptions& options) {
             if (!file.ends_with(badDay)) {
                 return celldb::importDumps(database, {file}, options);
             }
             celldb::ImportReport report;
             report.fileErrors.push_back(file +
                                         ": damaged after line 2; none of its rows were "
                                         "kept");
             return report;
         }},
        {"failing part way, after its rows are written",
         [&](celldb::CellDatabase& database, const std::string& file,
             const celldb::ImportOptions& options) {
             // The import really runs first, so the rows of the day are written by the time the
             // error is added to the report.
             celldb::ImportReport report = celldb::importDumps(database, {file}, options);
             if (file.ends_with(badDay)) {
                 report.fileErrors.push_back(file + ": stopped after line 3");
             }
             return report;
         }},
        {"failing part way with an exception",
         [&](celldb::CellDatabase& database, const std::string& file,
             const celldb::ImportOptions& options) {
             celldb::ImportReport report = celldb::importDumps(database, {file}, options);
             if (file.ends_with(badDay)) {
                 throw std::runtime_error("disk I/O error");
             }
             return report;
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string database = work_.file("cells.sqlite");
        // Each case starts from the country file alone; a database left by the previous case would
        // already hold the three diffs.
        std::filesystem::remove(database);
        ASSERT_TRUE(run(database, UpdateKind::Countries).outcome.ok());
        // Day 1 is applied; day 2 fails; day 3 must wait for it.
        const UpdateResult failed = run(database, UpdateKind::Diffs, test.importFile);
        ASSERT_FALSE(failed.outcome.ok());
        EXPECT_NE(failed.outcome.failure().find(badDay), std::string::npos)
            << failed.outcome.failure();
        ASSERT_EQ(failed.applied.size(), 1U);
        EXPECT_EQ(failed.applied[0].file, diffName(-3));
        EXPECT_EQ(held(database).recorded, (std::vector<std::string>{"460.csv.gz", diffName(-3)}));
        // Cell 10003 comes only from the diff of yesterday (10004 - 1); finding it would mean that
        // the run went on past the failed day.
        for (const std::string& cell : held(database).cells) {
            EXPECT_FALSE(cell.starts_with("10003:")) << "a cell of the day after the failed one";
        }
        // The next run applies the failed day whole, then the rest.
        const UpdateResult again = run(database, UpdateKind::Diffs);
        EXPECT_TRUE(again.outcome.ok());
        ASSERT_EQ(again.applied.size(), 2U);
        EXPECT_EQ(again.applied[0].file, badDay);
        // This also covers the longitude of cell 1: it ends shifted by 0.3 only if the last diff
        // was applied last.
        EXPECT_EQ(held(database), clean);
    }
}

TEST_F(DiffDaysTest, TheDayOfTheDataIsNeverAfterTodayNorBeforeTheServiceHadData) {
    struct Case {
        int mcc;
        std::string lastModified;
        std::string dataDay;
    };
    // Last-Modified gives the day only when it is plausible: 461 and 462 are served with
    // 32472144000 and 3 * 86400 seconds, and both fall back to the day of now_.
    const std::vector<Case> cases = {
        {461, "2999-01-01", day(0)},  // later than today: the day of the download
        {462, "1970-01-04", day(0)},  // before any file of the service: the same
        {460, day(-4), day(-4)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.lastModified);
        const std::string database = work_.file(std::to_string(test.mcc) + ".sqlite");
        const UpdateResult country = run(database, UpdateKind::Countries, {}, {test.mcc});
        ASSERT_TRUE(country.outcome.ok()) << country.outcome.failure();
        ASSERT_EQ(country.applied.size(), 1U);
        EXPECT_EQ(country.applied[0].dataDay, test.dataDay);
    }
}

TEST_F(DiffDaysTest, MoreDiffsThanOneRunAppliesAskForACompleteFile) {
    const std::string database = work_.file("cells.sqlite");
    ASSERT_TRUE(run(database, UpdateKind::Countries, {}, {463}).outcome.ok());
    // Emptied after the country download, so whatever is logged at the end was requested by the
    // diff run.
    std::ofstream(files_->file("log"), std::ios::trunc);
    const UpdateResult diffs = run(database, UpdateKind::Diffs);
    ASSERT_FALSE(diffs.outcome.ok());
    // run() still passes its default 460 here, so the 463 in the advice comes from what the
    // database holds.
    EXPECT_NE(diffs.outcome.failure().find(
                  "the database holds OpenCellID's data up to " + day(-100) +
                  ", 100 days ago: more than 60 daily diffs; download a complete file instead "
                  "with: cellspot-cli update --mcc 463"),
              std::string::npos)
        << diffs.outcome.failure();
    std::ifstream log(files_->file("log"));
    // The limit is checked before any request is sent, so not one of the diffs is downloaded.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "");
}

}  // namespace
}  // namespace cellspot::update
