/*
 * Drives the whole update command, in this process or in a forked child, against a service whose
 * behaviour is named in the address, and checks the exit status, the messages and what stays in
 * the cache. The command finds its token and cache through environment variables that SetUp()
 * sets. Two files link the tests to the service: the log, which shows the requests that arrived,
 * and the go file, whose appearance lets a held answer continue. Both lie in the shared folder, so
 * SetUp() clears them before each test.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "celldb/writer_lock.h"
#include "core/dates.h"
#include "download_service.h"
#include "dump_rows.h"
#include "net/retry_after.h"
#include "tests/celldb/temp_dir.h"
#include "tests/cli/cli_run.h"

// What a download service on our side of a fight can do: endless and dripping bodies,
// absurd headers, answers held back while others want the database.
namespace cellspot::update {
namespace {

using celldb::testing_support::kHeader;
using celldb::testing_support::readWholeFile;
using celldb::testing_support::TempDir;
using cli::testing_support::CliRun;
using cli::testing_support::joined;
using cli::testing_support::runWith;
using testing_support::DownloadService;
using testing_support::dumpRows;
using testing_support::kDay;

constexpr const char* kToken = "h0stileT0ken";
constexpr auto kLongestWait = std::chrono::seconds(30);

// Waits until condition holds, checking every 10 ms; false after kLongestWait.
bool waitFor(const std::function<bool()>& condition) {
    // The steady clock keeps the limit right when the wall clock is set. The condition is tried
    // before the time is looked at, so it runs at least once.
    const auto giveUp = std::chrono::steady_clock::now() + kLongestWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The command line run in a child process, after prepare() there (limits, signals).
class ChildRun {
  public:
    // prepare() runs only in the child, so resource limits and ignored signals never reach the
    // test process or the later tests. The child inherits the environment SetUp() made. It hands
    // its results over in two files, as its memory is not shared with the parent.
    ChildRun(const TempDir& folder, std::vector<std::string> arguments,
             const std::function<void()>& prepare)
        : out_(folder.file("child.out")), err_(folder.file("child.err")) {
        child_ = fork();
        if (child_ == 0) {
            prepare();
            const CliRun run = runWith(std::move(arguments));
            std::ofstream(out_) << run.out;
            std::ofstream(err_) << joined(run.err);  // one line however it was wrapped
            // _exit() runs no destructors and no exit handlers, so the child does not destroy its
            // copies of the static TempDir and DownloadService, which the parent still uses. The
            // temporary streams above have closed their files by then.
            _exit(run.status);
        }
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;
    ChildRun(ChildRun&&) = delete;
    ChildRun& operator=(ChildRun&&) = delete;
    ~ChildRun() {
        // child_ is -1 once the child was reaped or if fork() failed, and kill(-1, ...) would
        // signal every process this user may signal.
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }

    // Blocks until the child ends, and only then reads the files it wrote. A child ended by a
    // signal gives status -1, which no exit status can equal. A child is reaped once, so call
    // either this or killHard().
    CliRun wait() {
        int status = 0;
        waitpid(child_, &status, 0);
        child_ = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readWholeFile(out_),
                readWholeFile(err_)};
    }

    void killHard() {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
        child_ = -1;
    }

  private:
    std::string out_;
    std::string err_;
    pid_t child_ = -1;
};

class HostileServiceTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        files_ = std::make_unique<TempDir>();
        std::filesystem::create_directories(files_->file("serve"));
        const auto now = static_cast<std::int64_t>(std::time(nullptr));
        (void)files_->writeGzip("serve/460.csv.gz",
                                kHeader + dumpRows(460, 1, 3000, now - 2 * kDay));
        // 1.5 MiB from a gzip start: more than a limit of 1 MiB.
        std::string large = "\x1f\x8b\x08";
        large.resize(3 * (1 << 19), 'x');
        std::ofstream(files_->file("serve/463.csv.gz"), std::ios::binary) << large;
        service_ =
            std::make_unique<DownloadService>(files_->file("serve"), kToken, files_->file("log"));
    }

    static void TearDownTestSuite() {
        service_.reset();
        files_.reset();
    }

    void SetUp() override {
        setenv("CELLSPOT_OPENCELLID_TOKEN", kToken, 1);
        setenv("XDG_CACHE_HOME", work_.file("cache").c_str(), 1);
        std::ofstream(files_->file("log"), std::ios::trunc);
        // A go file left by the TearDown() of the previous test would let "hold" answer at once.
        std::filesystem::remove(goFile());
    }

    void TearDown() override {
        std::ofstream(goFile()) << "go\n";  // frees a held answer
        unsetenv("CELLSPOT_OPENCELLID_TOKEN");
        unsetenv("XDG_CACHE_HOME");
    }

    std::vector<std::string> arguments(const std::string& source,
                                       std::vector<std::string> more = {}) const {
        more.insert(more.begin(), {"update", "--db", database(), "--source", source});
        return more;
    }

    CliRun update(const std::string& source, std::vector<std::string> more = {}) const {
        CliRun run = runWith(arguments(source, std::move(more)));
        run.err = joined(run.err);  // a message reads as one line however it was wrapped
        return run;
    }

    [[nodiscard]] std::string database() const { return work_.file("cells.sqlite"); }
    [[nodiscard]] std::string cache() const { return work_.file("cache") + "/cellspot"; }
    static std::string goFile() { return files_->file("log") + ".go"; }
    static std::string log() { return readWholeFile(files_->file("log")); }

    // The names of the files in the cache folder.
    [[nodiscard]] std::set<std::string> cached() const {
        std::set<std::string> names;
        if (std::filesystem::exists(cache())) {
            for (const auto& entry : std::filesystem::directory_iterator(cache())) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    inline static std::unique_ptr<TempDir> files_;
    inline static std::unique_ptr<DownloadService> service_;
    TempDir work_;
};

TEST_F(HostileServiceTest, EndlessOrDrippingBodiesEndTheRunAndSayWhatIsKept) {
    struct Case {
        std::string name;
        std::string mode;
        std::vector<std::string> more;
        std::string message;
        bool partKept;
    };
    // A run stopped by its time limit keeps the part, since a later run can resume it; a part
    // already over the size limit cannot become acceptable and is removed.
    const std::vector<Case> cases = {
        {"a drip just over 1 KiB/s",
         "drip",
         {"--time-limit", "2"},
         "the downloads took longer than the limit of 2 s (--time-limit)",
         true},
        {"a kept part larger than a new limit",
         "stalllate",
         {"--mcc", "463", "--max-size", "1"},
         "larger than the limit of 1 MiB",
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.mode == "stalllate") {
            // An earlier run with the default limit keeps all but 100 bytes of 463.csv.gz.
            ASSERT_EQ(
                update(service_->source("stalllate"), {"--mcc", "463", "--stall-timeout", "1"})
                    .status,
                1);
            ASSERT_TRUE(cached().contains("463.csv.gz.part"));
            // Cleared so that the empty log below speaks for the second run alone: about 1.5 MiB
            // are already on disk, over the new 1 MiB, so the run fails before it sends a request.
            std::ofstream(files_->file("log"), std::ios::trunc);
        }
        const CliRun run = update(service_->source(test.mode), test.more);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        const std::string part = test.mode == "stalllate" ? "463.csv.gz.part" : "460.csv.gz.part";
        EXPECT_EQ(cached().contains(part), test.partKept);
        if (test.mode == "stalllate") {
            EXPECT_EQ(log(), "") << "a request for a file already over the limit";
        }
    }
}

TEST_F(HostileServiceTest, AFullDiskRemovesThePartialDownloadAndSaysSo) {
    ChildRun child(work_, arguments(service_->source("endless")), [] {
        // The cache's file system "fills" at 256 KiB: writes past it fail with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        // 262,144 bytes for both the soft and the hard limit. SIGXFSZ is ignored first, as its
        // default action would kill the child before write() could return the error.
        const rlimit limit{256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    const CliRun run = child.wait();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is full (File too large) after"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the partial download was removed"), std::string::npos) << run.err;
    EXPECT_FALSE(cached().contains("460.csv.gz.part"));
}

TEST_F(HostileServiceTest, RetryAfterIsReadWithOverflowInMindAndCapped) {
    // The header holds the largest signed 64-bit value, so adding it to the present time would
    // overflow. The run reads its clock somewhere between before and after; if a minute ends in
    // that span, as from 12:00:59 to 12:01:00, either minute may be printed, and so both are
    // accepted.
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    const CliRun run = update(service_->source("retryafter=9223372036854775807"));
    const auto after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_EQ(run.status, 1);
    const bool capped =
        run.err.find("try again after " + formatUtcMinute(before + net::kLongestRetryAfter)) !=
            std::string::npos ||
        run.err.find("try again after " + formatUtcMinute(after + net::kLongestRetryAfter)) !=
            std::string::npos;
    EXPECT_TRUE(capped) << run.err;
}

TEST_F(HostileServiceTest, SecretsAreHiddenWholeAndNeverInsideWords) {
    struct Case {
        std::string name;
        std::string token;
        std::string source;
        int status;
        std::string shown;   // text that must be shown intact
        std::string hidden;  // text never shown
    };
    // With the token "a", replacing each such letter would turn "download" into "downlo…d", the
    // hidden text of the first case; the shown text has the lone word replaced and "download" left
    // whole. That case ends with status 1 because the service was started with kToken. The
    // password of the third case must not show in its escaped form either.
    const std::vector<Case> cases = {
        // Standing alone, "a" is hidden as the token it is; inside words it stays.
        {"a one-letter token", "a", service_->source("ok"), 1,
         "the download service refused the token (HTTP 401, … JSON message \"Invalid token\")",
         "downlo…d"},
        {"a password in the address", kToken, service_->sourceWithUser("ok", "user:pa55word"), 0,
         "downloading http://…@127.0.0.1:", "pa55word"},
        {"an escaped password in the address", kToken,
         service_->sourceWithUser("status404", "user:pa%2F55"), 1, "has no such file", "pa%2F55"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        setenv("CELLSPOT_OPENCELLID_TOKEN", test.token.c_str(), 1);
        std::filesystem::remove(database());
        const CliRun run = update(test.source);
        EXPECT_EQ(run.status, test.status) << run.err;
        EXPECT_NE(run.err.find(test.shown), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find(test.hidden), std::string::npos) << run.out << run.err;
        EXPECT_EQ((run.out + run.err).find(std::string(kToken)), std::string::npos);
    }
}

TEST_F(HostileServiceTest, DownloadsLeaveTheDatabaseToOtherWritersUntilTheyApply) {
    struct Case {
        std::string name;
        bool lockHeldAtTheEnd;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the lock is free again when the download ends", false, 0, "applied 460.csv.gz"},
        {"another writer still holds it", true, 1,
         "another update or import is writing " + database() +
             "; wait for it to finish and try again (it began while this update was "
             "downloading)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(database());
        std::filesystem::remove(goFile());
        std::ofstream(files_->file("log"), std::ios::trunc);
        // launch::async gives the run a thread of its own, so the test can act while the answer is
        // held. The log line proves that the request arrived.
        auto running =
            std::async(std::launch::async, [this] { return update(service_->source("hold")); });
        ASSERT_TRUE(waitFor([] { return log().find("hold 460.csv.gz") != std::string::npos; }));
        {
            // Taken while the download runs: an import or the map service could write now.
            const auto lock = celldb::WriterLock::tryTake(database());
            EXPECT_TRUE(lock.has_value()) << "the download holds the writer lock";
            // For the second case the answer is let go while the lock is held, and the wait keeps
            // it held until the run has ended. In the first case the lock is dropped at the end of
            // this block, before the go file below appears.
            if (test.lockHeldAtTheEnd) {
                std::ofstream(goFile()) << "go\n";
                running.wait();
            }
        }
        std::ofstream(goFile()) << "go\n";
        const CliRun run = running.get();
        EXPECT_EQ(run.status, test.status) << run.err;
        EXPECT_NE((run.out + run.err).find(test.message), std::string::npos) << run.err;
        EXPECT_FALSE(cached().contains("460.csv.gz.part"));
    }
}

TEST_F(HostileServiceTest, AKilledRunLeavesOnlyItsResumablePartAndTheNextRunCleansUp) {
    ChildRun child(work_, arguments(service_->source("hold")), [] {});
    ASSERT_TRUE(waitFor([this] {
        std::error_code ignored;
        return std::filesystem::file_size(cache() + "/460.csv.gz.part", ignored) > 0 &&
               std::filesystem::exists(cache() + "/460.csv.gz.part.validator");
    }));
    // SIGKILL cannot be caught, so the child gets no chance to tidy up and the cache shows the
    // state it had at that moment.
    child.killHard();
    EXPECT_EQ(cached(), (std::set<std::string>{"460.csv.gz.part", "460.csv.gz.part.validator"}));
    // What a run killed while importing, or while writing a validator, leaves; and a
    // partial file nobody resumed for a week.
    std::ofstream(cache() + "/461.csv.gz") << "left by a killed import";
    std::ofstream(cache() + "/462.csv.gz.part.validator.new") << "\"etag";
    std::ofstream(cache() + "/464.csv.gz.part") << "old";
    // Eight days back is past the week that a partial file may wait; the part of 460 is fresh and
    // must survive to be resumed.
    std::filesystem::last_write_time(
        cache() + "/464.csv.gz.part",
        std::filesystem::file_time_type::clock::now() - std::chrono::days(8));
    std::ofstream(files_->file("log"), std::ios::trunc);
    const CliRun again = update(service_->source("ok"));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(log().starts_with("ok 460.csv.gz bytes=")) << "not resumed: " << log();
    // The three planted files go, and so do the part and validator of 460, which the finished
    // download used up.
    EXPECT_TRUE(cached().empty());
}

}  // namespace
}  // namespace cellspot::update
