// The search box's API over a running service: place names come from the boundaries the
// service read at start, cell identities from its database.
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>

#include "service_fixture.h"

namespace cellspot::service {
namespace {

using testing_support::ServiceFixture;

std::string searchPath(std::string_view text) {
    std::string path = "/api/search?q=";
    constexpr std::string_view kHex = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-') {
            path += c;
        } else {
            path += {'%', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return path;
}

class SearchApiTest : public ServiceFixture {};

TEST_F(SearchApiTest, AnswersPlaceNamesAndCellIdentities) {
    struct Case {
        const char* text;
        int status;
        const char* place;  // the place's full name; "" for none
        std::size_t cells;
        const char* problem;  // text the problem must hold; "" for none
    };
    const Case cases[] = {
        {"杭州市", 200, "浙江省 杭州市", 0, ""},
        {"杭州 西湖", 200, "浙江省 杭州市 西湖区", 0, ""},
        {"460-00-4321-777", 200, "", 1, ""},
        {"西湖区", 200, "", 0, "江西省 南昌市 西湖区"},
        {"", 400, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = get(searchPath(c.text));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if (c.status != 200) {
            continue;
        }
        const nlohmann::json body = nlohmann::json::parse(result->body);
        EXPECT_EQ(body.contains("place") ? body["place"]["name"].get<std::string>() : "", c.place);
        EXPECT_EQ(body["cells"].size(), c.cells);
        const std::string problem = body.value("problem", "");
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(problem.empty(), *c.problem == '\0') << problem;
    }
}

// The service names places from the boundaries it holds for its pages: once they are read,
// their file is no longer needed, and a place search reads nothing again.
TEST_F(SearchApiTest, APlaceSearchNeedsNoSecondReadOfTheBoundaries) {
    const celldb::testing_support::TempDir openData;
    const std::string boundaries = openData.file("places.bin");
    std::filesystem::copy_file(places::PlaceSource::defaultPath(), boundaries);
    ServiceConfig config{testing_support::kKey, dir_->file("cells.sqlite"),
                         parseTileSource(kDefaultTiles)};
    config.openDataFolder = openData.file("");
    MapService service(std::move(config));
    ASSERT_FALSE(service.bind({"127.0.0.1", 0}));
    service.start();
    // A cell's answer names its place, so it comes once the boundaries are read.
    const auto cell = get("/api/cell?mnc=0&lac=4321&cellid=777", service);
    ASSERT_TRUE(cell);
    ASSERT_EQ(nlohmann::json::parse(cell->body)["cells"][0]["place"]["province"], "北京市")
        << cell->body;
    std::filesystem::remove(boundaries);

    const auto result = get(searchPath("杭州市西湖区"), service);
    ASSERT_TRUE(result);
    const nlohmann::json body = nlohmann::json::parse(result->body);
    ASSERT_TRUE(body.contains("place")) << result->body;
    EXPECT_EQ(body["place"]["name"], "浙江省 杭州市 西湖区");
    EXPECT_NEAR(body["place"]["lat"].get<double>(), 30.2, 0.2);
    EXPECT_NEAR(body["place"]["lon"].get<double>(), 120.1, 0.2);
}

}  // namespace
}  // namespace cellspot::service
