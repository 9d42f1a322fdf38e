#include "regionfetch/tile_cover.h"

#include <gtest/gtest.h>

#include <set>

#include "pmtiles/tile_id.h"

namespace cellspot::regionfetch {
namespace {

TEST(ParseBbox, ReadsFourNumbersAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        Bbox box;
        const char* why;
    };
    const Case cases[] = {
        {"120.0,30.1,120.4,30.5", true, {120.0, 30.1, 120.4, 30.5}, "a city"},
        {" -0.5 , 51.2 ,0.3, 51.7 ", true, {-0.5, 51.2, 0.3, 51.7}, "spaces and a sign"},
        {"-180,-90,180,90", true, {-180, -90, 180, 90}, "the world"},
        {"120,30,121", false, {}, "three numbers"},
        {"120,30,121,31,5", false, {}, "five numbers"},
        {"120,30,,31", false, {}, "an empty number"},
        {"120,30,121,31x", false, {}, "a trailing letter"},
        {"121,30,120,31", false, {}, "west east of east"},
        {"120,31,121,30", false, {}, "south north of north"},
        {"120,30,120,31", false, {}, "no width"},
        {"170,30,190,31", false, {}, "beyond 180"},
        {"120,-91,121,31", false, {}, "beyond the pole"},
        {"nan,30,121,31", false, {}, "not a number"},
        {"", false, {}, "nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto box = parseBbox(c.text);
        ASSERT_EQ(std::holds_alternative<Bbox>(box), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::get<Bbox>(box), c.box);
        } else {
            EXPECT_FALSE(std::get<std::string>(box).empty());
        }
    }
}

// Every tile id of the box at each zoom, by walking the tiles one by one.
std::set<std::uint64_t> idsOneByOne(const Bbox& box, int minZoom, int maxZoom) {
    std::set<std::uint64_t> ids;
    for (int zoom = minZoom; zoom <= maxZoom; ++zoom) {
        const TileSpan span = tileSpan(box, zoom);
        for (std::uint32_t x = span.minX; x <= span.maxX; ++x) {
            for (std::uint32_t y = span.minY; y <= span.maxY; ++y) {
                ids.insert(pmtiles::tileId(zoom, x, y));
            }
        }
    }
    return ids;
}

TEST(CoverIds, HoldsExactlyTheTilesOfTheBox) {
    struct Case {
        Bbox box;
        int minZoom;
        int maxZoom;
        const char* why;
    };
    const Case cases[] = {
        {{120.0, 30.1, 120.4, 30.5}, 0, 12, "a city"},
        {{118.0, 27.0, 123.0, 31.2}, 3, 10, "a province from zoom 3"},
        {{-180, -85, 180, 85}, 0, 6, "the whole grid"},
        {{-10, -10, 10, 10}, 0, 9, "across the meridian and the equator"},
        {{0, 0, 90, 85.0511287798066}, 0, 8, "a quarter of the grid held whole"},
        {{179.9, -89, 180, -88}, 0, 10, "a corner of the grid, beyond mercator's edge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<IdRun> runs = coverIds(c.box, c.minZoom, c.maxZoom);
        const std::set<std::uint64_t> expected = idsOneByOne(c.box, c.minZoom, c.maxZoom);
        std::set<std::uint64_t> covered;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            ASSERT_LE(runs[i].first, runs[i].last);
            if (i > 0) {
                ASSERT_GT(runs[i].first, runs[i - 1].last + 1) << "runs sorted and joined";
            }
            for (std::uint64_t id = runs[i].first; id <= runs[i].last; ++id) {
                covered.insert(id);
            }
        }
        EXPECT_EQ(covered, expected);
        EXPECT_EQ(idCount(runs), expected.size());
    }
}

TEST(CoverIds, RunsGrowWithTheOutlineNotTheArea) {
    // China at zoom 15 is 20 million tiles; its runs must stay a small list.
    const std::vector<IdRun> runs = coverIds({73.5, 18.0, 135.1, 53.6}, 0, 15);
    EXPECT_GT(idCount(runs), 10'000'000U);
    EXPECT_LT(runs.size(), 200'000U);
}

TEST(TileSpan, AFarEdgeOnATileBoundaryTakesNoExtraTile) {
    // 0..90 degrees east is exactly columns 4 to 5 of zoom 3's eight.
    const TileSpan span = tileSpan({0, -10, 90, 10}, 3);
    EXPECT_EQ(span.minX, 4U);
    EXPECT_EQ(span.maxX, 5U);
}

TEST(TileSpan, MatchesTilesWorkedOutApartFromTheCode) {
    // Worked out with the slippy-map formulas (x from longitude, y from the Mercator
    // latitude, y counted from the north) in Python, one box in each quarter of the world.
    struct Case {
        const char* name;
        Bbox box;
        int zoom;
        TileSpan expected;
    };
    const Case cases[] = {
        {"West Lake, Hangzhou", {120.10, 30.20, 120.20, 30.30}, 14, {13657, 13662, 6743, 6749}},
        {"Beijing's Second Ring", {116.35, 39.86, 116.45, 39.95}, 12, {3371, 3372, 1551, 1552}},
        {"Sydney: south and east", {151.1, -33.95, 151.3, -33.8}, 10, {941, 942, 614, 614}},
        {"Buenos Aires: south and west",
         {-58.55, -34.7, -58.35, -34.5},
         11,
         {690, 692, 1233, 1234}},
        {"Reykjavik: north and west", {-22.0, 64.05, -21.7, 64.2}, 9, {224, 225, 135, 136}},
        {"across Greenwich", {-0.5, 51.3, 0.3, 51.7}, 8, {127, 128, 84, 85}},
        {"across the equator", {30.0, -1.0, 31.0, 1.0}, 6, {37, 37, 31, 32}},
        {"the world at zoom 2", {-180, -85, 180, 85}, 2, {0, 3, 0, 3}},
        {"Hong Kong at zoom 16", {114.15, 22.27, 114.18, 22.29}, 16, {53548, 53553, 28603, 28607}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TileSpan span = tileSpan(c.box, c.zoom);
        EXPECT_EQ(span.minX, c.expected.minX);
        EXPECT_EQ(span.maxX, c.expected.maxX);
        EXPECT_EQ(span.minY, c.expected.minY);
        EXPECT_EQ(span.maxY, c.expected.maxY);
    }
}

}  // namespace
}  // namespace cellspot::regionfetch
