// The database changes under running services: created, written, replaced, deleted. The
// next requests see it within a second, and no request ever fails for it.
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "celldb/import_session.h"
#include "celldb/import_target.h"
#include "service_fixture.h"

namespace cellspot::service {
namespace {

using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;
using testing_support::ServiceFixture;

std::string cellRow(double lon, long long updated, long long cell = 777) {
    return "GSM,460,0,4321," + std::to_string(cell) + ",," + std::to_string(lon) +
           ",39.9,800,9,1,1600000000," + std::to_string(updated) + ",0\n";
}

// Makes a database file holding the rows, at path, written in place.
void makeDatabase(const TempDir& dir, const std::string& path, const std::string& rows) {
    const std::string dump = dir.write("rows.csv", kHeader + rows);
    auto database = celldb::CellDatabase::openForImport(path);
    (void)celldb::importDumps(database, {dump});
}

// Imports the rows as the import and update commands do: a new file is built beside the
// path and put in place once complete.
void importAsTheCommandsDo(const TempDir& dir, const std::string& path, const std::string& rows) {
    const std::string dump = dir.write("rows.csv", kHeader + rows);
    celldb::ImportTarget target(path);
    auto database = celldb::CellDatabase::openForImport(target.writePath());
    (void)celldb::importDumps(database, {dump});
    target.complete(database);
}

void removeDatabase(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix);
    }
}

class ChangingDatabaseTest : public ServiceFixture {
  protected:
    TempDir files;
    std::string path = files.file("cells.sqlite");
    std::unique_ptr<MapService> service = startService(path);
    int failures = 0;    // answers of 500 or none at all
    int halfStates = 0;  // answers from a file that is there but does not know the cell yet

    // The longitude the service gives for cell 777, or nullopt while it knows none.
    std::optional<double> longitude(MapService& target) {
        const auto answer = get("/api/cell?mnc=0&lac=4321&cellid=777", target);
        if (!answer || answer->status >= 500) {
            ++failures;
            return std::nullopt;
        }
        const auto json = nlohmann::json::parse(answer->body);
        if (json["database"] == "imported" && json["cells"].empty()) {
            ++halfStates;
        }
        if (json["database"] != "imported" || json["cells"].empty()) {
            return std::nullopt;
        }
        return json["cells"][0]["position"]["wgs84"]["lon"].get<double>();
    }

