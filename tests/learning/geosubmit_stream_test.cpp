// Geosubmit bodies read as a stream, and measurement files that stop early.
#include "learning/geosubmit_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "celldb/cell_database.h"
#include "learning/log_importer.h"
#include "learning/measurement_log.h"
#include "tests/celldb/temp_dir.h"

namespace cellspot::learning {
namespace {

using celldb::testing_support::TempDir;

// One item a second with one LTE tower, each of another cell, on one line.
std::string item(int i) {
    // Cell id and time both follow from i, so a test can tell which item it got: item 7 has cell
    // 100007 and time 1700000007000. The LL makes the product 64 bits wide as well.
    return R"({"timestamp": )" + std::to_string(1'700'000'000'000 + i * 1000LL) +
           R"(, "position": {"latitude": 30.2, "longitude": 120.1, "accuracy": 8}, )"
           R"("cellTowers": [{"radioType": "lte", "mobileCountryCode": 460, )"
           R"("mobileNetworkCode": 0, "locationAreaCode": 4321, "cellId": )" +
           std::to_string(100'000 + i) + "}]}";
}

std::string body(int items, const std::string& extra = "") {
    std::string text = R"({"items": [)";
    for (int i = 0; i < items; ++i) {
        text += (i > 0 ? "," : "") + item(i);
    }
    return text + "]" + extra + "}";
}

// Everything the reader hands out, gathered over the batches. The error comes from the reader's
// return value, so observations and an error can both be set when a body breaks off midway.
struct Streamed {
    std::vector<celldb::Observation> observations;
    std::vector<std::string> problems;
    std::size_t batches = 0;
    std::string error;
};

// The body handed over `piece` bytes at a time.
Streamed stream(std::string_view text, std::size_t piece = 4096, std::size_t batchSize = 1000) {
    Streamed streamed;
    // The source keeps its place by shortening text, which is this function's own copy of the
    // view. Once text is empty the smallest of the three sizes is 0, and that return value is how
    // the end of the body is told.
    const ByteSource source = [&text, piece](char* into, std::size_t size) {
        const std::size_t count = std::min({size, piece, text.size()});
        std::copy_n(text.data(), count, into);
        text.remove_prefix(count);
        return count;
    };
    // The callback copies each batch's lists into one result as it arrives, so the order across
    // batches is kept and the number of calls can be compared with the batch size.
    streamed.error = readGeosubmitStream(source, batchSize, [&streamed](GeosubmitRead& batch) {
                         ++streamed.batches;
                         for (auto& observation : batch.observations) {
                             streamed.observations.push_back(observation);
                         }
                         for (auto& problem : batch.problems) {
                             streamed.problems.push_back(problem);
                         }
                     }).error;
    return streamed;
}

TEST(GeosubmitStream, ReadsTheSameWhateverThePiecesAndBatches) {
    const std::string text = body(25);
    const Streamed whole = stream(text, text.size());
    ASSERT_EQ(whole.error, "");
    ASSERT_EQ(whole.observations.size(), 25U);
    EXPECT_EQ(whole.observations[7].key, (celldb::CellKey{460, 0, 4321, 100'007, "LTE"}));
    EXPECT_EQ(whole.observations[7].timeMs, 1'700'000'007'000);
    struct Case {
        std::size_t piece;
        std::size_t batchSize;
        std::size_t batches;
    };
    // With 25 items of one observation, batches of 1000, 10 and 1 make 1, 3 (10 + 10 + 5) and 25
    // calls, with no empty batch at the end. Pieces of 1 and 7 bytes split names, numbers and
    // strings, so the reader must carry half-read tokens from one piece to the next.
    for (const Case c : {Case{1, 1000, 1}, Case{7, 10, 3}, Case{4096, 1, 25}}) {
        SCOPED_TRACE(std::to_string(c.piece) + " bytes a piece, batches of " +
                     std::to_string(c.batchSize));
        const Streamed streamed = stream(text, c.piece, c.batchSize);
        EXPECT_EQ(streamed.error, "");
        EXPECT_EQ(streamed.batches, c.batches);
        ASSERT_EQ(streamed.observations.size(), whole.observations.size());
        for (std::size_t i = 0; i < whole.observations.size(); ++i) {
            EXPECT_EQ(streamed.observations[i].key, whole.observations[i].key);
            EXPECT_EQ(streamed.observations[i].timeMs, whole.observations[i].timeMs);
        }
    }
}

TEST(GeosubmitStream, FieldsItDoesNotUseAreReadPast) {
    // Known names are planted where they must not count: items inside version, cellTowers inside
    // note, cellId 3 inside neighbours. Taking one of them for the real field would upset the
    // error, the key or the lists checked below.
    const std::string text = R"({"version": {"a": [1, {"items": 5}]}, "items": [
        {"wifiAccessPoints": [{"macAddress": "01:23:45:67:89:ab"}, [[[]]]],
         "timestamp": 1700000000000, "note": {"cellTowers": []},
         "position": {"latitude": 30.2, "longitude": 120.1, "extra": {"latitude": 1}},
         "cellTowers": [{"radioType": "gsm", "mobileCountryCode": 460, "mobileNetworkCode": 0,
                         "locationAreaCode": 1, "cellId": 2, "neighbours": [{"cellId": 3}]}]},
        [1, 2], 5, "text", null,
        {"timestamp": 1700000000000, "position": [30.2, 120.1]},
        {"timestamp": 1700000000000, "position": {"latitude": 30.2, "longitude": 120.1},
         "cellTowers": [7, [8], {"radioType": "lte"}]}
      ], "trailer": [[], {}]})";
    const Streamed streamed = stream(text, 3);
    ASSERT_EQ(streamed.error, "");
    ASSERT_EQ(streamed.observations.size(), 1U);
    EXPECT_EQ(streamed.observations[0].key, (celldb::CellKey{460, 0, 1, 2, "GSM"}));
    // Problems come in document order: [1, 2], 5, "text", null and the item whose position is an
    // array give five, then the towers 7, [8] and the one with just a radio type give three.
    EXPECT_EQ(streamed.problems,
              (std::vector<std::string>{
                  "an item without a position", "an item without a position",
                  "an item without a position", "an item without a position",
                  "an item without a position", "a cell tower that is not an object",
                  "a cell tower that is not an object", "a cell tower without its full identity"}));
}

TEST(GeosubmitStream, AnItemOfEndlessTowersKeepsTheFirstOnes) {
    std::string towers;
    for (std::size_t i = 0; i < kMaxTowersPerItem + 50; ++i) {
        towers += (i > 0 ? "," : "") + std::string(R"({"radioType": "lte", "mobileCountryCode": 460,
            "mobileNetworkCode": 0, "locationAreaCode": 1, "cellId": )") +
                  std::to_string(i + 1) + "}";
    }
    const Streamed streamed = stream(R"({"items": [{"timestamp": 1700000000000,
        "position": {"latitude": 30.2, "longitude": 120.1}, "cellTowers": [)" +
                                     towers + "]}, " + item(1) + "]}");
    EXPECT_EQ(streamed.error, "");
    // The towers past the limit are dropped, yet the reader still has to pass over them to reach
    // the next item, which adds the 1.
    EXPECT_EQ(streamed.observations.size(), kMaxTowersPerItem + 1) << "and the next item";
    // One problem covers the 50 dropped towers together; one for each would let the list grow with
    // the body.
    ASSERT_EQ(streamed.problems.size(), 1U);
    EXPECT_NE(streamed.problems[0].find("over 1000 cell towers"), std::string::npos);
}

TEST(GeosubmitStream, BodiesThatAreNoGeosubmitSaySo) {
    struct Case {
        std::string text;
        const char* says;  // nullptr: read whole
    };
    // A second empty items array is accepted, while an object without items is refused even though
    // its JSON is sound. The cut at 200 bytes expects an offset beginning with 2, and the last two
    // cases break after the closing brace and inside the array.
    const std::vector<Case> cases = {
        {R"({"items": []})", nullptr},
        {R"({"items": [], "items": []})", nullptr},
        {"[1, 2]", "not a geosubmit body"},
        {R"({"items": 5})", "not a geosubmit body"},
        {R"({"items": {}})", "not a geosubmit body"},
        {R"({"other": []})", "not a geosubmit body"},
        {"{}", "not a geosubmit body"},
        {"", "malformed JSON at byte"},
        {R"({"items": )", "malformed JSON at byte"},
        {body(3).substr(0, 200), "malformed JSON at byte 2"},
        {body(1) + " x", "malformed JSON"},
        {R"({"items": [}])", "malformed JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const Streamed streamed = stream(c.text);
        if (c.says == nullptr) {
            EXPECT_EQ(streamed.error, "");
        } else {
            EXPECT_NE(streamed.error.find(c.says), std::string::npos) << streamed.error;
        }
    }
    // The stream has already handed out full batches when a late error comes, but readGeosubmit
    // returns after the end and so can give back nothing at all.
    const GeosubmitRead read = readGeosubmit(body(2) + "x");
    EXPECT_NE(read.error, "");
    EXPECT_TRUE(read.observations.empty()) << "a body is taken whole or not at all";
}

class LogFileTest : public testing::Test {
  protected:
    // Each call opens the same database file, so a second import of equal observations counts them
    // as already stored and not as added. That is why the tests sum the two counters.
    LogImportReport import(const std::string& file) {
        auto database = celldb::CellDatabase::openForImport(dir_.file("cells.sqlite"));
        return importLogs(database, {file}, 100);
    }

    TempDir dir_;
};

TEST_F(LogFileTest, AGeosubmitFileOfOneLongLineIsImported) {
    const std::string text = body(2'000);
    ASSERT_GT(text.size(), std::size_t{64} * 1024) << "longer than any dump line";
    ASSERT_EQ(text.find('\n'), std::string::npos);
    for (const std::string& file :
         {dir_.write("walk.json", text), dir_.writeGzip("walk.json.gz", text)}) {
        SCOPED_TRACE(file);
        const LogImportReport report = import(file);
        EXPECT_EQ(report.fileErrors, std::vector<std::string>{});
        EXPECT_EQ(report.rowsRead, 2'000U);
        EXPECT_EQ(report.added + report.alreadyStored, 2'000U);
    }
}

TEST_F(LogFileTest, AFileThatStopsEarlySaysWhatOfItWasImported) {
    std::string csv =
        "mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,speed,direction,act,ta,psc,tac,"
        "pci,sid,nid,bid\n";
    // The 3000 rows share 50 cells but have a second of their own each, so no two are the same
    // observation.
    for (int i = 0; i < 3'000; ++i) {
        csv += "460,0,4321," + std::to_string(1'000 + i % 50) + ",30.2,120.1,-90," +
               std::to_string(1'700'000'000'000 + i * 1000LL) + ",5,,,LTE,,,4321,,,,\n";
    }
    // Cuts the compressed file and not the text, so the gzip stream ends before its trailer. The
    // share is of compressed bytes: 0.01 leaves too little for one item, 0.6 leaves many.
    const auto cut = [this](const std::string& name, const std::string& text, double share) {
        const std::string file = dir_.writeGzip(name, text);
        std::filesystem::resize_file(
            file, static_cast<std::uintmax_t>(
                      static_cast<double>(std::filesystem::file_size(file)) * share));
        return file;
    };
    struct Case {
        std::string file;
        const char* says;
        bool some;
    };
    // broken.json is plain text, cut at 30,000 bytes; an item takes some 230, so well over a
    // hundred whole ones come before the break.
    const std::vector<Case> cases = {
        {cut("header.csv.gz", csv.substr(0, 200), 0.5), "nothing of it was imported", false},
        {cut("rows.csv.gz", csv, 0.6), " observations read before it were imported", true},
        {cut("items.json.gz", body(3'000), 0.6), " observations read before it were imported",
         true},
        {cut("start.json.gz", body(3'000), 0.01), "nothing of it was imported", false},
        {dir_.write("broken.json", body(300).substr(0, 30'000)), "malformed JSON", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const LogImportReport report = import(c.file);
        ASSERT_EQ(report.fileErrors.size(), 1U);
        EXPECT_NE(report.fileErrors[0].find(c.says), std::string::npos) << report.fileErrors[0];
        EXPECT_EQ(report.added + report.alreadyStored > 0, c.some) << report.fileErrors[0];
        if (c.some) {
            EXPECT_NE(
                report.fileErrors[0].find(
                    "the " + std::to_string(report.added + report.alreadyStored) + " observations"),
                std::string::npos)
                << "the count is what was stored: " << report.fileErrors[0];
        }
    }
}

TEST(ObservationChecks, TimesAreCheckedAgainstTheClockGiven) {
    celldb::Observation observation;
    // Key and position are valid, so the time alone decides.
    observation.key = {460, 0, 4321, 1, "LTE"};
    observation.position = {30.2, 120.1};
    const FixedClock clock(
        std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000)));
    struct Case {
        std::int64_t timeMs;
        bool usable;
    };
    // The clock stands at 1,600,000,000 s. One day ahead, 1,600,086,400,000 ms, is the last time
    // accepted and one millisecond more is refused; 946,684,799,999 ms is the last millisecond of
    // 1999 in UTC.
    for (const Case& test : {Case{1'600'000'000'000, true}, Case{1'600'086'400'000, true},
                             Case{1'600'086'400'001, false}, Case{946'684'799'999, false}}) {
        SCOPED_TRACE(test.timeMs);
        observation.timeMs = test.timeMs;
        EXPECT_EQ(!observationProblem(observation, clock).has_value(), test.usable);
    }
}

}  // namespace
}  // namespace cellspot::learning
