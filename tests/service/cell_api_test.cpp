// /api/cell: what scripts read, its warnings, and a 400 that names the bad parameter.
#include <nlohmann/json.hpp>

#include "service_fixture.h"

namespace cellspot::service {
namespace {

using testing_support::ServiceFixture;

// A day soon after the fixture's cells were last updated (2023-11-14): no age warnings.
const FixedClock& dayOfTheData() {
    // The service is started with this clock's address, so the clock has to outlive it; a static
    // does. The time is 500,000 seconds, just under six days, after 1,700,000,000, which falls on
    // 2023-11-14.
    static const FixedClock clock(std::chrono::system_clock::from_time_t(1'700'500'000));
    return clock;
}

// Runs a second service over the fixture's own cells.sqlite, differing in its fixed clock, so the
// expected warnings do not change with the day the tests run.
class CellApiTest : public ServiceFixture {
  protected:
    static void SetUpTestSuite() {
        // The fixture's setup is hidden by this one and must be called by name, and first: the
        // next line already uses dir_.
        ServiceFixture::SetUpTestSuite();
        dated_ = startService(dir_->file("cells.sqlite"), &dayOfTheData());
    }
    static void TearDownTestSuite() {
        // Undone in the reverse order of the setup, so this service is gone before the fixture
        // whose directory it reads from.
        dated_.reset();
        ServiceFixture::TearDownTestSuite();
    }
    // The query goes into the target as it stands, so it must already be encoded. A request
    // without an answer gives an empty result, which callers assert on before reading the status.
    static httplib::Result ask(const std::string& query) {
        return get("/api/cell?" + query, *dated_);
    }

    static std::unique_ptr<MapService> dated_;
};

std::unique_ptr<MapService> CellApiTest::dated_;

// Keeps the order of the warnings, so comparisons depend on it. The body is const, where
// operator[] needs the key to exist: answers of 404 and 400 must carry a warnings array too.
std::vector<std::string> codesOf(const nlohmann::json& body) {
    std::vector<std::string> codes;
    for (const auto& warning : body["warnings"]) {
        EXPECT_FALSE(warning["zh"].get<std::string>().empty());
        EXPECT_FALSE(warning["en"].get<std::string>().empty());
        codes.push_back(warning["code"]);
    }
    return codes;
}

TEST_F(CellApiTest, AnswersCarryTheirWarnings) {
    struct Case {
        const char* name;
        std::string query;
        int status;
        std::vector<std::string> codes;
    };
    // An empty list of codes means that no warning may appear, not that warnings are ignored. Cell
    // 1 is not in area 4321, so it gets the area's estimate; with radio=LTE the area has nothing
    // to estimate from, and the answer is 404 rather than a GSM guess.
    const std::vector<Case> cases = {
        {"a known cell", "mnc=0&lac=4321&cellid=777", 200, {}},
        {"an unknown cell of a known area", "mnc=0&lac=4321&cellid=1", 200, {"area_estimate"}},
        {"the area's radio asked for", "mnc=0&lac=4321&cellid=1&radio=gsm", 200, {"area_estimate"}},
        {"another radio has no cell in the area", "mnc=0&lac=4321&cellid=1&radio=LTE", 404, {}},
        {"CMCC is 移动: MNC 0 is its own", "mnc=0&lac=4321&cellid=777&operator=CMCC", 200, {}},
        {"CUCC is 联通: MNC 0 is 移动's",
         "mnc=0&lac=4321&cellid=777&operator=CUCC",
         200,
         {"operator_mismatch"}},
        {"MNC 1000", "mnc=1000&lac=1&cellid=1", 400, {"value_out_of_range"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = ask(c.query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
        EXPECT_EQ(codesOf(nlohmann::json::parse(answer->body)), c.codes) << answer->body;
    }
}

TEST_F(CellApiTest, ABadRequestNamesTheParameterAndWhy) {
    struct Case {
        std::string query;
        std::string parameter;
        std::string why;  // a part of the error
    };
    // One parameter is bad in each query, so the name expected is unambiguous. A LAC of 1.5 is
    // refused, not cut to 1, while 99999999999 is a readable number and fails for its size, with
    // another message.
    const std::vector<Case> cases = {
        {"lac=1&cellid=1", "mnc", "missing"},
        {"mnc=x&lac=1&cellid=1", "mnc", "\"x\" is not a cell identity"},
        {"mnc=0&lac=1.5&cellid=1", "lac", "is not a cell identity"},
        {"mnc=0&lac=1", "cellid", "missing"},
        {"mcc=abc&mnc=0&lac=1&cellid=1", "mcc", "is not a cell identity"},
        {"mnc=0&lac=1&cellid=1&radio=5G", "radio", "expected GSM, UMTS, LTE, NR or CDMA"},
        {"mnc=0&lac=1&cellid=1&operator=xyz", "operator", "\"xyz\" is not an operator"},
        {"mnc=0&lac=99999999999&cellid=1", "lac", "LAC 99999999999 is beyond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto answer = ask(c.query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400);
        const auto body = nlohmann::json::parse(answer->body);
        EXPECT_EQ(body["parameter"], c.parameter);
        EXPECT_NE(body["error"].get<std::string>().find(c.why), std::string::npos) << body;
    }
}

TEST_F(CellApiTest, ThePageSaysAValueIsOutOfRangeInsteadOfMissing) {
    struct Case {
        const char* name;
        const char* mnc;
        const char* lac;
        const char* cell;
        std::string said;  // on the page
    };
    // The second case shows that hexadecimal input is read and reported in decimal: 0xFFFFFFFFFFFF
    // is 2^48 - 1, or 281474976710655.
    const std::vector<Case> cases = {
        {"MNC 1000", "1000", "1", "1", "MNC 1000 超出了网络使用的范围（0 到 999）"},
        {"MNC 0xFFFFFFFFFFFF", "0xFFFFFFFFFFFF", "1", "1", "MNC 281474976710655 超出"},
        {"LAC 99999999999", "0", "99999999999", "1", "LAC 99999999999 超出"},
        {"an unknown cell of an unknown area", "0", "9", "9", "未找到基站"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = get(mapPath(fromUtf8(cellRequest(c.mnc, c.lac, c.cell)).text), *dated_);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 404);
        EXPECT_NE(page->body.find(c.said), std::string::npos) << page->body;
        // The check works both ways: the out-of-range wording must be there for the first three
        // cases and absent for the last, whose numbers are fine but unknown.
        const bool outOfRange = c.said != "未找到基站";
        EXPECT_EQ(page->body.find("数值超出范围") != std::string::npos, outOfRange);
    }
}

}  // namespace
}  // namespace cellspot::service
