/*
 * Gives a test suite one running service and the means to ask it things. The suite's setup writes
 * a small CSV dump, imports it into a database in a temporary folder and starts a service on that
 * database; the teardown takes these down in reverse. Both are static, so what one test changes in
 * the service or its database stays for the next test of the suite. A test fetches a path with
 * get, and mapPath encodes under the same key the service is started with.
 */
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include "../celldb/temp_dir.h"
#include "celldb/importer.h"
#include "core/authcode.h"
#include "core/escape.h"
#include "core/lookup_request.h"
#include "core/utf8.h"
#include "service/map_service.h"

namespace cellspot::service::testing_support {

inline const std::u16string kKey = u"abcdefg1234";
// This user's secret, which the services of the tests prove themselves with.
inline const std::u16string kProofKey =
    u"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline const std::u16string kInstallation = u"ea09bb364ef1bffd889e76b7a59035fc";

// A map service on a free loopback port over a small imported database, shared by the
// tests of one suite.
class ServiceFixture : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<celldb::testing_support::TempDir>();
        const std::string dump = dir_->write(
            "cells.csv", celldb::testing_support::kHeader +
                             "GSM,460,0,4321,777,,116.397428,39.90923,800,9,1,1600000000,"
                             "1700000000,0\n"
                             "GSM,460,0,4321,778,,116.40,39.92,500,3,1,1600000000,1700000000,0\n"
                             "LTE,460,11,33001,252839441,,121.47,31.23,300,40,1,1600000000,"
                             "1700000000,0\n"
                             "CDMA,460,13824,1,1001,,113.26,23.13,2000,7,1,1600000000,1700000000,"
                             "0\n");
        auto database = celldb::CellDatabase::openForImport(dir_->file("cells.sqlite"));
        (void)celldb::importDumps(database, {dump});
        service_ = startService(dir_->file("cells.sqlite"));
    }

    static void TearDownTestSuite() {
        // The service goes first, as its database lies in the folder.
        service_.reset();
        dir_.reset();
    }

    // The service gets the clock as a bare pointer, so a clock passed here has to outlive it.
    static std::unique_ptr<MapService> startService(const std::string& databasePath,
                                                    const Clock* clock = &systemClock()) {
        ServiceConfig config{kKey, databasePath, parseTileSource(kDefaultTiles)};
        config.proofKey = kProofKey;
        config.clock = clock;
        auto mapService = std::make_unique<MapService>(std::move(config));
        // Port 0 lets the system pick a free one. ASSERT macros need a void function, so a failed
        // bind is recorded and the code goes on.
        if (const auto error = mapService->bind({"127.0.0.1", 0})) {
            ADD_FAILURE() << *error;
        }
        mapService->start();
        return mapService;
    }

    static std::string mapPath(const std::u16string& request) {
        const std::u16string token = uc_authcode(request, kEncodeOperation, kKey);
        return "/mapv3/?p=" + toUtf8(Enscape(token)) + "&t7.5";
    }

    // cellRequest("0", "4321", "777") gives 777,4321,1, then kInstallation, then 0: the cell leads
    // and the network code comes last.
    static std::string cellRequest(const char* mnc, const char* lac, const char* cell,
                                   const char* operatorCode = "1") {
        return std::string(cell) + "," + lac + "," + operatorCode + "," + toUtf8(kInstallation) +
               "," + mnc;
    }

    // The default target is looked up at each call, so it needs the suite's setup to have run.
    static httplib::Result get(const std::string& path, MapService& target = *service_) {
        httplib::Client client("127.0.0.1", target.port());
        client.set_read_timeout(10, 0);
        return client.Get(path);
    }

    static std::unique_ptr<celldb::testing_support::TempDir> dir_;
    static std::unique_ptr<MapService> service_;
};

inline std::unique_ptr<celldb::testing_support::TempDir> ServiceFixture::dir_;
inline std::unique_ptr<MapService> ServiceFixture::service_;

}  // namespace cellspot::service::testing_support
