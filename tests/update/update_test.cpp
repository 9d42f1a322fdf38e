/*
 * Runs the cellspot command line in process against one HTTP and one HTTPS loopback service and
 * checks the whole path from request to database: messages, exit status, the service's log, the
 * cache and the rows stored. SetUpTestSuite() builds the served files once, dated from baseTime_;
 * each test gets its own work_ folder for database and cache and a cleared log. Tests that expect
 * no change compare fingerprint() before and after. Exit status 1 stands for a run that failed and
 * 2 for a token that is missing or turned down before any download. The last test checks
 * daysBetween() on its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "celldb/cell_database.h"
#include "celldb/sqlite.h"
#include "celldb/writer_lock.h"
#include "core/dates.h"
#include "download_service.h"
#include "dump_rows.h"
#include "tests/celldb/temp_dir.h"
#include "tests/cli/cli_run.h"
#include "update/updater.h"

namespace cellspot::update {
namespace {

using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;
using testing_support::DownloadService;
using testing_support::dumpRows;
using testing_support::kDay;
using testing_support::setModified;

constexpr const char* kToken = "s3cretT0ken-abc";
constexpr int kCountryCells = 2000;

using cli::testing_support::CliRun;
using cli::testing_support::joined;
using cli::testing_support::runWith;

// Every row of the file's tables, to tell whether anything changed.
std::string fingerprint(const std::string& path) {
    // "no file" differs from the empty text of a database without rows, so a run that creates a
    // database by mistake is noticed.
    if (!std::filesystem::exists(path)) {
        return "no file";
    }
    const celldb::Connection connection(path, celldb::Connection::Mode::ReadOnly);
    std::string text;
    // The numbers are how many columns of each table are read; a column added to a table is
    // compared only once its number here is raised.
    const std::vector<std::pair<std::string, int>> tables = {
        {"cells", 12}, {"sources", 6}, {"updates", 9}};
    for (const auto& [table, columns] : tables) {
        celldb::Statement exists(
            connection, ("SELECT 1 FROM sqlite_schema WHERE name = '" + table + "'").c_str());
        if (!exists.step()) {
            continue;
        }
        celldb::Statement rows(connection, ("SELECT * FROM " + table).c_str());
        while (rows.step()) {
            for (int column = 0; column < columns; ++column) {
                text += rows.isNull(column) ? "-" : rows.text(column);
                text += '|';
            }
            text += '\n';
        }
    }
    return text;
}

class UpdateTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        files_ = std::make_unique<TempDir>();
        const auto now = static_cast<std::int64_t>(std::time(nullptr));
        // The country file is 40 days old, so the data reads as old.
        baseTime_ = (now / kDay - 40) * kDay + 6 * 3600;
        baseDay_ = formatUtcDate(baseTime_);
        std::filesystem::create_directories(files_->file("serve"));
        const auto serve = [](const std::string& name) { return "serve/" + name; };
        const std::string country = files_->writeGzip(
            serve("460.csv.gz"), kHeader + dumpRows(460, 1, kCountryCells, baseTime_ - kDay));
        // The service sends the modification time as Last-Modified, from which the update takes
        // the day of the data; without this the file would be dated today.
        setModified(country, baseTime_);
        setModified(
            files_->writeGzip(serve("461.csv.gz"), kHeader + dumpRows(461, 1, 50, baseTime_)),
            baseTime_);
        (void)files_->writeGzip(serve("999.csv.gz"), "<html><body>Please log in</body></html>\n");
        // Three daily diffs: each moves cell 1 and adds one cell; a row of MCC 310 is
        // filtered out since the database holds China's file only.
        for (int day = 1; day <= 3; ++day) {
            // Day 1 moves cell 1 by 0.5 degrees and adds cell 10001, day 2 by 1.0 and adds 10002,
            // day 3 by 1.5 and adds 10003. Each shift counts from the country file's position,
            // since dumpRows() draws the same one for the same first cell and MCC.
            const std::string date = formatUtcDate(baseTime_ + day * kDay);
            (void)files_->writeGzip(serve("OCID-diff-cell-export-" + date + "-T000000.csv.gz"),
                                    kHeader +
                                        dumpRows(460, 1, 1, baseTime_ + day * kDay, 0.5 * day) +
                                        dumpRows(460, 10000 + day, 1, baseTime_ + day * kDay) +
                                        dumpRows(310, 1, 1, baseTime_ + day * kDay));
        }
        writeLargeFile(files_->file(serve("463.csv.gz")));
        makeCertificates();
        http_ =
            std::make_unique<DownloadService>(files_->file("serve"), kToken, files_->file("log"));
        https_ = std::make_unique<DownloadService>(files_->file("serve"), kToken,
                                                   files_->file("log"), files_->file("server.pem"),
                                                   files_->file("server.key"));
    }

    static void TearDownTestSuite() {
        https_.reset();
        http_.reset();
        files_.reset();
    }

    void SetUp() override {
        setenv("CELLSPOT_OPENCELLID_TOKEN", kToken, 1);
        setenv("XDG_CACHE_HOME", work_.file("cache").c_str(), 1);
        // Keeps an address set in the developer's shell out of the runs.
        unsetenv("CELLSPOT_OPENCELLID_URL");
        std::ofstream(files_->file("log"), std::ios::trunc);
    }

    void TearDown() override {
        unsetenv("CELLSPOT_OPENCELLID_TOKEN");
        unsetenv("XDG_CACHE_HOME");
    }

    // A gzip start and 1.5 MiB that no limit of 1 MiB lets through.
    static void writeLargeFile(const std::string& path) {
        std::string bytes = "\x1f\x8b\x08";
        // The first three bytes stay and x fills the rest: 3 * 2^19 = 1,572,864 bytes, against
        // 1,048,576 in 1 MiB.
        bytes.resize(3 * (1 << 19), 'x');
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static void makeCertificates() {
        const std::string folder = files_->file("");
        // Makes a CA of its own and a server certificate signed by it. The certificate needs the
        // address as a subjectAltName, as clients check that for an IP address. The steps are
        // joined by &&, so the first failure gives a status other than 0, and the outer
        // parentheses send the output of the whole chain to /dev/null.
        const std::string commands =
            "cd '" + folder +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
            "-subj /CN=cellspot-test-ca && openssl req -newkey rsa:2048 -nodes -keyout "
            "server.key -out server.csr -subj /CN=127.0.0.1 && printf "
            "'subjectAltName=IP:127.0.0.1\\n' > san.txt && openssl x509 -req -in server.csr "
            "-CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.txt";
        ASSERT_EQ(std::system(("(" + commands + ") >/dev/null 2>&1").c_str()), 0);
    }

    CliRun update(const std::string& source, std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), {"update", "--db", database(), "--source", source});
        CliRun run = runWith(arguments);
        run.err = joined(run.err);  // a message reads as one line however it was wrapped
        return run;
    }

    std::string database() const { return work_.file("cells.sqlite"); }

    // A database holding one cell of a local file.
    void importBaseline() {
        // Cell 50000 is in none of the served files, so a download that slipped through would
        // change the fingerprint. base.csv stays in work_, where OneWriterAtATime imports it
        // again.
        const std::string dump =
            work_.write("base.csv", kHeader + dumpRows(460, 50000, 1, baseTime_));
        ASSERT_EQ(runWith({"import", "--db", database(), dump}).status, 0);
    }

    static std::string log() {
        std::ifstream in(files_->file("log"));
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Counted from the day of the country file, not from today: day(0) equals baseDay_.
    static std::string day(int offset) { return formatUtcDate(baseTime_ + offset * kDay); }

    inline static std::unique_ptr<TempDir> files_;
    inline static std::unique_ptr<DownloadService> http_;
    inline static std::unique_ptr<DownloadService> https_;
    inline static std::int64_t baseTime_ = 0;
    inline static std::string baseDay_;
    TempDir work_;
};

void expectNoToken(const CliRun& run) {
    EXPECT_EQ(run.out.find(kToken), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(kToken), std::string::npos) << run.err;
}

TEST_F(UpdateTest, EveryFaultOfTheServiceLeavesTheDatabaseAsItWas) {
    struct Case {
        std::string mode;
        std::vector<std::string> arguments;
        std::string message;
    };
    // 463.csv.gz is asked for in two modes with the same 1 MiB limit and must give the same
    // message in both. In the last case 460.csv.gz is served and 462.csv.gz is not: one missing
    // file keeps the other from being applied too.
    const std::vector<Case> cases = {
        {"json200", {}, "sent a JSON message \"Invalid token …\" instead of the file"},
        {"html200", {}, "sent a web page (a login or error page) instead of the file"},
        {"text200", {}, "sent the text \"RATE_LIMITED \" instead of the file"},
        {"status401", {}, "refused the token (HTTP 401"},
        {"status404", {}, "has no such file (HTTP 404)"},
        {"status429", {}, "limits how often a token may download (HTTP 429); try again after"},
        {"status500", {"--retries", "1"}, "failed (HTTP 500, 2 tries); try again later"},
        {"loop", {}, "(a redirect loop)"},
        {"stall", {"--stall-timeout", "1"}, "the transfer stalled"},
        {"truncated", {}, "the downloaded file is cut short"},
        {"damaged", {}, "the downloaded file is damaged"},
        {"ok", {"--mcc", "999"}, "not a cell dump: its first line is \"<html>"},
        {"ok", {"--mcc", "463", "--max-size", "1"}, "larger than the limit of 1 MiB"},
        {"chunked", {"--mcc", "463", "--max-size", "1"}, "larger than the limit of 1 MiB"},
        {"ok", {"--mcc", "460", "--mcc", "462"}, "462.csv.gz: the download service has no such"},
    };
    // Without a database the fingerprint must stay "no file": a failed run may not even create an
    // empty one.
    for (const bool withDatabase : {true, false}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(test.mode + (test.arguments.empty() ? "" : " " + test.arguments.back()) +
                         (withDatabase ? " over a database" : " without a database"));
            std::filesystem::remove(database());
            if (withDatabase) {
                importBaseline();
            }
            const std::string before = fingerprint(database());
            const CliRun run = update(http_->source(test.mode), test.arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
            EXPECT_EQ(fingerprint(database()), before);
            expectNoToken(run);
            // Only what can be resumed stays in the cache: never an empty partial file.
            for (const auto& entry :
                 std::filesystem::directory_iterator(work_.file("cache") + "/cellspot")) {
                // The cache is not cleared between cases, so a part left by an earlier one is
                // looked at again here. The iterator throws if the folder does not exist, so the
                // run must have made it.
                EXPECT_GT(entry.file_size(), 0U) << entry.path();
            }
        }
    }
}

TEST_F(UpdateTest, UnreachableOrUntrustedServicesAreReported) {
    // Port 1 on loopback is expected to have no listener, so the connection is refused at once.
    const CliRun refused = update("http://127.0.0.1:1/ocid/downloads");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the download failed: Failed to connect"), std::string::npos)
        << refused.err;
    // No --ca-file is given, and the CA made for the suite is not among those the system knows, so
    // the certificate check must fail.
    const CliRun untrusted = update(https_->source("ok"));
    EXPECT_EQ(untrusted.status, 1);
    EXPECT_NE(untrusted.err.find("certificate"), std::string::npos) << untrusted.err;
    EXPECT_EQ(fingerprint(database()), "no file");
}

TEST_F(UpdateTest, DownloadsImportAndRecordTheDayOfTheData) {
    struct Case {
        std::string mode;
        bool https;
        std::string requests;  // what the log shows
    };
    // A log line holds the mode, the file and the requested range, with "-" for none. Two lines
    // mean that the run tried again by itself. After a cut the second line is given only up to
    // "bytes=", because starts_with() is used and the number of bytes received is left open.
    const std::vector<Case> cases = {
        {"ok", false, "ok 460.csv.gz -\n"},
        {"ok", true, "ok 460.csv.gz -\n"},
        {"norange", false, "norange 460.csv.gz -\n"},
        {"chunked", false, "chunked 460.csv.gz -\n"},
        {"status503once", false, "status503once 460.csv.gz -\nstatus503once 460.csv.gz -\n"},
        // Cut short: resumed from what was received, or begun again when the server
        // cannot resume.
        {"cut", false, "cut 460.csv.gz -\ncut 460.csv.gz bytes="},
        {"cutnorange", false, "cutnorange 460.csv.gz -\ncutnorange 460.csv.gz bytes="},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mode + (test.https ? " over HTTPS" : ""));
        std::filesystem::remove(database());
        std::ofstream(files_->file("log"), std::ios::trunc);
        const CliRun run =
            test.https ? update(https_->source(test.mode), {"--ca-file", files_->file("ca.pem")})
                       : update(http_->source(test.mode));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("applied 460.csv.gz (data of " + baseDay_ + "): 2000 rows read"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(log().starts_with(test.requests)) << log();
        expectNoToken(run);
        EXPECT_TRUE(std::filesystem::is_empty(work_.file("cache") + "/cellspot"));
    }
    const CliRun status = runWith({"status", "--db", database(), "--json"});
    ASSERT_EQ(status.status, 0);
    const auto json = nlohmann::json::parse(status.out);
    EXPECT_EQ(json["cells"], kCountryCells);
    EXPECT_EQ(json["sources"][0]["provider"], "OpenCellID");
    EXPECT_EQ(json["sources"][0]["licence"], "CC BY-SA 4.0");
    EXPECT_EQ(json["sources"][0]["data_day"], baseDay_);
    EXPECT_EQ(json["last_update"]["file"], "460.csv.gz");
    EXPECT_EQ(json["last_update"]["rows_kept"], kCountryCells);
    ASSERT_EQ(json["warnings"].size(), 1U);
    EXPECT_NE(json["warnings"][0].get<std::string>().find("40 days ago"), std::string::npos);
    expectNoToken(status);
    // The database holds nothing of the token.
    std::ifstream file(database(), std::ios::binary);
    // The raw bytes are searched, which also covers parts of the file that no table query would
    // return.
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(bytes.find(kToken), std::string::npos);
}

TEST_F(UpdateTest, ACutTransferIsResumedByTheNextRun) {
    const CliRun stalled = update(http_->source("stall"), {"--stall-timeout", "1"});
    ASSERT_EQ(stalled.status, 1);
    EXPECT_TRUE(std::filesystem::exists(work_.file("cache") + "/cellspot/460.csv.gz.part"));
    std::ofstream(files_->file("log"), std::ios::trunc);
    const CliRun again = update(http_->source("ok"));
    ASSERT_EQ(again.status, 0) << again.err;
    // Byte ranges count from 0, so with bytes 0 to 99 in the part the request begins at 100. The
    // exact match also rules out a second request.
    EXPECT_EQ(log(), "ok 460.csv.gz bytes=100-\n");
}

TEST_F(UpdateTest, AFileChangedSinceACutTransferIsFetchedWholeAgain) {
    // The first version is cut off after 100 bytes; then the service publishes another.
    const std::string served =
        files_->writeGzip("serve/462.csv.gz", kHeader + dumpRows(462, 1, 300, baseTime_));
    // The date is set by hand on both versions, a day apart, so that they surely differ even when
    // they are written within the same second; HTTP dates have no finer unit.
    setModified(served, baseTime_);
    const CliRun stalled = update(http_->source("stall"), {"--mcc", "462", "--stall-timeout", "1"});
    ASSERT_EQ(stalled.status, 1);
    ASSERT_TRUE(std::filesystem::exists(work_.file("cache") + "/cellspot/462.csv.gz.part"));
    (void)files_->writeGzip("serve/462.csv.gz",
                            kHeader + dumpRows(462, 5000, 250, baseTime_ + kDay));
    setModified(served, baseTime_ + kDay);
    std::ofstream(files_->file("log"), std::ios::trunc);
    const CliRun again = update(http_->source("ok"), {"--mcc", "462"});
    ASSERT_EQ(again.status, 0) << again.err;
    // Asked to resume, refused by If-Range as the file changed, and begun again.
    EXPECT_EQ(log(), "ok 462.csv.gz bytes=100-\nok 462.csv.gz -\n");
    EXPECT_NE(again.out.find("applied 462.csv.gz (data of " + day(1) + "): 250 rows read"),
              std::string::npos)
        << again.out;
}

TEST_F(UpdateTest, DiffsApplyInOrderOnceEachAndStopAtAMissingDay) {
    const CliRun none = update(http_->source("ok"), {"--diffs"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("holds no OpenCellID file to apply diffs to"), std::string::npos);

    ASSERT_EQ(update(http_->source("ok")).status, 0);
    // --until is needed because the country file is 40 days old and only three diffs are served;
    // without it the run would go on to the fourth day and fail.
    const CliRun diffs = update(http_->source("ok"), {"--diffs", "--until", day(3)});
    ASSERT_EQ(diffs.status, 0) << diffs.err;
    for (int offset = 1; offset <= 3; ++offset) {
        // Three rows are read and two kept: cell 1 and the new cell stay, and the row of MCC 310
        // is filtered out.
        EXPECT_NE(diffs.out.find("applied OCID-diff-cell-export-" + day(offset) +
                                 "-T000000.csv.gz (data of " + day(offset) + "): 3 rows read, 2"),
                  std::string::npos)
            << diffs.out;
    }
    const CliRun lookup = runWith(
        {"lookup", "--db", database(), "--mnc", "0", "--lac", "4321", "--cellid", "1", "--json"});
    ASSERT_EQ(lookup.status, 0) << lookup.err;
    const auto cell = nlohmann::json::parse(lookup.out)["cells"][0];
    EXPECT_EQ(cell["source"], "OCID-diff-cell-export-" + day(3) + "-T000000.csv.gz");
    EXPECT_EQ(cell["data_day"], day(3));
    EXPECT_EQ(cell["credit"]["provider"], "OpenCellID");
    // 120.15 + 1.5 is 121.65, and the random spread is at most 0.2, so day 3 gives 121.45 to
    // 121.85. Had day 2 been applied last, the value would be 121.35 at most, below the lowest
    // accepted 121.40.
    EXPECT_NEAR(cell["position"]["wgs84"]["lon"].get<double>(), 121.65, 0.25);

    const std::string before = fingerprint(database());
    const CliRun again = update(http_->source("ok"), {"--diffs", "--until", day(3)});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.err.find("no diff to apply"), std::string::npos) << again.err;
    const CliRun gap = update(http_->source("ok"), {"--diffs", "--until", day(5)});
    EXPECT_EQ(gap.status, 1);
    EXPECT_NE(gap.err.find("OCID-diff-cell-export-" + day(4) +
                           "-T000000.csv.gz: the download service has no such file (HTTP 404). "
                           "A missing day cannot be skipped"),
              std::string::npos)
        << gap.err;
    EXPECT_EQ(fingerprint(database()), before);
}

TEST_F(UpdateTest, ADamagedDayOfTheDataStopsDiffsSayingSo) {
    ASSERT_EQ(update(http_->source("ok")).status, 0);
    // Among them are a word, a month 13, numbers without leading zeros and a date that sorts as
    // text after the real ones. The last would look up to date if days were merely compared as
    // strings.
    const std::vector<std::string> damaged = {"", "yesterday", "2026-13-45", "2026-1-5",
                                              "9999-99-99"};
    for (const std::string& day : damaged) {
        SCOPED_TRACE(day);
        {
            // The block closes the connection before the command opens the database.
            const celldb::Connection connection(database(),
                                                celldb::Connection::Mode::ReadWriteCreate);
            celldb::Statement change(connection, "UPDATE updates SET data_day = ?");
            change.bind(1, day);
            change.step();
        }
        const std::string before = fingerprint(database());
        const CliRun diffs = update(http_->source("ok"), {"--diffs"});
        EXPECT_EQ(diffs.status, 1) << diffs.err;
        EXPECT_NE(diffs.err.find("record of the day of its OpenCellID data is damaged"),
                  std::string::npos)
            << diffs.err;
        // daysBetween() returns an empty list for a malformed day as well as for nothing to do, so
        // the damage has to be told apart from being up to date.
        EXPECT_EQ(diffs.err.find("no diff to apply"), std::string::npos) << diffs.err;
        EXPECT_EQ(fingerprint(database()), before);
    }
}

TEST_F(UpdateTest, TheTokenComesFromAPrivateFileOrTheEnvironmentOnly) {
    unsetenv("CELLSPOT_OPENCELLID_TOKEN");
    // Points the search for a token file at an empty place, so that one belonging to the developer
    // is not found.
    setenv("XDG_CONFIG_HOME", work_.file("config").c_str(), 1);
    const CliRun missing = update(http_->source("ok"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(
        missing.err.find("no OpenCellID token: set CELLSPOT_OPENCELLID_TOKEN or write it to " +
                         work_.file("config") + "/cellspot/opencellid-token"),
        std::string::npos)
        << missing.err;

    const std::string tokenFile = work_.write("token", std::string(kToken) + "\n");
    // 0644 lets group and others read the file, which is enough to refuse it; 0600 below leaves it
    // to the owner.
    chmod(tokenFile.c_str(), 0644);
    const CliRun readable = update(http_->source("ok"), {"--token-file", tokenFile});
    EXPECT_EQ(readable.status, 2);
    EXPECT_NE(readable.err.find("may be read or changed by other users; make it yours alone with: "
                                "chmod 600"),
              std::string::npos)
        << readable.err;
    EXPECT_EQ(fingerprint(database()), "no file");

    chmod(tokenFile.c_str(), 0600);
    const CliRun privateFile = update(http_->source("ok"), {"--token-file", tokenFile});
    EXPECT_EQ(privateFile.status, 0) << privateFile.err;
    expectNoToken(privateFile);

    // Turned down by the command itself: status 2, where a refusal by the service gives 1.
    setenv("CELLSPOT_OPENCELLID_TOKEN", "wrong token", 1);
    const CliRun wrong = update(http_->source("ok"));
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("does not hold a token"), std::string::npos) << wrong.err;
    // SetUp() and TearDown() do not handle this variable, so the test clears it for the next ones.
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(UpdateTest, OneWriterAtATime) {
    importBaseline();
    const std::string before = fingerprint(database());
    // Held until the test ends, so the update and the import below both meet it.
    const auto lock = celldb::WriterLock::tryTake(database());
    ASSERT_TRUE(lock);
    // The variable named update hides the member function, hence the qualified call.
    const CliRun update = UpdateTest::update(http_->source("ok"));
    EXPECT_EQ(update.status, 1);
    EXPECT_NE(update.err.find("another update or import is writing " + database()),
              std::string::npos)
        << update.err;
    // The lock is tried before the first request, so a blocked run costs no download.
    EXPECT_EQ(log(), "");
    const CliRun import = runWith({"import", "--db", database(), work_.file("base.csv")});
    EXPECT_EQ(import.status, 1);
    EXPECT_EQ(fingerprint(database()), before);
}

TEST_F(UpdateTest, AnImportThatKeepsNothingSaysTheDatabaseIsEmpty) {
    const CliRun empty = runWith({"import", "--db", database()});
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.err.find("the database now holds no cells"), std::string::npos) << empty.err;
    const CliRun status = runWith({"status", "--db", database()});
    EXPECT_NE(status.err.find("warning: the database holds no cells"), std::string::npos)
        << status.err;
}

TEST(DaysBetween, CountsUtcDaysAcrossMonthsAndYears) {
    // The first day is left out and the last included; 2024 is a leap year, so 29 February
    // appears.
    EXPECT_EQ(daysBetween("2024-02-27", "2024-03-01"),
              (std::vector<std::string>{"2024-02-28", "2024-02-29", "2024-03-01"}));
    EXPECT_EQ(daysBetween("2025-12-31", "2026-01-01"), std::vector<std::string>{"2026-01-01"});
    // A start after the end gives an empty list, and so do the impossible 30 February and a date
    // without leading zeros; none of them throws.
    EXPECT_TRUE(daysBetween("2026-01-02", "2026-01-01").empty());
    EXPECT_TRUE(daysBetween("2026-02-30", "2026-03-05").empty());
    EXPECT_TRUE(daysBetween("2026-1-1", "2026-03-05").empty());
}

}  // namespace
}  // namespace cellspot::update
