// lookup --query: a place name is answered from the boundaries read for it, a cell identity
// from the database (here the bundled sample, there being no database file).
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_run.h"

namespace cellspot::cli {
namespace {

using testing_support::joined;
using testing_support::runWith;

TEST(SearchCommandTest, AnswersPlaceNamesAndSaysWhichPlacesANameFits) {
    const std::string noDatabase =
        (std::filesystem::temp_directory_path() / "cellspot-no-such-database.sqlite").string();
    struct Case {
        const char* text;
        int status;
        const char* out;  // how the output starts
        const char* err;  // text the errors must hold
    };
    const Case cases[] = {
        {"杭州 西湖", kExitOk, "浙江省 杭州市 西湖区: centre 30.", ""},
        {"浙江省 杭州市", kExitOk, "浙江省 杭州市: centre 29.", ""},
        {"东城区", kExitOk, "北京市 东城区: centre 39.", ""},
        {"西湖区", kExitRefused, "", "fits 2 places; give one in full: 江西省 南昌市 西湖区"},
        {"火星", kExitRefused, "", "nor any district"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto run = runWith({"lookup", "--db", noDatabase, "--query", c.text});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
        EXPECT_NE(joined(run.err).find(c.err), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace cellspot::cli