    // Whether the service comes to give `lon` (nullopt: nothing imported). The deadline
    // only guards against a change never seen: how soon it is seen is not a test's matter.
    bool seenEventually(std::optional<double> lon) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto seen = longitude(*service);
            if (seen.has_value() == lon.has_value() && (!lon || std::abs(*seen - *lon) < 1e-6)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(ChangingDatabaseTest, CreatedWrittenReplacedAndDeletedFilesAreSeen) {
    EXPECT_TRUE(seenEventually(std::nullopt)) << "no file: the sample answers";

    makeDatabase(files, path, cellRow(116.1, 1'700'000'000));
    EXPECT_TRUE(seenEventually(116.1)) << "a file created at the path";

    makeDatabase(files, path, cellRow(116.2, 1'700'000'100));
    EXPECT_TRUE(seenEventually(116.2)) << "an import into the same file";
    const auto page = get(mapPath(fromUtf8(cellRequest("0", "4321", "777")).text), *service);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("116.200000"), std::string::npos) << "the page, too, is new";

    // The way the README gives: the old file's write-ahead log and index go first, since
    // SQLite pairs them with the file by name; then the new file takes its place at once.
    const std::string other = files.file("next.sqlite");
    makeDatabase(files, other, cellRow(116.3, 1'600'000'000));
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    std::filesystem::rename(other, path);
    EXPECT_TRUE(seenEventually(116.3)) << "a file put in its place";

    removeDatabase(path);
    EXPECT_TRUE(seenEventually(std::nullopt)) << "a deleted file";
    EXPECT_EQ(failures, 0);
}

TEST_F(ChangingDatabaseTest, AnEmptyFileFilledLaterIsSeen) {
    std::ofstream(path).close();  // an empty file, as a program that is about to write leaves
    EXPECT_TRUE(seenEventually(std::nullopt)) << "an empty file: the sample answers";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    makeDatabase(files, path, cellRow(116.4, 1'700'000'000));
    EXPECT_TRUE(seenEventually(116.4)) << "the file, filled";
    EXPECT_EQ(failures, 0);
}

// While an import creates the file and writes it, every answer is the sample or the
// imported cell, never a failure; the half-created file is never read as a database.
TEST_F(ChangingDatabaseTest, AnImportInProgressNeverFailsARequest) {
    std::string rows = cellRow(116.4, 1'700'000'000);
    for (int cell = 1; cell < 60'000; ++cell) {
        rows += cellRow(116.0 + cell * 1e-6, 1'700'000'000, 100'000 + cell);
    }
    std::atomic<bool> done = false;
    std::thread import([&] {
        importAsTheCommandsDo(files, path, rows);
        done = true;
    });
    while (!done) {
        (void)longitude(*service);
    }
    import.join();
    EXPECT_TRUE(seenEventually(116.4));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(halfStates, 0) << "the new file appears whole, never while it is being made";
    EXPECT_FALSE(std::filesystem::exists(path + ".new-" + std::to_string(getpid())));
}

// An import into the file in place, as the import command runs one: while it writes, the
// service answers from the content before it; once it commits, from the new; and one that
// fails part way is never seen at all.
TEST_F(ChangingDatabaseTest, AnImportInPlaceIsSeenWholeOrNotAtAll) {
    importAsTheCommandsDo(files, path, cellRow(116.1, 1'700'000'000));
    ASSERT_TRUE(seenEventually(116.1));
    std::string rows = cellRow(116.2, 1'700'000'500);
    for (int cell = 1; cell < 40'000; ++cell) {
        rows += cellRow(117.0, 1'700'000'000, 300'000 + cell);
    }
    const std::string dump = files.write("moved.csv", kHeader + rows);
    struct Case {
        const char* why;
        bool fails;
        double after;
    };
    for (const Case c : {Case{"an import that fails part way", true, 116.1},
                         Case{"an import that completes", false, 116.2}}) {
        SCOPED_TRACE(c.why);
        std::vector<std::optional<double>> whileWriting;
        celldb::ImportOptions options;
        options.progress = [&](const celldb::ImportProgress& progress) {
            if (progress.rowsWritten == 0) {
                return;
            }
            whileWriting.push_back(longitude(*service));
            if (c.fails) {
                throw std::runtime_error("the row stream broke");
            }
        };
        try {
            celldb::ImportSession session(path);
            (void)celldb::importDumps(session.database(), {dump}, options);
            session.complete();
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(c.fails);
        }
        ASSERT_FALSE(whileWriting.empty()) << "the service was asked while rows were written";
        for (const auto& lon : whileWriting) {
            EXPECT_EQ(lon, std::optional<double>(116.1)) << "the content from before the import";
        }
        EXPECT_TRUE(seenEventually(c.after));
        EXPECT_EQ(longitude(*service), std::optional<double>(c.after));
    }
    EXPECT_EQ(failures, 0);
}

// A database removed with its companions and imported again, while requests keep coming.
TEST_F(ChangingDatabaseTest, ARemovedAndReimportedFileIsSeenUnderLoad) {
    importAsTheCommandsDo(files, path, cellRow(116.7, 1'700'000'000));
    ASSERT_TRUE(seenEventually(116.7));
    std::atomic<bool> loading = true;
    std::thread load([&] {
        while (loading) {
            (void)get("/api/cell?mnc=0&lac=4321&cellid=777", *service);
        }
    });
    removeDatabase(path);
    EXPECT_TRUE(seenEventually(std::nullopt)) << "gone: the sample answers";
    importAsTheCommandsDo(files, path, cellRow(116.8, 1'700'000'000));
    EXPECT_TRUE(seenEventually(116.8)) << "imported again";
    std::ofstream(path, std::ios::trunc).close();
    EXPECT_TRUE(seenEventually(std::nullopt)) << "emptied";
    importAsTheCommandsDo(files, path, cellRow(116.9, 1'700'000'000));
    EXPECT_TRUE(seenEventually(116.9)) << "an empty file replaced by a whole one";
    loading = false;
    load.join();
    EXPECT_EQ(failures, 0);
}

// Several services (replicas, each on its own port) read one file while an import writes
// it: all keep answering, and all see the import's result.
TEST_F(ChangingDatabaseTest, ReplicasShareOneFileDuringAnImport) {
    makeDatabase(files, path, cellRow(116.5, 1'700'000'000));
    std::vector<std::unique_ptr<MapService>> replicas;
    replicas.reserve(3);
    for (int i = 0; i < 3; ++i) {
        replicas.push_back(startService(path));
    }
    std::string rows = cellRow(116.6, 1'700'000'500);
    for (int cell = 1; cell < 60'000; ++cell) {
        rows += cellRow(117.0, 1'700'000'000, 200'000 + cell);
    }
    std::atomic<bool> done = false;
    std::thread import([&] {
        makeDatabase(files, path, rows);
        done = true;
    });
    int answered = 0;
    while (!done) {
        for (auto& replica : replicas) {
            const auto lon = longitude(*replica);
            answered += lon.has_value() ? 1 : 0;
            EXPECT_TRUE(lon.has_value()) << "the file is there throughout";
        }
    }
    import.join();
    for (auto& replica : replicas) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::optional<double> lon;
        while (std::chrono::steady_clock::now() < deadline && lon != 116.6) {
            lon = longitude(*replica);
        }
        EXPECT_EQ(lon, 116.6);
    }
    EXPECT_GT(answered, 0);
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace cellspot::service
