// A database that cannot be read: the page says so, and names the file only to this
// machine's own user.
#include <gtest/gtest.h>
#include <httplib.h>

#include "service_fixture.h"

namespace cellspot::service {
namespace {

using testing_support::ServiceFixture;

// Starts its own services on an unreadable file and leaves the fixture's shared one alone.
class ErrorPageTest : public ServiceFixture {};

TEST_F(ErrorPageTest, ADatabaseThatCannotBeReadIsNamedOnlyOnLoopback) {
    const celldb::testing_support::TempDir dir;
    // The file exists but has no SQLite header, so this is a read failure and not the case of a
    // missing database.
    const std::string database = dir.write("cells.sqlite", "not a database, but a text file\n");
    struct Case {
        std::string listen;
        bool named;
    };
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"0.0.0.0", false}}) {
        SCOPED_TRACE(c.listen);
        ServiceConfig config{testing_support::kKey, database, parseTileSource("")};
        MapService mapService(std::move(config));
        // bind returns an error or nothing, so false means success. Port 0 lets the system choose
        // a free port, which port() gives afterwards.
        ASSERT_FALSE(mapService.bind({c.listen, 0}));
        mapService.start();
        // The client connects over loopback in both cases, so the listening address alone decides
        // whether the file is named.
        httplib::Client client("127.0.0.1", mapService.port());
        const auto page = client.Get(mapPath(fromUtf8(cellRequest("0", "4321", "777")).text));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 500);
        EXPECT_NE(page->body.find("服务内部错误"), std::string::npos);
        EXPECT_EQ(page->body.find(database) != std::string::npos ||
                      page->body.find("not a database") != std::string::npos,
                  c.named)
            << page->body;
    }
}

}  // namespace
}  // namespace cellspot::service
