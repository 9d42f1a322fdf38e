/*
 * Follows measurements from raw log rows to answers: synthetic walks around a known antenna are
 * learnt into a cell, and the tests compare where that cell, or a device hearing it, is placed
 * with where the antenna really is. The first group calls learnCell, placeDevice and
 * estimatePosition directly on vectors; the next reads single log rows and geosubmit bodies. The
 * last group runs the command line or an HTTP service on one SQLite database per test and reads
 * the result back. Many expected distances rest on the LTE timing advance step of 78.12 m.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "celldb/lookup_json.h"
#include "celldb/observation_store.h"
#include "core/authcode.h"
#include "core/escape.h"
#include "core/utf8.h"
#include "geo/coordinates.h"
#include "geolocate/position_estimate.h"
#include "learning/cell_learner.h"
#include "learning/log_importer.h"
#include "learning/measurement_log.h"
#include "service/map_service.h"
#include "tests/celldb/temp_dir.h"
#include "tests/cli/cli_run.h"

namespace cellspot::learning {
namespace {

using celldb::Observation;
using celldb::testing_support::kHeader;
using celldb::testing_support::TempDir;
using geo::LatLon;

constexpr std::int64_t kDayMs = 86'400'000;
// Mid-June 2025. The tests that import logs need their times to lie in the past, because a row
// dated in the future is refused.
constexpr std::int64_t kStartMs = 1'750'000'000'000;

using cli::testing_support::CliRun;
using cli::testing_support::joined;
using cli::testing_support::runWith;

// A point the given metres east and north of the antenna at (30.2, 120.1).
const LatLon kAntenna{30.2, 120.1};
// Works with a flat map around from: a degree north is 110,574 m and a degree east 111,320 m times
// the cosine of the latitude, about 96,200 m at 30.2. That is close enough over a few kilometres,
// which is all the tests ask of it.
LatLon offset(LatLon from, double east, double north) {
    return {from.lat + north / 110'574.0,
            from.lon + east / (111'320.0 * std::cos(from.lat * 3.14159265358979 / 180))};
}

// The cell key is the same for each call, so a test needing a second cell changes the key
// afterwards. An accuracy of 5 m marks a good fix unless the caller says otherwise.
Observation heard(LatLon where, std::int64_t timeMs, std::optional<std::int64_t> ta = {},
                  double accuracy = 5) {
    Observation observation;
    observation.key = {460, 0, 4321, 77001, "LTE"};
    observation.timeMs = timeMs;
    observation.position = where;
    observation.accuracyMetres = accuracy;
    observation.timingAdvance = ta;
    return observation;
}

// Observations of a sector that points north-east: devices 200 to 1400 m out, on three
// walks a day apart, each with its timing advance.
std::vector<Observation> sectorWalks(LatLon antenna, std::int64_t startMs, int walks = 3) {
    std::vector<Observation> observations;
    for (int walk = 0; walk < walks; ++walk) {
        for (int i = 0; i < 40; ++i) {
            // Distances run from 200 to 1370 m and bearings, clockwise from north, from 10 to 88
            // degrees, turned 7 degrees more with each walk; hence east is the sine and north the
            // cosine. The timing advance is the distance cut to whole steps: 200 / 78.12 = 2.56
            // gives 2, and 1370 / 78.12 = 17.5 gives 17.
            const double metres = 200 + 30.0 * i;
            const double angle = (10 + 2.0 * i + 7 * walk) * 3.14159265358979 / 180;
            observations.push_back(heard(
                offset(antenna, metres * std::sin(angle), metres * std::cos(angle)),
                startMs + walk * kDayMs + i * 1000, static_cast<std::int64_t>(metres / 78.12)));
        }
    }
    return observations;
}

TEST(CellLearner, FindsTheAntennaByTimingAdvanceAndLeavesBadFixesOut) {
    std::vector<Observation> observations = sectorWalks(kAntenna, kStartMs);
    // A bad fix that says so, and a wild one that claims to be good.
    observations.push_back(heard(offset(kAntenna, -4000, 0), kStartMs + 50'000, 3, 900));
    // This fix is 8.5 km from the antenna while its timing advance of 3 stands for less than 320
    // m. The accuracy of 5 m gives nothing away, so it has to be caught by its disagreement with
    // the rest.
    observations.push_back(heard(offset(kAntenna, 6000, -6000), kStartMs + 51'000, 3, 5));
    const auto cell = learnCell(observations);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->antenna);
    EXPECT_LT(geo::distanceMetres(*cell->antenna, kAntenna), 60);
    // The two bad fixes are counted apart, so observations stays at the 3 x 40 of the walks.
    EXPECT_EQ(cell->discarded, 2);
    EXPECT_EQ(cell->observations, 120);
    // The centre lies out in the sector, not dragged towards either outlier.
    const double centreOut = geo::distanceMetres(cell->centre, kAntenna);
    EXPECT_GT(centreOut, 500);
    EXPECT_LT(centreOut, 1000);
    // A device with timing advance 2 is about 200 m out, whatever the sector's centre.
    const PlacedDevice near = placeDevice(*cell, "LTE", 2);
    // Timing advance 2 covers 156 to 234 m, and the device is put at the middle of that ring: 2.5
    // x 78.12 = 195 m from the antenna.
    EXPECT_NEAR(geo::distanceMetres(near.position, kAntenna), 195, 10);
    EXPECT_LT(near.accuracyMetres, cell->rangeMetres);
    const PlacedDevice anywhere = placeDevice(*cell, "LTE", std::nullopt);
    // With no timing advance there is nothing to narrow the place by, so the accuracy falls back
    // to the whole range of the cell.
    EXPECT_EQ(anywhere.accuracyMetres, cell->rangeMetres);
}

TEST(CellLearner, ACellThatMovedStartsAgainWhereItWentTo) {
    std::vector<Observation> observations = sectorWalks(kAntenna, kStartMs);
    const LatLon newSite = offset(kAntenna, 0, 5000);
    // Two walks on separate days, 30 days on and 5 km north. The 80 observations expected are
    // these alone: once a move is accepted, the 120 at the old site no longer count.
    const auto later = sectorWalks(newSite, kStartMs + 30 * kDayMs, 2);
    observations.insert(observations.end(), later.begin(), later.end());
    const auto cell = learnCell(observations);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->moved);
    EXPECT_EQ(cell->observations, 80);
    ASSERT_TRUE(cell->antenna);
    EXPECT_LT(geo::distanceMetres(*cell->antenna, newSite), 80);
    EXPECT_GE(cell->firstMs, kStartMs + 30 * kDayMs);
}

TEST(CellLearner, TwoWalksOnOneWideCellAreNoMove) {
    // The same antenna heard on two sides of its sector, days apart.
    std::vector<Observation> observations = sectorWalks(kAntenna, kStartMs, 1);
    for (Observation& observation : observations) {
        // Positions move 1500 m west but the antenna does not, so the timing advance is worked out
        // again from the real distance. Keeping the old values would describe an antenna that had
        // moved along with the walk, and the test would then show the opposite case.
        observation.position = offset(observation.position, -1500, 0);
        observation.timingAdvance =
            static_cast<std::int64_t>(geo::distanceMetres(observation.position, kAntenna) / 78.12);
    }
    auto other = sectorWalks(kAntenna, kStartMs + 5 * kDayMs, 1);
    observations.insert(observations.end(), other.begin(), other.end());
    const auto cell = learnCell(observations);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->moved);
    EXPECT_EQ(cell->observations, 80);
}

TEST(CellLearner, TheRadioMapPlacesADeviceWhereItsTimingAdvanceAndSignalWereHeard) {
    // Two streets of one cell on two walks: near the antenna with timing advance 1 and a
    // strong signal, 800 m out with timing advance 9 and a weak one. Too few observations
    // to fit an antenna by.
    const LatLon nearStreet = offset(kAntenna, 0, 120);
    const LatLon farStreet = offset(kAntenna, 600, 530);
    std::vector<Observation> observations;
    for (int walk = 0; walk < 2; ++walk) {
        for (int i = 0; i < 4; ++i) {
            // Near and far readings alternate 5 seconds apart within each walk, so both streets
            // are seen in the same sessions and time gives no hint of a move between them.
            const std::int64_t time = kStartMs + walk * kDayMs + i * 10'000;
            Observation near = heard(offset(nearStreet, 20.0 * i, 0), time, 1);
            near.signalDbm = -70;
            Observation far = heard(offset(farStreet, 0, 20.0 * i), time + 5'000, 9);
            far.signalDbm = -104;
            observations.push_back(near);
            observations.push_back(far);
        }
    }
    const auto cell = learnCell(observations);
    ASSERT_TRUE(cell);
    struct Case {
        const char* why;
        std::optional<std::int64_t> timingAdvance;
        std::optional<double> signal;
        LatLon expected;
    };
    // The signals asked for alone are 1 dB off those heard, -71 for -70 and -103 for -104, so the
    // nearest match has to win and not an equal one.
    const std::vector<Case> cases = {
        {"short timing advance", 1, std::nullopt, nearStreet},
        {"long timing advance", 9, std::nullopt, farStreet},
        {"strong signal alone", std::nullopt, -71, nearStreet},
        {"weak signal alone", std::nullopt, -103, farStreet},
        {"both agree", 9, -104, farStreet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const PlacedDevice placed = placeDevice(*cell, "LTE", c.timingAdvance, c.signal);
        EXPECT_LT(geo::distanceMetres(placed.position, c.expected), 80);
        // The streets' first points are 600 m east and 410 m north of each other, about 727 m
        // apart; an accuracy below that picks out one street.
        EXPECT_LT(placed.accuracyMetres, geo::distanceMetres(nearStreet, farStreet));
    }
    // Knowing neither, the device is at the centre, as wide as the cell.
    const PlacedDevice unknown = placeDevice(*cell, "LTE", std::nullopt, std::nullopt);
    EXPECT_EQ(unknown.accuracyMetres, cell->rangeMetres);
}

// Where geolocation puts a device that hears the cell with timing advance 5.
std::optional<geolocate::PositionEstimate> locate(const celldb::LookupResult& result) {
    // The tower carries the same identity as heard() gives, no signal and timing advance 5, whose
    // middle lies 5.5 x 78.12 = 430 m out. The finder returns the prepared result whatever it is
    // asked, so the caller decides what the database knows.
    geolocate::GeolocationRequest request;
    request.cellTowers.push_back({"LTE", 460, 0, 4321, 77001, std::nullopt, 5});
    return geolocate::estimatePosition(request,
                                       [&result](const celldb::CellQuery&) { return result; });
}

TEST(CellLearner, ACellSeenAFewTimesAnswersWithAWideAccuracy) {
    const std::vector<Observation> walks = sectorWalks(kAntenna, kStartMs);
    struct Case {
        std::size_t count;
        double atLeast;  // metres: a few observations make no tight claim
    };
    for (const Case& c : std::vector<Case>{{1, 250}, {2, 200}, {4, 120}}) {
        SCOPED_TRACE(std::to_string(c.count) + " observation(s)");
        // The first observations of a walk lie about 30 m apart, so their own scatter would
        // suggest a far better accuracy than so few can support.
        const std::vector<Observation> few(walks.begin(), walks.begin() + c.count);
        // The three parts of a LookupResult are dump rows, learnt cells and the area estimate;
        // here just the learnt cell is filled. learnCell gives a cell even for a single
        // observation.
        const auto estimate = locate({{}, {{"LTE", *learnCell(few)}}, std::nullopt});
        ASSERT_TRUE(estimate) << "a cell observed, and nothing better known";
        EXPECT_GT(estimate->accuracyMetres, c.atLeast);
        // A device of the cell with that timing advance lies inside it.
        const LatLon device = offset(kAntenna, 400 * std::sin(0.4), 400 * std::cos(0.4));
        EXPECT_LE(geo::distanceMetres(estimate->position, device), estimate->accuracyMetres);
    }
}

// Far-away observations (New York) of a cell, one second apart, spread over the days.
std::vector<Observation> farAway(std::size_t count, std::int64_t startMs, int days) {
    std::vector<Observation> far;
    // Observations go round the days in turn: with 3 days, numbers 0, 1, 2, 3 fall on days 0, 1,
    // 2, 0. The list is therefore out of time order, and learnCell has to cope with that. The
    // points lie within 8 m of each other.
    for (std::size_t i = 0; i < count; ++i) {
        const auto day = static_cast<std::int64_t>(i % static_cast<std::size_t>(days));
        far.push_back(heard(offset({40.71, -74.0}, static_cast<double>(i % 9), 0),
                            startMs + day * kDayMs + static_cast<std::int64_t>(i) * 1000, 3));
    }
    return far;
}

TEST(CellLearner, AFarAwayHandfulIsHeldAsAConflictUntilAMoveIsShown) {
    // 2 000 of the user's own observations on 50 walks, and a dump row at the antenna.
    std::vector<Observation> own;
    for (int walk = 0; walk < 50; ++walk) {
        const auto one = sectorWalks(kAntenna, kStartMs + walk * kDayMs, 1);
        own.insert(own.end(), one.begin(), one.end());
    }
    const celldb::CellRow row{"LTE",        460,  0,  4321, 77001, kAntenna.lon,
                              kAntenna.lat, 1000, 60, 0,    0};
    // Both baselines are taken before the far observations come in: where the user's own data
    // alone puts the device, and where the dump row alone does. The later shifts are measured from
    // them.
    const auto honestOwn = locate({{}, {{"LTE", *learnCell(own)}}, std::nullopt});
    const auto honestRow = locate({{{row, "dump.csv"}}, {}, std::nullopt});
    ASSERT_TRUE(honestOwn && honestRow);
    const std::int64_t laterMs = own.back().timeMs + 3 * kDayMs;
    struct Case {
        std::size_t count;
        int days;
        bool believed;
    };
    // Days decide and not numbers: 500 readings in one day are held, 50 spread over three days are
    // believed.
    const std::vector<Case> cases = {
        {5, 1, false}, {50, 1, false}, {500, 1, false}, {50, 3, true}, {500, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " far away on " + std::to_string(c.days) +
                     " day(s)");
        const auto far = farAway(c.count, laterMs, c.days);
        std::vector<Observation> mixed = own;
        mixed.insert(mixed.end(), far.begin(), far.end());
        const auto learnt = learnCell(mixed);
        ASSERT_TRUE(learnt);
        EXPECT_EQ(learnt->moved, c.believed);
        const auto againstOwn = locate({{}, {{"LTE", *learnt}}, std::nullopt});
        // Here the learner sees the far readings alone, so it cannot know of the antenna; the
        // contradiction with the dump row comes out when the position is estimated.
        const auto againstRow =
            locate({{{row, "dump.csv"}}, {{"LTE", *learnCell(far)}}, std::nullopt});
        ASSERT_TRUE(againstOwn && againstRow);
        const double ownMoved = geo::distanceMetres(againstOwn->position, honestOwn->position);
        const double rowMoved = geo::distanceMetres(againstRow->position, honestRow->position);
        if (c.believed) {
            EXPECT_GT(ownMoved, 1'000'000) << "a move seen on several days is believed";
            EXPECT_GT(rowMoved, 1'000'000);
            continue;
        }
        // A held conflict may shift the answer by no more than the accuracy it had before, so the
        // earlier circle still contains it.
        EXPECT_LE(ownMoved, honestOwn->accuracyMetres);
        EXPECT_LE(rowMoved, honestRow->accuracyMetres);
        ASSERT_TRUE(learnt->conflict);
        // The far readings are kept on the cell and counted in full, where the bad fixes of the
        // first test are just discarded.
        EXPECT_EQ(learnt->conflict->observations, static_cast<std::int64_t>(c.count));
        // Shown beside the row as a conflict, not as the cell.
        const celldb::LookupResult shown{
            {{row, "dump.csv"}}, {{"LTE", *learnCell(far)}}, std::nullopt};
        const auto json = celldb::lookupToJson({460, 0, 4321, 77001}, shown);
        EXPECT_EQ(json["learnt"][0]["conflict"]["note"],
                  "measured here 11998 km from where the public data has it")
            << json["learnt"][0].dump();
    }
}

TEST(CellLearner, AMoveIsBelievedWhenSeenOnSeveralDaysOrVouchedFor) {
    std::vector<Observation> own;
    for (int walk = 0; walk < 20; ++walk) {
        const auto one = sectorWalks(kAntenna, kStartMs + walk * kDayMs, 1);
        own.insert(own.end(), one.begin(), one.end());
    }
    const celldb::CellRow row{"LTE",        460,  0,  4321, 77001, kAntenna.lon,
                              kAntenna.lat, 1000, 60, 0,    0};
    const LatLon newYork{40.71, -74.0};
    const std::int64_t laterMs = own.back().timeMs + 3 * kDayMs;
    struct Case {
        const char* why;
        std::size_t count;
        int days;
        bool trusted;
        bool believed;
    };
    const std::vector<Case> cases = {
        {"a handful in one session: a conflict, held", 6, 1, false, false},
        {"many in one day: still held", 200, 1, false, false},
        {"a real move seen on several days", 60, 3, false, true},
        {"a trusted log, one session: believed at once", 6, 1, true, true},
        {"a trusted log, many in one day", 200, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Observation> far = farAway(c.count, laterMs, c.days);
        // The flag is set on the far readings alone; the user's earlier walks stay without it, and
        // learnCell still has to report the cell as trusted when the far ones win.
        for (Observation& observation : far) {
            observation.trusted = c.trusted;
        }
        std::vector<Observation> mixed = own;
        mixed.insert(mixed.end(), far.begin(), far.end());
        const auto learnt = learnCell(mixed);
        ASSERT_TRUE(learnt);
        EXPECT_EQ(learnt->moved, c.believed);
        EXPECT_EQ(learnt->conflict.has_value(), !c.believed);
        EXPECT_EQ(learnt->trusted, c.trusted);
        const LatLon expected = c.believed ? newYork : kAntenna;
        // Against the user's own earlier observations, and against a dump row alike.
        const auto againstOwn = locate({{}, {{"LTE", *learnt}}, std::nullopt});
        const auto againstRow =
            locate({{{row, "dump.csv"}}, {{"LTE", *learnCell(far)}}, std::nullopt});
        ASSERT_TRUE(againstOwn && againstRow);
        // 2 km is wide enough for the distance of a device from its antenna and far too narrow for
        // a point part way between the two places, such as a weighted mean.
        EXPECT_LT(geo::distanceMetres(againstOwn->position, expected), 2'000);
        EXPECT_LT(geo::distanceMetres(againstRow->position, expected), 2'000);
        const celldb::LookupResult shown{
            {{row, "dump.csv"}}, {{"LTE", *learnCell(far)}}, std::nullopt};
        const auto json = celldb::lookupToJson({460, 0, 4321, 77001}, shown);
        EXPECT_EQ(json["learnt"][0]["conflict"].is_null(), c.believed) << json["learnt"][0].dump();
    }
}

TEST(CellLearner, AccuracyMeansAboutTwoThirdsForDumpRowsAndNoLessThanAnAreaReaches) {
    const celldb::CellRow row{"LTE",        460,  0,  4321, 77001, kAntenna.lon,
                              kAntenna.lat, 1000, 60, 0,    0};
    celldb::AreaEstimate area;
    area.centre = kAntenna;
    area.spreadMetres = 800;
    area.reachMetres = 1500;
    area.cellCount = 20;
    struct Case {
        const char* why;
        celldb::LookupResult result;
        std::optional<std::int64_t> timingAdvance;
        double least;
        double most;
    };
    // 1000 m x 0.71 = 710 m falls in the 700 to 720 of the first case. The area cases have no
    // upper limit to speak of: timing advance 1 means under 160 m from an antenna, but which
    // antenna is not known, so the reach of 1500 m has to stand.
    const std::vector<Case> cases = {
        // A dump's range reaches its farthest device; about two thirds lie within 0.71 of it.
        {"a dump row", {{{row, "dump.csv"}}, {}, std::nullopt}, std::nullopt, 700, 720},
        {"a dump row and timing advance 5 (430 m)",
         {{{row, "dump.csv"}}, {}, std::nullopt},
         5,
         370,
         390},
        {"an unknown cell of a known area", {{}, {}, area}, std::nullopt, 1500, 1e9},
        {"the same with timing advance 1", {{}, {}, area}, 1, 1500, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        geolocate::GeolocationRequest request;
        request.cellTowers.push_back({"LTE", 460, 0, 4321, 77001, std::nullopt, c.timingAdvance});
        const auto estimate = geolocate::estimatePosition(
            request, [&c](const celldb::CellQuery&) { return c.result; });
        ASSERT_TRUE(estimate);
        EXPECT_GE(estimate->accuracyMetres, c.least);
        EXPECT_LE(estimate->accuracyMetres, c.most);
    }
}

TEST(CellLearner, ACellOnlyTheUserObservedIsFound) {
    const celldb::CellQuery query{460, 0, 4321, 77001};
    const celldb::LookupResult result{
        {}, {{"LTE", *learnCell(sectorWalks(kAntenna, kStartMs))}}, std::nullopt};
    EXPECT_TRUE(celldb::lookupToJson(query, result)["found"].get<bool>());
    // As a batch row: found, from the user's own measurements.
    const celldb::LearntHit* learnt = celldb::answeringLearnt(result, "LTE", 1);
    ASSERT_NE(learnt, nullptr);
    // The learnt cell is turned into the shape of a dump row: the centre becomes the position and
    // the number of observations, 120, the sample count. Code that handles dump rows can then take
    // it without a case of its own.
    const celldb::CellHit hit = celldb::learntAsHit(*learnt, query);
    EXPECT_EQ(hit.source, "本机测量");
    EXPECT_EQ(hit.row.samples, 120);
    EXPECT_LT(geo::distanceMetres({hit.row.lat, hit.row.lon}, learnt->cell.centre), 1);
}

TEST(MeasurementLogs, EveryLayoutIsReadByItsHeader) {
    const std::string opencellid =
        "mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,speed,direction,act,ta,psc,tac,"
        "pci,sid,nid,bid";
    const std::string logger =
        "mcc,mnc,lac,cell_id,short_cell_id,rnc,psc,asu,dbm,ta,lat,lon,accuracy,speed,bearing,"
        "altitude,measured_at,net_type,neighboring,discovered_at,device,arfcn";
    struct Case {
        std::string header;
        std::string row;
        celldb::CellKey key;
        std::int64_t timeMs;
        std::optional<std::int64_t> ta;
        std::optional<std::int64_t> arfcn;
    };
    // LTE takes its area from tac before lac: the first row has 22801 against 0, the second 9511
    // against 9510, and LTE+ is stored as LTE. CDMA puts sid, nid and bid in place of mnc, area
    // and cell, so the 3 in the mnc column is not used. In the logger rows the quoted device name
    // holds a comma, and 2023-11-14 22:13:20 read as UTC is 1700000000000.
    const std::vector<Case> cases = {
        {opencellid,
         "460,0,0,30281729,30.28,120.15,-95,1700000000123,12,3.5,90,LTE,4,,22801,301,,,",
         {460, 0, 22801, 30281729, "LTE"},
         1700000000123,
         4,
         {}},
        {opencellid,
         "460,1,9510,12345,30.28,120.15,-80,1700000000000,8,,,LTE+,,,9511,,,,",
         {460, 1, 9511, 12345, "LTE"},
         1700000000000,
         {},
         {}},
        {opencellid,
         "460,0,4321,777,30.28,120.15,-70,1700000000000,8,,,GSM,2,,,,,,",
         {460, 0, 4321, 777, "GSM"},
         1700000000000,
         2,
         {}},
        {opencellid,
         "460,3,,,30.28,120.15,-90,1700000000000,8,,,CDMA,,,,,13824,1,1001",
         {460, 13824, 1, 1001, "CDMA"},
         1700000000000,
         {},
         {}},
        {logger,
         "460,0,22801,30281729,1,,,40,-97,5,30.28,120.15,9.5,0,0,12,2023-11-14 22:13:20,LTE,0,"
         "2023-11-14 22:13:20,\"Pixel 7, 128 GB\",1825",
         {460, 0, 22801, 30281729, "LTE"},
         1700000000000,
         5,
         1825},
        {logger,
         "460,0,22801,30281730,2,,,40,-105,7,30.28,120.15,9.5,0,0,12,1700000000000,LTE,1,,phone,"
         "1825",
         {460, 0, 22801, 30281730, "LTE"},
         1700000000000,
         {},
         1825},  // a neighbour: no TA
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.row);
        const LogLayout layout = layoutOf(test.header);
        ASSERT_NE(layout, LogLayout::Unknown);
        const auto read = CsvLogReader(layout, test.header).read(test.row);
        // std::get throws on the wrong alternative, but GoogleTest evaluates the streamed message
        // when the check has failed, and then the value is a RowProblem.
        ASSERT_TRUE(std::holds_alternative<Observation>(read)) << std::get<RowProblem>(read).reason;
        const auto& observation = std::get<Observation>(read);
        EXPECT_EQ(observation.key, test.key);
        EXPECT_EQ(observation.timeMs, test.timeMs);
        EXPECT_EQ(observation.timingAdvance, test.ta);
        EXPECT_EQ(observation.arfcn, test.arfcn);
        EXPECT_NEAR(observation.position.lat, 30.28, 1e-9);
    }
    EXPECT_EQ(layoutOf("radio,mcc,net,area,cell,unit,lon,lat"), LogLayout::CellDump);
    // The leading space shows that blanks before the opening brace do not hide a JSON body.
    EXPECT_EQ(layoutOf(" {\"items\": []}"), LogLayout::Geosubmit);
    EXPECT_EQ(layoutOf("name,value"), LogLayout::Unknown);
}

TEST(MeasurementLogs, MalformedRowsSayWhy) {
    const std::string header =
        "mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,speed,direction,act,ta,psc,tac,pci,"
        "sid,nid,bid";
    const CsvLogReader reader(LogLayout::OpenCellIdMeasurements, header);
    // Apart from the short one, each row spoils one thing, and the expected text is a part of the
    // reason. The times -9223372036854775808 and 1e300 lie at or past the ends of the 64-bit
    // range, where plain arithmetic or a cast would overflow. The row that stops after four fields
    // has no radio column to find and must be reported like a row with an unknown one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"460,0,1,2,30.2,120.1,-90,1700000000000,5,,,WIMAX,,,,,,,", "unknown radio act \"WIMAX\""},
        {"460,0,x,2,30.2,120.1,-90,1700000000000,5,,,GSM,,,,,,,", "malformed lac \"x\""},
        {"460,0,1,2,95.2,120.1,-90,1700000000000,5,,,GSM,,,,,,,",
         "the position is not a coordinate"},
        {"460,0,1,2,0,0,-90,1700000000000,5,,,GSM,,,,,,,", "the position is not a coordinate"},
        {"460,0,1,2,30.2,120.1,-90,99999999999999,5,,,GSM,,,,,,,", "in the future"},
        {"460,0,1,2,30.2,120.1,-90,yesterday,5,,,GSM,,,,,,,",
         "malformed measured_at \"yesterday\""},
        {"1460,0,1,2,30.2,120.1,-90,1700000000000,5,,,GSM,,,,,,,", "MCC 1460 is not 1 to 999"},
        {"460,0,1,2,30.2,120.1,-90,-9223372036854775808,5,,,GSM,,,,,,,", "malformed measured_at"},
        {"460,0,1,2,30.2,120.1,-90,1e300,5,,,GSM,,,,,,,", "malformed measured_at"},
        {"460,0,1,2", "unknown radio"},
        // Days and times that do not exist are no other moment.
        {"460,0,1,2,30.2,120.1,-90,2026-02-30 10:00:00,5,,,GSM,,,,,,,",
         "malformed measured_at \"2026-02-30 10:00:00\""},
        {"460,0,1,2,30.2,120.1,-90,2026-13-01 10:00:00,5,,,GSM,,,,,,,", "malformed measured_at"},
        {"460,0,1,2,30.2,120.1,-90,2026-01-01 24:00:61,5,,,GSM,,,,,,,", "malformed measured_at"},
        {"460,0,1,2,30.2,120.1,-90,2026-01-01 10:60:00,5,,,GSM,,,,,,,", "malformed measured_at"},
    };
    for (const auto& [row, reason] : cases) {
        SCOPED_TRACE(row);
        const auto read = reader.read(row);
        ASSERT_TRUE(std::holds_alternative<RowProblem>(read));
        EXPECT_NE(std::get<RowProblem>(read).reason.find(reason), std::string::npos)
            << std::get<RowProblem>(read).reason;
    }
}

TEST(MeasurementLogs, GeosubmitKeepsTheUsableTowers) {
    // The LTE tower is the one usable. The WCDMA cell id of 1e308 is a valid JSON number but fits
    // no integer, the GSM tower lacks its identity and the second item has no position: three
    // problems, none of which costs the good tower.
    const GeosubmitRead read = readGeosubmit(R"({"items": [
        {"timestamp": 1700000000000, "position": {"latitude": 30.28, "longitude": 120.15, "accuracy": 8},
         "cellTowers": [
            {"radioType": "lte", "mobileCountryCode": 460, "mobileNetworkCode": 0,
             "locationAreaCode": 22801, "cellId": 30281729, "signalStrength": -95, "timingAdvance": 3},
            {"radioType": "wcdma", "mobileCountryCode": 460, "mobileNetworkCode": 1,
             "locationAreaCode": 9, "cellId": 1e308},
            {"radioType": "gsm", "mobileCountryCode": 460}]},
        {"timestamp": 1700000001000, "cellTowers": []}]})");
    EXPECT_EQ(read.error, "");
    ASSERT_EQ(read.observations.size(), 1U);
    EXPECT_EQ(read.observations[0].key, (celldb::CellKey{460, 0, 22801, 30281729, "LTE"}));
    EXPECT_EQ(read.observations[0].timingAdvance, 3);
    EXPECT_EQ(read.observations[0].accuracyMetres, 8);
    EXPECT_EQ(read.problems.size(), 3U);
    EXPECT_NE(readGeosubmit("[1, 2]").error, "");
    EXPECT_NE(readGeosubmit("{\"items\": ").error, "");
}

// The command line, the service and the test itself each open the database by its path, so what
// one step leaves for the next is what was written to that file.
class LearningImportTest : public testing::Test {
  protected:
    std::string database() const { return dir_.file("cells.sqlite"); }

    // The sector's walks as an OpenCellID measurement log.
    std::string writeLog(const std::string& name, const std::vector<Observation>& observations,
                         const std::string& extraRows = "") const {
        std::string text =
            "mcc,mnc,lac,cellid,lat,lon,signal,measured_at,rating,speed,direction,act,ta,psc,"
            "tac,pci,sid,nid,bid\n";
        for (const Observation& o : observations) {
            std::array<char, 200> row{};
            // The accuracy goes in the rating column, and 4321 in both lac and tac. Seven decimals
            // keep a position to about a centimetre, so nothing noticeable is lost on the way
            // through the file. snprintf never writes past the 200 bytes; a row takes about 80.
            std::snprintf(row.data(), row.size(),
                          "460,0,4321,%lld,%.7f,%.7f,-90,%lld,%.0f,,,LTE,%lld,,4321,,,,\n",
                          static_cast<long long>(o.key.cell), o.position.lat, o.position.lon,
                          static_cast<long long>(o.timeMs), o.accuracyMetres,
                          static_cast<long long>(o.timingAdvance.value_or(0)));
            text += row.data();
        }
        return dir_.writeGzip(name, text + extraRows);
    }

    TempDir dir_;
};

TEST_F(LearningImportTest, LogsAreLearntOnceAndShownBesideTheDump) {
    const std::string log = writeLog("walks.csv.gz", sectorWalks(kAntenna, kStartMs),
                                     "460,0,4321,77001,30.2,120.1,-90,soon,5,,,LTE,1,,4321,,,,\n");
    // The dump puts the same cell 2 km away.
    const LatLon dumpRow = offset(kAntenna, 0, -2000);
    const std::string dump = dir_.write(
        "dump.csv", kHeader + "LTE,460,0,4321,77001,," + std::to_string(dumpRow.lon) + "," +
                        std::to_string(dumpRow.lat) + ",1000,10,1,1600000000,1700000000,0\n");
    // Dump and log go into one import, told apart by their headers. The log's one bad row is
    // counted and explained without stopping the 120 good ones.
    const CliRun first = runWith({"import", "--db", database(), dump, log});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("observations added:   120"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("malformed:            1"), std::string::npos);
    EXPECT_NE(first.out.find("malformed measured_at \"soon\""), std::string::npos);
    EXPECT_NE(first.out.find("cells learnt:         1"), std::string::npos);
    // Importing the same log again adds nothing, so repeating a command cannot make a cell look
    // better observed than it is.
    const CliRun again = runWith({"import", "--db", database(), log});
    EXPECT_NE(again.out.find("observations added:   0\nalready stored:       120"),
              std::string::npos)
        << again.out;

    const CliRun lookup = runWith({"lookup", "--db", database(), "--mnc", "0", "--lac", "4321",
                                   "--cellid", "77001", "--json"});
    ASSERT_EQ(lookup.status, 0) << lookup.err;
    const auto json = nlohmann::json::parse(lookup.out);
    ASSERT_EQ(json["cells"].size(), 1U);
    ASSERT_EQ(json["learnt"].size(), 1U);
    const auto& learnt = json["learnt"][0];
    EXPECT_EQ(learnt["note"], "measured here, 120 times");
    // The dump row is 2000 m south of the antenna, so this distance is taken from the antenna that
    // was worked out; the middle of the walks lies several hundred metres to the north-east and
    // would give more.
    EXPECT_NEAR(learnt["distance_to_dump_m"].get<double>(), 2000, 80);
    const CliRun text =
        runWith({"lookup", "--db", database(), "--mnc", "0", "--lac", "4321", "--cellid", "77001"});
    EXPECT_NE(text.out.find("LTE  measured here, 120 times"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" m from the dump's row"), std::string::npos);

    // The geolocation API prefers the learnt cell, placed by the request's timing advance.
    auto database = celldb::CellDatabase::openForLookup(this->database());
    // The local database hides the member function of that name, hence this->database() above. The
    // lookup works on *database, so it is declared after it and destroyed before it.
    celldb::CellLookup cells(*database);
    geolocate::GeolocationRequest request;
    request.cellTowers.push_back({"LTE", 460, 0, 4321, 77001, -90, 5});
    const auto estimate = geolocate::estimatePosition(
        request, [&cells](const celldb::CellQuery& query) { return cells.find(query); });
    ASSERT_TRUE(estimate);
    // The ring of timing advance 5, 5.5 x 78.12 = 430 m, around the learnt antenna and not around
    // the dump's position 2 km south.
    EXPECT_NEAR(geo::distanceMetres(estimate->position, kAntenna), 430, 60);
}

TEST_F(LearningImportTest, ATrustedLogMovesTheCellAtOnce) {
    std::vector<Observation> own;
    for (int walk = 0; walk < 5; ++walk) {
        const auto one = sectorWalks(kAntenna, kStartMs + walk * kDayMs, 1);
        own.insert(own.end(), one.begin(), one.end());
    }
    const std::string ownLog = writeLog("walks.csv.gz", own);
    const std::string farLog = writeLog("drive.csv.gz", farAway(30, own.back().timeMs + kDayMs, 1));
    ASSERT_EQ(runWith({"import", "--db", database(), ownLog, farLog}).status, 0);
    // Asks the command line afresh each time, so it sees what the last step wrote. at(0) throws if
    // the cell has no learnt entry and so fails the test there.
    const auto learnt = [this] {
        const CliRun lookup = runWith({"lookup", "--db", database(), "--mnc", "0", "--lac", "4321",
                                       "--cellid", "77001", "--json"});
        EXPECT_EQ(lookup.status, 0) << lookup.err;
        return nlohmann::json::parse(lookup.out)["learnt"].at(0);
    };
    struct Step {
        const char* why;
        std::vector<std::string> arguments;
        int status;
        bool moved;
    };
    // The steps build on each other and cannot be reordered. The first runs no command and just
    // looks at what the import left; the second is refused with status 2 and must leave the cell
    // as it was; the third moves it, although the 30 far readings all fall on one day.
    const std::vector<Step> steps = {
        {"one session far away is held apart", {}, 0, false},
        {"a dump is no log to trust", {"--trust", dir_.write("dump.csv", kHeader)}, 2, false},
        {"the user vouches for the far log", {"--trust", farLog}, 0, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        if (!step.arguments.empty()) {
            std::vector<std::string> arguments = {"learn", "--db", database()};
            arguments.insert(arguments.end(), step.arguments.begin(), step.arguments.end());
            const CliRun learn = runWith(arguments);
            EXPECT_EQ(learn.status, step.status) << learn.out << learn.err;
        }
        const auto cell = learnt();
        EXPECT_EQ(cell["moved"], step.moved) << cell.dump();
        const LatLon centre{cell["position"]["wgs84"]["lat"].get<double>(),
                            cell["position"]["wgs84"]["lon"].get<double>()};
        EXPECT_LT(geo::distanceMetres(centre, step.moved ? LatLon{40.71, -74.0} : kAntenna), 2'000);
        EXPECT_EQ(cell["held"].is_null(), step.moved);
    }
}

TEST_F(LearningImportTest, TrustBelongsToAFilesContentOrAnImportNeverToAName) {
    std::filesystem::create_directories(dir_.file("mine"));
    std::filesystem::create_directories(dir_.file("downloads"));
    std::vector<Observation> own;
    for (int walk = 0; walk < 5; ++walk) {
        const auto one = sectorWalks(kAntenna, kStartMs + walk * kDayMs, 1);
        own.insert(own.end(), one.begin(), one.end());
    }
    const std::string ownLog = writeLog("mine/walks.csv.gz", own);
    // The user's own walk of a later day, and 20 observations putting the cell in New York
    // under the same file name, and under the name submissions were kept under.
    const auto later = sectorWalks(kAntenna, kStartMs + 8 * kDayMs, 1);
    const auto far = farAway(20, kStartMs + 10 * kDayMs, 1);
    const std::string mine = writeLog("mine/drive.csv.gz", later);
    const std::string named = writeLog("mine/geosubmit", later);
    // The same file name in two directories with different content, which is what tells trust by
    // name from trust by content.
    const std::string foreign = writeLog("downloads/drive.csv.gz", far);
    const auto run = [](const std::vector<std::string>& arguments, int status) {
        const CliRun ran = runWith(arguments);
        EXPECT_EQ(ran.status, status) << joined(ran.out + ran.err);
        return ran;
    };
    // The import of the far observations, by the id status shows.
    const auto farImport = [this] {
        const auto status =
            nlohmann::json::parse(runWith({"status", "--db", database(), "--json"}).out);
        for (const auto& source : status["sources"]) {
            // The far import is recognised by its 20 observations; the user's own log has 200 and
            // the later walk 40, so keep the three counts different when changing the data.
            if (source["observations"] == 20) {
                return std::to_string(source["import"].get<std::int64_t>());
            }
        }
        ADD_FAILURE() << status.dump();
        return std::string("0");
    };
    const auto submit = [this, &far](const std::string& source) {
        // Stores the far readings under the given source name without going through a log file.
        // The connection closes at the end of the lambda, before the next command opens the file.
        auto database = celldb::CellDatabase::openForImport(this->database());
        (void)learning::storeAndLearn(database, source, far);
    };
    struct Case {
        const char* why;
        std::function<void()> steps;
        bool moved;
    };
    // Each case starts from the user's 200 observations at the antenna and asks whether the far
    // ones win. They do so when the far file's content or its import id was vouched for and that
    // still holds; a matching name is not enough, and submissions are refused with status 1 even
    // when their own id is given.
    const std::vector<Case> cases = {
        {"a trusted log, then another file of its name",
         [&] {
             run({"learn", "--db", database(), "--trust", mine}, 0);
             run({"import", "--db", database(), foreign}, 0);
         },
         false},
        {"a trusted log named geosubmit, then submissions",
         [&] {
             run({"learn", "--db", database(), "--trust", named}, 0);
             submit(learning::kSubmissionSource);
         },
         false},
        {"submissions an earlier version kept under geosubmit, that source trusted",
         [&] {
             submit("geosubmit");
             {
                 // Its own block closes this connection before the learn command opens the same
                 // file.
                 auto database = celldb::CellDatabase::openForImport(this->database());
                 celldb::Connection& connection = database.connection();
                 celldb::trustSource(connection, celldb::sourceId(connection, "geosubmit", 0));
             }
             run({"learn", "--db", database(), "--trust", mine}, 0);
         },
         false},
        {"the far file itself vouched for",
         [&] {
             // The file has not been imported before in this case, so --trust has to store it as
             // well as vouch for it.
             run({"learn", "--db", database(), "--trust", foreign}, 0);
         },
         true},
        {"the far file vouched for, then its trust withdrawn",
         [&] {
             run({"learn", "--db", database(), "--trust", foreign}, 0);
             // Trust is given by file but withdrawn by import id, which farImport() looks up now
             // that the file is stored.
             run({"learn", "--db", database(), "--withdraw", farImport()}, 0);
         },
         false},
        {"the far import trusted by its id",
         [&] {
             run({"import", "--db", database(), foreign}, 0);
             run({"learn", "--db", database(), "--trust-import", farImport()}, 0);
         },
         true},
        {"submissions are never trusted by id",
         [&] {
             submit(learning::kSubmissionSource);
             const CliRun refused =
                 run({"learn", "--db", database(), "--trust-import", farImport()}, 1);
             EXPECT_NE(joined(refused.err).find("never trusted"), std::string::npos) << refused.err;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Trust and observations live in the database file, so it is removed before each case;
        // otherwise trust given in one would carry over to the next.
        std::filesystem::remove(database());
        ASSERT_EQ(runWith({"import", "--db", database(), ownLog}).status, 0);
        c.steps();
        const CliRun lookup = runWith({"lookup", "--db", database(), "--mnc", "0", "--lac", "4321",
                                       "--cellid", "77001", "--json"});
        ASSERT_EQ(lookup.status, 0) << lookup.err;
        const auto cell = nlohmann::json::parse(lookup.out)["learnt"].at(0);
        EXPECT_EQ(cell["moved"], c.moved) << cell.dump();
        const LatLon centre{cell["position"]["wgs84"]["lat"].get<double>(),
                            cell["position"]["wgs84"]["lon"].get<double>()};
        EXPECT_LT(geo::distanceMetres(centre, c.moved ? LatLon{40.71, -74.0} : kAntenna), 2'000);
    }
}

TEST_F(LearningImportTest, ACellOnlyTheUserObservedAnswersAsADumpRowWould) {
    // Two sectors of eNodeB 300 (77001 = 300 * 256 + 201), known from the user's log alone.
    std::vector<Observation> observations = sectorWalks(kAntenna, kStartMs);
    // 77002 = 300 x 256 + 202, the neighbouring sector of the same eNodeB, heard from an antenna
    // 300 m east and half a second after the first cell's readings.
    for (Observation sibling : sectorWalks(offset(kAntenna, 300, 0), kStartMs + 500)) {
        sibling.key.cell = 77002;
        observations.push_back(sibling);
    }
    ASSERT_EQ(
        runWith({"import", "--db", database(), writeLog("walks.csv.gz", observations)}).status, 0);

    const CliRun status = runWith({"status", "--db", database()});
    EXPECT_NE(status.out.find("observations: 240 of your own, 2 cells learnt from them"),
              std::string::npos)
        << status.out;
    // The log's import is named by its file and content, with its id.
    EXPECT_TRUE(
        std::regex_search(status.out, std::regex("walks\\.csv\\.gz sha256:[0-9a-f]{12}…: 240 "
                                                 "observations of your own, import [0-9]+\n")))
        << status.out;
    EXPECT_EQ(status.out.find("source unknown"), std::string::npos) << status.out;
    EXPECT_NE(joined(status.err).find("only the 2 cells learnt from your own observations answer"),
              std::string::npos)
        << status.err;
    const auto statusJson =
        nlohmann::json::parse(runWith({"status", "--db", database(), "--json"}).out);
    EXPECT_EQ(statusJson["observations"], 240);
    EXPECT_EQ(statusJson["learnt_cells"], 2);

    service::MapService mapService(
        {u"abcdefg1234", database(), service::parseTileSource(service::kDefaultTiles)});
    // Port 0 lets the system choose a free port, which port() gives once bind has succeeded. bind
    // answers with something that is true on failure, hence ASSERT_FALSE. The client is declared
    // after the service and so is gone before the service is destroyed.
    ASSERT_FALSE(mapService.bind({"127.0.0.1", 0}));
    mapService.start();
    httplib::Client client("127.0.0.1", mapService.port());
    const auto cellAnswer = client.Get("/api/cell?mnc=0&lac=4321&cellid=77001");
    ASSERT_TRUE(cellAnswer);
    ASSERT_EQ(cellAnswer->status, 200) << cellAnswer->body;
    const auto nearbyAnswer = client.Get("/api/cells?lat=30.2&lon=120.1&radius=3000&limit=10");
    ASSERT_TRUE(nearbyAnswer);
    ASSERT_EQ(nearbyAnswer->status, 200) << nearbyAnswer->body;
    const CliRun lookup = runWith({"lookup", "--db", database(), "--mnc", "0", "--lac", "4321",
                                   "--cellid", "77001", "--json"});
    ASSERT_EQ(lookup.status, 0) << lookup.err;
    // The service and the command line answer alike: found, placed, split and sited.
    for (const auto& [why, answer] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"/api/cell", nlohmann::json::parse(cellAnswer->body)},
             {"lookup --json", nlohmann::json::parse(lookup.out)}}) {
        SCOPED_TRACE(why);
        EXPECT_TRUE(answer["found"].get<bool>());
        ASSERT_EQ(answer["learnt"].size(), 1U) << answer.dump();
        const auto& learnt = answer["learnt"][0];
        EXPECT_EQ(learnt["place"]["line"], "浙江省 杭州市 西湖区") << learnt.dump();
        EXPECT_EQ(learnt["enodeb"], 300);
        EXPECT_EQ(learnt["sector"], 201);
        ASSERT_TRUE(learnt["site"].is_object()) << learnt.dump();
        EXPECT_EQ(learnt["site"]["cells"].size(), 2U);
    }
    const auto nearby = nlohmann::json::parse(nearbyAnswer->body);
    ASSERT_EQ(nearby["cells"].size(), 2U) << nearby.dump();
    for (const auto& cell : nearby["cells"]) {
        EXPECT_TRUE(cell["learnt"].get<bool>());
        EXPECT_EQ(cell["enodeb"], 300);
        EXPECT_EQ(cell["samples"], 120);
    }
    // The map page shows it as a dump row's: its place, eNodeB and sector, and its site.
    const std::u16string sealed = uc_authcode(u"77001,4321,1,ea09bb364ef1bffd889e76b7a59035fc,0",
                                              kEncodeOperation, u"abcdefg1234");
    const auto page = client.Get("/mapv3/?p=" + toUtf8(Enscape(sealed)) + "&t7.5");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    for (const char* shown :
         {"位置：浙江省 杭州市", "eNodeB / 扇区</th><td>300 / 201", "同站小区（eNodeB 300）"}) {
        EXPECT_NE(page->body.find(shown), std::string::npos) << shown;
    }
    const CliRun text =
        runWith({"lookup", "--db", database(), "--mnc", "0", "--lac", "4321", "--cellid", "77001"});
    for (const char* line : {"place 浙江省 杭州市", "eNodeB 300, sector 201", "2 known cells"}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    }

    // Cell 9 was never stored, so one row of two is found. The counts are printed to the error
    // stream, apart from the rows.
    const std::string rows = dir_.write("cells.csv", "mnc,lac,cellid\n0,4321,77001\n0,4321,9\n");
    const CliRun batch = runWith({"lookup", "--db", database(), "--batch", rows});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.out.find("本机测量"), std::string::npos) << batch.out;
    EXPECT_NE(batch.err.find("2 rows: 1 found"), std::string::npos) << batch.err;
}

TEST_F(LearningImportTest, GeosubmitOverHttpIsStoredAndLearnt) {
    service::MapService mapService(
        {u"abcdefg1234", database(), service::parseTileSource(service::kDefaultTiles)});
    ASSERT_FALSE(mapService.bind({"127.0.0.1", 0}));
    mapService.start();
    httplib::Client client("127.0.0.1", mapService.port());
    nlohmann::json body = {{"items", nlohmann::json::array()}};
    for (const Observation& o : sectorWalks(kAntenna, kStartMs)) {
        body["items"].push_back(
            {{"timestamp", o.timeMs},
             {"position",
              {{"latitude", o.position.lat}, {"longitude", o.position.lon}, {"accuracy", 5}}},
             {"cellTowers",
              {{{"radioType", "lte"},
                {"mobileCountryCode", 460},
                {"mobileNetworkCode", 0},
                {"locationAreaCode", 4321},
                {"cellId", 77001},
                {"timingAdvance", *o.timingAdvance}}}}});
    }
    // Taken before the request, since a 200 means the body was accepted and not yet that it is
    // stored: the cell can appear a little later. The loop below therefore asks every 50 ms and
    // gives up after 20 seconds.
    const auto sent = std::chrono::steady_clock::now();
    const auto answer = client.Post("/v2/geosubmit", body.dump(), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The protocol's object, with what was taken and dropped added.
    EXPECT_EQ(nlohmann::json::parse(answer->body),
              (nlohmann::json{
                  {"taken", 120}, {"dropped", 0}, {"dropped_because", nlohmann::json::object()}}));
    nlohmann::json cell;
    // A guard against a writer that never writes; how soon it writes is a benchmark's.
    while (std::chrono::steady_clock::now() - sent < std::chrono::seconds(20)) {
        const auto found = client.Get("/api/cell?mnc=0&lac=4321&cellid=77001");
        // Until then the bundled sample answers with an area estimate.
        if (found && found->status == 200 &&
            !nlohmann::json::parse(found->body)["learnt"].empty()) {
            cell = nlohmann::json::parse(found->body);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(cell.is_null()) << "not learnt";
    EXPECT_EQ(cell["learnt"][0]["observations"], 120);

    for (const auto& [bad, status] :
         std::vector<std::pair<std::string, int>>{{"{\"items\": 7}", 400}, {"not json", 400}}) {
        const auto refused = client.Post("/v2/geosubmit", bad, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, status) << bad;
    }
    const auto get = client.Get("/v2/geosubmit");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
}

TEST_F(LearningImportTest, OnlyALoopbackServiceTakesSubmissionsUnlessTold) {
    for (const bool accept : {false, true}) {
        service::ServiceConfig config{u"abcdefg1234", database(),
                                      service::parseTileSource(service::kDefaultTiles)};
        config.acceptSubmissions = accept;
        service::MapService mapService(std::move(config));
        ASSERT_FALSE(mapService.bind({"0.0.0.0", 0}));
        mapService.start();
        httplib::Client client("127.0.0.1", mapService.port());
        const auto answer = client.Post("/v2/geosubmit", "{\"items\": []}", "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, accept ? 200 : 403) << answer->body;
    }
}

}  // namespace
}  // namespace cellspot::learning
