/*
 * Looks up typed place names through search and checks the place and problem text that come back.
 * Each test builds a places::PlaceSource on a path in the fixture's temp directory, wraps it with
 * placesOf and passes the result to search beside the sample cell database. A name that fits one
 * place must give its full name and a box around a known point, with no problem text. Otherwise
 * the place is absent and the problem says why.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../celldb/temp_dir.h"
#include "cellsearch/cell_search.h"
#include "cellsearch/place_resolver.h"
#include "places/place_source.h"

namespace cellspot::cellsearch {
namespace {

using celldb::CellDatabase;
using celldb::testing_support::TempDir;

// The boundaries the build made, copied where a test may remove them.
class PlaceResolverTest : public testing::Test {
  protected:
    // Declared first because copied is initialised from it, and members are built in the order
    // they are declared.
    TempDir dir;
    std::string copied = [this] {
        std::filesystem::copy_file(places::PlaceSource::defaultPath(), dir.file("places.bin"));
        return dir.file("places.bin");
    }();
    CellDatabase database = CellDatabase::sample();
};

TEST_F(PlaceResolverTest, NamesComeFromTheSourcesFinderWithoutReadingAgain) {
    const places::PlaceSource source(copied);
    ASSERT_NE(source.finder(), nullptr) << source.error();  // waits until it has read the file
    // The file goes before the first search, so a resolver that went back to it would fail here;
    // removing it before finder() has returned could race the reading.
    std::filesystem::remove(copied);
    const PlaceResolver places = placesOf(source);
    struct Case {
        const char* text;
        const char* name;
        double lat;  // a point the place's box holds
        double lon;
    };
    const Case cases[] = {
        {"杭州市", "浙江省 杭州市", 30.26, 120.13},
        {"杭州 西湖", "浙江省 杭州市 西湖区", 30.26, 120.13},
        {"浙江省", "浙江省", 30.26, 120.13},
        {"东城区", "北京市 东城区", 39.91, 116.40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SearchAnswer answer = search(c.text, database, places);
        ASSERT_TRUE(answer.place) << answer.problem;
        EXPECT_EQ(answer.place->name, c.name);
        EXPECT_LT(answer.place->south, c.lat);
        EXPECT_GT(answer.place->north, c.lat);
        EXPECT_LT(answer.place->west, c.lon);
        EXPECT_GT(answer.place->east, c.lon);
        EXPECT_EQ(answer.problem, "");
    }
}

TEST_F(PlaceResolverTest, NamesThatFitNoneOrSeveralPlacesSayWhich) {
    const places::PlaceSource source(copied);
    const PlaceResolver places = placesOf(source);
    struct Case {
        const char* text;
        const char* said;  // text the problem must hold
    };
    // 西湖区 is a district of both 杭州市 and 南昌市, so alone it fits several places, and the problem must
    // give the candidates by their full names.
    const Case cases[] = {
        {"西湖区", "江西省 南昌市 西湖区"},
        {"火星", "nor any district"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SearchAnswer answer = search(c.text, database, places);
        EXPECT_FALSE(answer.place);
        EXPECT_NE(answer.problem.find(c.said), std::string::npos) << answer.problem;
    }
}

TEST_F(PlaceResolverTest, ASourceWithoutItsFileSaysWhyForEveryName) {
    const places::PlaceSource source(dir.file("missing.bin"));
    const SearchAnswer answer = search("杭州市", database, placesOf(source));
    EXPECT_FALSE(answer.place);
    EXPECT_TRUE(answer.problem.starts_with("place names cannot be read: ")) << answer.problem;
    EXPECT_NE(answer.problem.find("missing.bin"), std::string::npos) << answer.problem;
}

}  // namespace
}  // namespace cellspot::cellsearch
